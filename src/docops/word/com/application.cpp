#include "docops/word/com/application.h"

#include "docops/word/com/dispatch.h"

#include <initializer_list>
#include <vector>

namespace word::com {

namespace {

using Path = std::filesystem::path;

// Word's enumeration values that the backend passes on its own account.
constexpr long msoAutomationSecurityForceDisable = 3;
constexpr long wdDoNotSaveChanges = 0;
constexpr long wdSaveChanges = -1;
constexpr long wdOriginalDocumentFormat = 1;
constexpr long wdExportFormatPDF = 17;
constexpr long wdLineSpaceExactly = 4;
constexpr int wdFormatPDF = 17;

// Given to every Open: a password-protected document then fails to open
// instead of asking for its password; an unprotected one ignores it.
constexpr wchar_t dummy_password[] = L"#no-password#"; // within the 15 characters of .doc passwords

// A Word object as a way to reach it: `reach` yields it anew for every call,
// so that an object Word replaces behind our back (the Selection, a
// document's collections) is never used stale. `where` names the document
// for errors.
class Node {
public:
    using Reach = std::function<Dispatch()>;

    Node(std::string name, Reach reach, Where where)
        : name_(std::move(name)), reach_(std::move(reach)), where_(std::move(where))
    {
    }

    // The object that `member` of this one gives.
    Node child(const wchar_t* member) const
    {
        return Node(name_ + "." + narrow(member), [parent = *this, member] { return parent.object(member); },
                    where_);
    }
    Node reporting(Where where) const { return Node(name_, reach_, std::move(where)); }

    const Where& where() const { return where_; }

    void put(const wchar_t* member, Variant value) const { invoke_(member, Kind::put, {&value, 1}, {}); }
    Variant get(const wchar_t* member) const { return invoke_(member, Kind::get, {}, {}); }
    Variant call(const wchar_t* member, std::initializer_list<Variant> positional = {},
                 std::initializer_list<Named> named = {}) const
    {
        return invoke_(member, Kind::call, {positional.begin(), positional.size()}, {named.begin(), named.size()});
    }

    Dispatch object(const wchar_t* member) const { return as_object(get(member), member); }
    // Item(index) of a collection.
    Dispatch item(long index) const { return as_object(call(L"Item", {Variant::number(index)}), L"Item"); }
    long number(const wchar_t* member) const { return convert(get(member), VT_I4, member).raw().lVal; }
    bool flag(const wchar_t* member) const { return convert(get(member), VT_BOOL, member).raw().boolVal != 0; }
    std::string text(const wchar_t* member) const
    {
        const Variant v = convert(get(member), VT_BSTR, member);
        return narrow(std::wstring_view(v.raw().bstrVal, SysStringLen(v.raw().bstrVal)));
    }

    Dispatch as_object(const Variant& value, const wchar_t* member) const
    {
        const VARIANT& v = value.raw();
        if (v.vt == VT_DISPATCH && v.pdispVal)
            return Dispatch::share(v.pdispVal);
        throw word::Error(where_(), name_ + "." + narrow(member) + ": Word gave no object");
    }
    Variant convert(const Variant& value, VARTYPE type, const wchar_t* member) const
    {
        Variant converted;
        const HRESULT hr = VariantChangeType(converted.out(), const_cast<VARIANT*>(&value.raw()), 0, type);
        if (FAILED(hr))
            throw word::Error(where_(), name_ + "." + narrow(member) + ": unexpected answer: " + hresult_message(hr));
        return converted;
    }

private:
    Variant invoke_(const wchar_t* member, Kind kind, std::span<const Variant> positional,
                    std::span<const Named> named) const
    {
        const Dispatch target = reach_();
        return invoke(target.get(), name_, member, kind, positional, named, where_);
    }

