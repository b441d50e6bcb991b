/*
 * Plays Word's object model in memory for tests: calls are written down as text lines and change
 * simple document models instead of real files. The wrapper objects are thin; they share an
 * OpenDoc for each opened document, while the Engine holds the files, the clipboard and the list
 * of calls, and its Impl the selected document. A recorded call passes through Engine::record(),
 * which may throw the rejection a test asked for, and the state changes only after that. Edits
 * stay in the OpenDoc until Close() puts them back among the Engine's files. Calls on the
 * selection need an earlier Select() on a range or document.
 */
#include "docops/word/recording.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <sstream>

namespace recording {

std::string text(bool value) { return value ? "true" : "false"; }

// The classic locale keeps the decimal point a point whatever the global locale is, so recorded
// lines compare equal everywhere: 12.0 gives "12" and 10.5 gives "10.5".
std::string text(double value)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}

namespace {

std::string num(int value) { return std::to_string(value); }

std::string utf8(const Path& p)
{
    // Copied by iterators because u8string() returns a std::string in C++17 but a std::u8string in
    // C++20.
    const auto u8 = p.u8string();
    return std::string(u8.begin(), u8.end());
}

using Doc = std::shared_ptr<OpenDoc>;

// Where a Range or the Selection points: a paragraph, a header or footer, or the whole text.
struct Place {
    enum Kind { Whole, Paragraph, Header, Footer } kind = Whole;
    int section = 0;
    int index = 0; // paragraph index (from 0) or header/footer position
};

// Asks for its document at each call instead of keeping one, since the selection's font object
// stays the same while the selection moves between documents. A range's font gets a function that
// returns its one document.
class RecFont : public word::Font {
public:
    RecFont(Engine& e, std::string prefix, std::function<Doc()> doc)
        : e_(e), prefix_(std::move(prefix)), doc_(std::move(doc))
    {
    }
    void Name(const std::string& face) override { act("Name", face); }
    void Size(double points) override { act("Size", text(points)); }
    void Bold(bool on) override { act("Bold", text(on)); }
    void Italic(bool on) override { act("Italic", text(on)); }

private:
    void act(const std::string& member, const std::string& arg)
    {
        Doc d = doc_();
        e_.record(prefix_ + ".Font." + member, {arg}, d ? d->path : Path());
        // Formatting the replacement only prepares a later Execute(), which marks the document
        // itself if it replaces.
        if (d && prefix_ != "Selection.Find.Replacement")
            d->changed = true;
    }
    Engine& e_;
    std::string prefix_;
    std::function<Doc()> doc_;
};

// Throws without recording, so a call on a closed document, or with nothing selected, adds no line
// and does not count towards a rejection.
void require_open(const Doc& d, const std::string& member)
{
    if (!d)
        throw word::Error({}, member + ": nothing selected");
    if (!d->open)
        throw word::Error(d->path, member + ": the document is closed");
}

// Records a call on an open document; a call that changes it marks it changed.
void act_on(Engine& e, const Doc& d, const std::string& member, const std::vector<std::string>& args, bool changes)
{
    // The order matters: the check precedes the record, and the mark follows it, so a rejected
    // call, which throws out of record(), leaves the document unmarked.
    require_open(d, member);
    e.record(member, args, d->path);
    if (changes)
        d->changed = true;
}

// One object is both the range and its paragraph format, so the reference from ParagraphFormat()
// is valid only as long as the range lives.
class RecRange : public word::Range, public word::ParagraphFormat {
public:
    RecRange(Engine& e, Doc d, Place p) : e_(e), doc_(d), place_(p), font_(e, "Range", [d] { return d; }) {}
    void Select() override;
    word::Font& Font() override
    {
        require_open(doc_, "Range.Font");
        return font_;
    }
    word::ParagraphFormat& ParagraphFormat() override { return *this; }
    void Reset() override { act("Range.ParagraphFormat.Reset", {}); }
    void Alignment(int value) override { act("Range.ParagraphFormat.Alignment", {num(value)}); }
    void Copy() override
    {
        act("Range.Copy", {}, false);
        // Reached only if the call was not rejected, so a rejected Copy keeps the former
        // clipboard. The clipboard belongs to the Engine, which lets text pass from one document
        // to another.
        e_.clipboard = content();
    }
    void Paste() override
    {
        act("Range.Paste", {});
        // Replaces the whole text of the place and inserts nothing beside it: "A" pasted over "B"
        // leaves "A".
        content() = e_.clipboard;
    }

private:
    // Gives a reference into the model, so Copy reads and Paste writes through the same lookup.
    // at() throws std::out_of_range, not word::Error, if the model has no such entry.
    std::string& content()
    {
        auto& m = doc_->model;
        switch (place_.kind) {
        case Place::Header: return m.sections.at(place_.section).headers.at(place_.index);
        case Place::Footer: return m.sections.at(place_.section).footers.at(place_.index);
        default: return m.paragraphs.at(place_.index);
        }
    }
    void act(const std::string& member, const std::vector<std::string>& args, bool changes = true)
    {
        act_on(e_, doc_, member, args, changes);
    }
    Engine& e_;
    Doc doc_;
    Place place_;
    RecFont font_;
};

class RecHeaderFooter : public word::HeaderFooter {
public:
    RecHeaderFooter(Engine& e, Doc d, Place p) : e_(e), doc_(std::move(d)), place_(p) {}
    std::shared_ptr<word::Range> Range() override
    {
        require_open(doc_, "HeaderFooter.Range");
        e_.record("HeaderFooter.Range", {}, doc_->path);
        return std::make_shared<RecRange>(e_, doc_, place_);
    }

private:
    Engine& e_;
    Doc doc_;
    Place place_;
};

class RecHeadersFooters : public word::HeadersFooters {
public:
    RecHeadersFooters(Engine& e, Doc d, int section, Place::Kind kind)
        : e_(e), doc_(std::move(d)), section_(section), kind_(kind)
    {
    }
    int Count() override
    {
        require_open(doc_, name() + ".Count");
        e_.record(name() + ".Count", {}, doc_->path);
        // The same for each section, in step with the positions 0 to 2 that Item() accepts.
        return 3;
    }
    std::shared_ptr<word::HeaderFooter> Item(int position) override
    {
        require_open(doc_, name() + ".Item");
        e_.record(name() + ".Item", {num(position)}, doc_->path);
        // Checked after the record, so a call with a wrong position still shows among the calls.
        if (position < 0 || position > 2)
            throw word::Error(doc_->path, "no such header or footer position");
        return std::make_shared<RecHeaderFooter>(e_, doc_, Place{kind_, section_, position});
    }

private:
    std::string name() const { return kind_ == Place::Header ? "Headers" : "Footers"; }
    Engine& e_;
    Doc doc_;
    int section_;
    Place::Kind kind_;
};

// Holds both collections itself; the references it returns end with the section object.
class RecSection : public word::Section {
public:
    RecSection(Engine& e, Doc d, int s) : headers_(e, d, s, Place::Header), footers_(e, d, s, Place::Footer) {}
    word::HeadersFooters& Headers() override { return headers_; }
    word::HeadersFooters& Footers() override { return footers_; }

private:
    RecHeadersFooters headers_, footers_;
};

class RecParagraph : public word::Paragraph {
public:
    RecParagraph(Engine& e, Doc d, int index) : e_(e), doc_(std::move(d)), index_(index) {}
    std::shared_ptr<word::Range> Range() override
    {
        // Not recorded, unlike HeaderFooter.Range; the paragraph was already recorded when it was
        // asked for.
        return std::make_shared<RecRange>(e_, doc_, Place{Place::Paragraph, 0, index_});
    }

private:
    Engine& e_;
    Doc doc_;
    int index_;
};

// Plays the document, its page setup and its sections in one object, so Count() and Item() here
// are those of the sections.
class RecDocument : public word::Document, public word::PageSetup, public word::Sections {
public:
    RecDocument(Engine& e, Doc d) : e_(e), doc_(std::move(d)) {}
    word::PageSetup& PageSetup() override { return *this; }
    void PaperSize(int value) override
    {
        act("PageSetup.PaperSize", {num(value)});
        doc_->model.paper_size = value;
    }
    void Orientation(int value) override
    {
        act("PageSetup.Orientation", {num(value)});
        doc_->model.orientation = value;
    }
    // Reading and setting are recorded under one member name and so share one count: after one
    // read, the first setting is call 2 for reject().
    bool OddAndEvenPagesHeaderFooter() override
    {
        act("PageSetup.OddAndEvenPagesHeaderFooter", {}, false);
        return doc_->model.odd_and_even;
    }
    void OddAndEvenPagesHeaderFooter(bool on) override
    {
        act("PageSetup.OddAndEvenPagesHeaderFooter", {text(on)});
        doc_->model.odd_and_even = on;
    }
    void Select() override;
    std::shared_ptr<word::Paragraph> Paragraphs(int n) override
    {
        act("Paragraphs", {num(n)}, false);
        // Paragraphs count from 1 and the model from 0: with two paragraphs, 1 and 2 give indexes
        // 0 and 1, while 0 and 3 throw.
        if (n < 1 || n > int(doc_->model.paragraphs.size()))
            throw word::Error(doc_->path, "no such paragraph");
        return std::make_shared<RecParagraph>(e_, doc_, n - 1);
    }
    word::Sections& Sections() override { return *this; }
    int Count() override
    {
        act("Sections.Count", {}, false);
        return int(doc_->model.sections.size());
    }
    std::shared_ptr<word::Section> Item(int position) override
    {
        act("Sections.Item", {num(position)}, false);
        // Sections count from 0, unlike paragraphs: with two of them, 0 and 1 are valid and 2
        // throws.
        if (position < 0 || position >= int(doc_->model.sections.size()))
            throw word::Error(doc_->path, "no such section");
        return std::make_shared<RecSection>(e_, doc_, position);
    }
    void SaveAs(const Path& path, int FileFormat) override
    {
        // Recorded only: no file is added, and the document keeps its path and its changed mark.
        act("Document.SaveAs", {utf8(path), num(FileFormat)}, false);
    }
    bool IsOpen() override { return doc_->open; }
    void Close() override
    {
        // A rejected Close throws here, so the document stays open and nothing is written. A
        // second Close throws as well, because the document is no longer open.
        act("Document.Close", {}, false);
        doc_->open = false;
        // An unchanged document leaves both the file and its count of writes alone, so tests can
        // tell whether a file was rewritten.
        if (doc_->changed) {
            e_.files[doc_->path] = doc_->model;
            ++e_.writes[doc_->path];
        }
    }

private:
    void act(const std::string& member, const std::vector<std::string>& args, bool changes = true)
    {
        act_on(e_, doc_, member, args, changes);
    }
    Engine& e_;
    Doc doc_;
};

} // namespace