    std::string name_;
    Reach reach_;
    Where where_;
};

// What every handle of one document shares.
struct DocumentState {
    Path path;             // as opened; names the document in errors
    Dispatch object;       // released when closed
    Unknown identity;      // Word's Document, for telling one document from another
    bool closed = false;
    std::shared_ptr<void> keep_alive;
};
using State = std::shared_ptr<DocumentState>;

Where document_path(const State& state)
{
    return [state] { return state->path; };
}

void check_open(const DocumentState& state)
{
    if (state.closed)
        throw word::Error(state.path, "the document is closed");
}

// An object of a document held as Word gave it (a Range, a Section): usable
// while the document is open.
Node held(const State& state, std::string name, Dispatch object)
{
    return Node(
        std::move(name),
        [state, object] {
            check_open(*state);
            return object;
        },
        document_path(state));
}

class ComFont final : public word::Font {
public:
    explicit ComFont(Node node) : node_(std::move(node)) {}
    void Name(const std::string& face) override { node_.put(L"Name", Variant::text(widen(face))); }
    void Size(double points) override { node_.put(L"Size", Variant::single(static_cast<float>(points))); }
    void Bold(bool on) override { node_.put(L"Bold", Variant::flag(on)); }
    void Italic(bool on) override { node_.put(L"Italic", Variant::flag(on)); }

private:
    Node node_;
};

class ComParagraphFormat final : public word::ParagraphFormat {
public:
    explicit ComParagraphFormat(Node node) : node_(std::move(node)) {}
    void Reset() override { node_.call(L"Reset"); }
    void Alignment(int value) override { node_.put(L"Alignment", Variant::number(value)); }

private:
    Node node_;
};

class ComRange final : public word::Range {
public:
    explicit ComRange(Node node)
        : node_(std::move(node)), font_(node_.child(L"Font")), format_(node_.child(L"ParagraphFormat"))
    {
    }
    void Select() override { node_.call(L"Select"); }
    word::Font& Font() override { return font_; }
    word::ParagraphFormat& ParagraphFormat() override { return format_; }
    void Copy() override { node_.call(L"Copy"); }
    void Paste() override { node_.call(L"Paste"); }

private:
    Node node_;
    ComFont font_;
    ComParagraphFormat format_;
};

// Anything of a document whose Range is asked for: a paragraph, a header or footer.
template <class Base>
class WithRange final : public Base {
public:
    WithRange(State state, Node node) : state_(std::move(state)), node_(std::move(node)) {}
    std::shared_ptr<word::Range> Range() override
    {
        return std::make_shared<ComRange>(held(state_, "Range", node_.object(L"Range")));
    }

private:
    State state_;
    Node node_;
};

class ComHeadersFooters final : public word::HeadersFooters {
public:
    ComHeadersFooters(State state, Node node) : state_(std::move(state)), node_(std::move(node)) {}
    int Count() override { return static_cast<int>(node_.number(L"Count")); }
    // Positions 0, 1, 2 are Word's wdHeaderFooterPrimary 1, FirstPage 2, EvenPages 3.
    std::shared_ptr<word::HeaderFooter> Item(int position) override
    {
        return std::make_shared<WithRange<word::HeaderFooter>>(
            state_, held(state_, "HeaderFooter", node_.item(position + 1)));
    }

private:
    State state_;
    Node node_;
};

class ComSection final : public word::Section {
public:
    ComSection(const State& state, const Node& node)
        : headers_(state, node.child(L"Headers")), footers_(state, node.child(L"Footers"))
    {
    }
    word::HeadersFooters& Headers() override { return headers_; }
    word::HeadersFooters& Footers() override { return footers_; }

private:
    ComHeadersFooters headers_;
    ComHeadersFooters footers_;
};

class ComSections final : public word::Sections {
public:
    ComSections(State state, Node node) : state_(std::move(state)), node_(std::move(node)) {}
    int Count() override { return static_cast<int>(node_.number(L"Count")); }
    std::shared_ptr<word::Section> Item(int position) override
    {
        return std::make_shared<ComSection>(state_, held(state_, "Section", node_.item(position + 1)));
    }

private:
    State state_;
    Node node_;
};

class ComPageSetup final : public word::PageSetup {
public:
    explicit ComPageSetup(Node node) : node_(std::move(node)) {}
    void PaperSize(int value) override { node_.put(L"PaperSize", Variant::number(value)); }
    void Orientation(int value) override { node_.put(L"Orientation", Variant::number(value)); }
    bool OddAndEvenPagesHeaderFooter() override { return node_.flag(L"OddAndEvenPagesHeaderFooter"); }
    void OddAndEvenPagesHeaderFooter(bool on) override
    {
        node_.put(L"OddAndEvenPagesHeaderFooter", Variant::flag(on));
    }

private:
    Node node_;
};

class ComDocument final : public word::Document {
public:
    explicit ComDocument(State state)
        : state_(std::move(state)),
          node_("Document",
                [s = state_] {
                    check_open(*s);
                    return s->object;
                },
                document_path(state_)),
          page_setup_(node_.child(L"PageSetup")), sections_(state_, node_.child(L"Sections"))
    {
    }

    const DocumentState& state() const { return *state_; }

    word::PageSetup& PageSetup() override { return page_setup_; }
    void Select() override { node_.call(L"Select"); }
    std::shared_ptr<word::Paragraph> Paragraphs(int n) override
    {
        const Dispatch paragraph = node_.child(L"Paragraphs").item(n);
        return std::make_shared<WithRange<word::Paragraph>>(state_, held(state_, "Paragraph", paragraph));
    }
    word::Sections& Sections() override { return sections_; }

    // Exported, not saved as: SaveAs with FileFormat 17 would make the PDF
    // the document's own file in Word (its FullName), and Close would then
    // write the document's changes to the wrong place. ExportAsFixedFormat
    // writes the PDF and leaves the document's name, file and Saved state alone.
    void SaveAs(const std::filesystem::path& path, int FileFormat) override
    {
        check_open(*state_);
        if (FileFormat != wdFormatPDF)
            throw word::Error(state_->path, "Document.SaveAs: FileFormat " + std::to_string(FileFormat)
                                                + " is not written; only 17 (PDF) is");
        node_.call(L"ExportAsFixedFormat", {},
                   {{L"OutputFileName", Variant::text(path.wstring())},
                    {L"ExportFormat", Variant::number(wdExportFormatPDF)},
                    {L"OpenAfterExport", Variant::flag(false)}});
    }

    // Word writes the changes in the document's own format; a document that
    // did not change is closed without being written.
    void Close() override
    {
        const bool saved = node_.flag(L"Saved");
        node_.call(L"Close", {},
                   {{L"SaveChanges", Variant::number(saved ? wdDoNotSaveChanges : wdSaveChanges)},
                    {L"OriginalFormat", Variant::number(wdOriginalDocumentFormat)}});
        state_->closed = true;
        state_->object.reset();
        state_->identity.reset();
    }

    // Word's instance is never replaced: a document stays open until it is
    // closed, and calls on it fail once Word has gone.
    bool IsOpen() override { return !state_->closed; }

private:
    State state_;
    Node node_;
    ComPageSetup page_setup_;
    ComSections sections_;
};

// The documents this backend handed out, so that Word's answer with a
// document it already has open gives back the same handle.
class Registry {
public:
    explicit Registry(std::shared_ptr<void> keep_alive) : keep_alive_(std::move(keep_alive)) {}

    // The handle of a document handed out before and still open, or none.
    std::shared_ptr<word::Document> find(const Dispatch& object)
    {
        const Unknown id = identity(object.get());
        prune();
        if (!id)
            return nullptr;
        for (auto it = documents_.begin(); it != documents_.end(); ++it) {
            auto known = it->lock();
            if (known->state().identity.get() == id.get()) {
                // The most recent one again, as Word makes it the active one.
                documents_.erase(it);
                documents_.push_back(known);
                return known;
            }
        }
        return nullptr;
    }

    std::shared_ptr<word::Document> add(Dispatch object, Path path)
    {
        auto state = std::make_shared<DocumentState>();
        state->path = std::move(path);
        state->identity = identity(object.get());
        state->object = std::move(object);
        state->keep_alive = keep_alive_;
        auto document = std::make_shared<ComDocument>(std::move(state));
        documents_.push_back(document);
        return document;
    }

    std::shared_ptr<word::Document> adopt(Dispatch object, Path path)
    {
        if (auto known = find(object))
            return known;
        return add(std::move(object), std::move(path));
    }

    // The document opened last that is still open, or an empty path.
    Path active_path()
    {
        prune();
        return documents_.empty() ? Path() : documents_.back().lock()->state().path;
    }

private:
    void prune()
    {
        std::erase_if(documents_, [](const std::weak_ptr<ComDocument>& d) {
            const auto known = d.lock();
            return !known || known->state().closed;
        });
    }

    std::shared_ptr<void> keep_alive_;
    std::vector<std::weak_ptr<ComDocument>> documents_;
};

class ComDocuments final : public word::Documents {
public:
    ComDocuments(Node node, std::shared_ptr<Registry> registry)
        : node_(std::move(node)), registry_(std::move(registry))
    {
    }