// The parts below are handed out by reference and live as long as the Engine. Members are
// initialised in the order they are declared, and the fonts take the engine from "e", so "e" has
// to stay ahead of them.
struct Engine::Impl {
    explicit Impl(Engine& e);
    Engine& e;
    Doc selected; // the document the selection lies in

    void act(const std::string& member, const std::vector<std::string>& args, bool changes)
    {
        act_on(e, selected, member, args, changes);
    }

    struct Docs : word::Documents {
        Impl& i;
        explicit Docs(Impl& i) : i(i) {}
        std::shared_ptr<word::Document> Open(const Path& FileName) override
        {
            i.e.record("Documents.Open", {utf8(FileName)}, FileName);
            auto d = std::make_shared<OpenDoc>();
            d->path = FileName;
            // A name unknown to the files does not fail: the document then opens with a default
            // model.
            if (auto it = i.e.files.find(FileName); it != i.e.files.end())
                d->model = it->second;
            i.e.opened.push_back(d);
            return std::make_shared<RecDocument>(i.e, d);
        }
    } documents{*this};

    struct Repl : word::Replacement {
        Impl& i;
        RecFont font;
        // The function reads the selection when a font call is made; at construction nothing is
        // selected yet.
        explicit Repl(Impl& i) : i(i), font(i.e, "Selection.Find.Replacement", [&i] { return i.selected; }) {}
        void ClearFormatting() override { i.act("Selection.Find.Replacement.ClearFormatting", {}, false); }
        word::Font& Font() override
        {
            require_open(i.selected, "Selection.Find.Replacement.Font");
            return font;
        }
    } replacement{*this};