    std::shared_ptr<word::Document> Open(const std::filesystem::path& FileName) override
    {
        const Node documents = node_.reporting([FileName] { return FileName; });
        // Visible stays true: a document opened without a window never becomes
        // the active document nor holds the Selection. The application itself
        // is hidden, so the window is never seen.
        const Variant opened = documents.call(L"Open", {},
                                              {{L"FileName", Variant::text(FileName.wstring())},
                                               {L"ConfirmConversions", Variant::flag(false)},
                                               {L"ReadOnly", Variant::flag(false)},
                                               {L"AddToRecentFiles", Variant::flag(false)},
                                               {L"PasswordDocument", Variant::text(dummy_password)},
                                               {L"Visible", Variant::flag(true)},
                                               {L"OpenAndRepair", Variant::flag(false)},
                                               {L"NoEncodingDialog", Variant::flag(true)}});
        return registry_->adopt(documents.as_object(opened, L"Open"), FileName);
    }

private:
    Node node_;
    std::shared_ptr<Registry> registry_;
};

class ComParagraphs final : public word::Paragraphs {
public:
    explicit ComParagraphs(Node node) : node_(std::move(node)) {}
    // Exactly this pitch: the rule first, as setting LineSpacing alone keeps
    // a single or multiple rule and turns the points into a multiple.
    void LineSpacing(double points) override
    {
        node_.put(L"LineSpacingRule", Variant::number(wdLineSpaceExactly));
        node_.put(L"LineSpacing", Variant::single(static_cast<float>(points)));
    }

private:
    Node node_;
};

class ComReplacement final : public word::Replacement {
public:
    explicit ComReplacement(Node node) : node_(std::move(node)), font_(node_.child(L"Font")) {}
    void ClearFormatting() override { node_.call(L"ClearFormatting"); }
    word::Font& Font() override { return font_; }

private:
    Node node_;
    ComFont font_;
};

class ComFind final : public word::Find {
public:
    explicit ComFind(Node node) : node_(std::move(node)), replacement_(node_.child(L"Replacement")) {}
    void ClearFormatting() override { node_.call(L"ClearFormatting"); }
    word::Replacement& Replacement() override { return replacement_; }
    bool Execute(const std::string& FindText, bool MatchCase, bool MatchWholeWord, bool MatchWildcards,
                 bool MatchSoundsLike, bool MatchAllWordForms, bool Forward, int Wrap, bool Format,
                 const std::string& ReplaceWith, int Replace) override
    {
        const Variant found = node_.call(
            L"Execute", {Variant::text(widen(FindText)), Variant::flag(MatchCase), Variant::flag(MatchWholeWord),
                         Variant::flag(MatchWildcards), Variant::flag(MatchSoundsLike),
                         Variant::flag(MatchAllWordForms), Variant::flag(Forward), Variant::number(Wrap),
                         Variant::flag(Format), Variant::text(widen(ReplaceWith)), Variant::number(Replace)});
        return node_.convert(found, VT_BOOL, L"Execute").raw().boolVal != 0;
    }

private:
    Node node_;
    ComReplacement replacement_;
};

class ComSelection final : public word::Selection {
public:
    explicit ComSelection(Node node)
        : node_(std::move(node)), paragraphs_(node_.child(L"Paragraphs")), font_(node_.child(L"Font")),
          find_(node_.child(L"Find"))
    {
    }
    word::Paragraphs& Paragraphs() override { return paragraphs_; }
    word::Font& Font() override { return font_; }
    void ClearFormatting() override { node_.call(L"ClearFormatting"); }
    word::Find& Find() override { return find_; }

private:
    Node node_;
    ComParagraphs paragraphs_;
    ComFont font_;
    ComFind find_;
};

class ComApplication final : public word::Application {
public:
    ComApplication(Dispatch application, std::shared_ptr<void> keep_alive)
        : keep_alive_(std::move(keep_alive)), registry_(std::make_shared<Registry>(keep_alive_)),
          node_("Application", [application] { return application; }, [] { return Path(); }),
          documents_(node_.child(L"Documents"), registry_),
          selection_(node_.child(L"Selection").reporting([r = registry_] { return r->active_path(); }))
    {
    }

    void Visible(bool on) override { node_.put(L"Visible", Variant::flag(on)); }
    void DisplayAlerts(int level) override { node_.put(L"DisplayAlerts", Variant::number(level)); }
    word::Documents& Documents() override { return documents_; }
    std::shared_ptr<word::Document> ActiveDocument() override
    {
        const Dispatch active = node_.object(L"ActiveDocument");
        if (auto known = registry_->find(active))
            return known;
        // A document that Word has open but that was not opened here is
        // named by its FullName.
        const Node document("Document", [active] { return active; }, [] { return Path(); });
        return registry_->add(active, Path(widen(document.text(L"FullName"))));
    }
    word::Selection& Selection() override { return selection_; }

    void disable_macros() { node_.put(L"AutomationSecurity", Variant::number(msoAutomationSecurityForceDisable)); }

private:
    std::shared_ptr<void> keep_alive_;
    std::shared_ptr<Registry> registry_;
    Node node_;
    ComDocuments documents_;
    ComSelection selection_;
};

} // namespace

std::unique_ptr<word::Application> make_application(IDispatch* application, std::shared_ptr<void> keep_alive)
{
    if (!application)
        throw word::Error({}, "no Word application object");
    auto app = std::make_unique<ComApplication>(Dispatch::share(application), std::move(keep_alive));
    app->disable_macros();
    return app;
}

std::unique_ptr<word::Application> create_application_from(IDispatch* application)
{
    return make_application(application, nullptr);
}

} // namespace word::com