    struct Finder : word::Find {
        Impl& i;
        explicit Finder(Impl& i) : i(i) {}
        void ClearFormatting() override { i.act("Selection.Find.ClearFormatting", {}, false); }
        word::Replacement& Replacement() override { return i.replacement; }
        bool Execute(const std::string& FindText, bool MatchCase, bool MatchWholeWord, bool MatchWildcards,
                     bool MatchSoundsLike, bool MatchAllWordForms, bool Forward, int Wrap, bool Format,
                     const std::string& ReplaceWith, int Replace) override
        {
            // Nothing is searched or replaced in the model. The call is recorded with its
            // arguments in this order, and any Replace other than 0 marks the document changed.
            i.act("Selection.Find.Execute",
                  {FindText, text(MatchCase), text(MatchWholeWord), text(MatchWildcards), text(MatchSoundsLike),
                   text(MatchAllWordForms), text(Forward), num(Wrap), text(Format), ReplaceWith, num(Replace)},
                  Replace != 0);
            return true;
        }
    } find{*this};

    struct Sel : word::Selection, word::Paragraphs {
        Impl& i;
        RecFont font;
        explicit Sel(Impl& i) : i(i), font(i.e, "Selection", [&i] { return i.selected; }) {}
        word::Paragraphs& Paragraphs() override { return *this; }
        void LineSpacing(double points) override { i.act("Selection.Paragraphs.LineSpacing", {text(points)}, true); }
        word::Font& Font() override
        {
            require_open(i.selected, "Selection.Font");
            return font;
        }
        void ClearFormatting() override { i.act("Selection.ClearFormatting", {}, true); }
        word::Find& Find() override { return i.find; }
    } selection{*this};
};

Engine::Impl::Impl(Engine& e) : e(e) {}

// Defined down here because it needs the complete Engine::Impl. The selection remembers the
// document but not the place in it, and a rejected Select leaves the former selection.
void RecRange::Select()
{
    require_open(doc_, "Range.Select");
    e_.record("Range.Select", {}, doc_->path);
    e_.impl->selected = doc_;
}

void RecDocument::Select()
{
    act("Document.Select", {}, false);
    e_.impl->selected = doc_;
}

Engine::Engine() : impl(std::make_unique<Impl>(*this)) {}
// Defined where Impl is complete, as the unique_ptr needs in order to delete it.
Engine::~Engine() = default;

// Counts from the Engine's first call of the member, not from this one: with two calls already
// made, nth = 3 hits the next. A member holds one rejection, so a later one replaces it.
void Engine::reject(const std::string& member, int nth, const std::string& reason)
{
    reject_at_[member] = nth;
    reject_reason_[member] = reason;
}

void Engine::record(const std::string& member, const std::vector<std::string>& args, const Path& path)
{
    std::string line = member + "(";
    for (std::size_t i = 0; i < args.size(); ++i)
        line += (i ? ", " : "") + args[i];
    line += ")";
    calls.push_back(line);
    const int n = ++count_[member];
    // Runs once the call is listed and counted but before a rejection is thrown, so it sees
    // rejected calls too.
    if (on_call)
        on_call(member);
    // Compared for equality, so just the nth call fails and later ones go through again.
    if (auto it = reject_at_.find(member); it != reject_at_.end() && it->second == n)
        throw word::Error(path, reject_reason_[member].empty() ? member + " rejected by the test engine"
                                                               : reject_reason_[member]);
}

std::vector<std::string> Engine::calls_of(const std::string& prefix) const
{
    std::vector<std::string> out;
    // Matches the start of the line, so "Document" also finds "Documents.Open(...)"; a prefix
    // ending in "(" picks out one member.
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(out),
                 [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
    return out;
}

std::vector<std::shared_ptr<OpenDoc>> Engine::still_open() const
{
    std::vector<std::shared_ptr<OpenDoc>> out;
    std::copy_if(opened.begin(), opened.end(), std::back_inserter(out), [](const auto& d) { return d->open; });
    return out;
}

void Engine::Visible(bool on) { record("Visible", {text(on)}, {}); }
void Engine::DisplayAlerts(int level) { record("DisplayAlerts", {std::to_string(level)}, {}); }
word::Documents& Engine::Documents() { return impl->documents; }

std::shared_ptr<word::Document> Engine::ActiveDocument()
{
    record("ActiveDocument", {}, {});
    // The document opened last among those still open: with A and B opened and B closed, this is
    // A. The new wrapper shares A's state with earlier ones.
    for (auto it = opened.rbegin(); it != opened.rend(); ++it)
        if ((*it)->open)
            return std::make_shared<RecDocument>(*this, *it);
    throw word::Error({}, "no document is open");
}

// Handed out even with nothing selected; it is the calls made on it that then throw.
word::Selection& Engine::Selection() { return impl->selection; }

} // namespace recording
