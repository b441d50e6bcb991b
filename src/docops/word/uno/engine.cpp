// The engine interface over LibreOffice Writer. Word's semantics where Writer
// differs are decided here; docops/word/word.h says what callers rely on.
#include "engine.h"

#include "office.h"

#include "find.h"
#include "office.h"

#include <com/sun/star/awt/FontSlant.hpp>
#include <com/sun/star/awt/FontWeight.hpp>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XMultiPropertySet.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/beans/XMultiPropertyStates.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/container/XNameContainer.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/datatransfer/XTransferable.hpp>
#include <com/sun/star/datatransfer/XTransferableSupplier.hpp>
#include <com/sun/star/document/MacroExecMode.hpp>
#include <com/sun/star/document/UpdateDocMode.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XModel3.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/lang/XServiceInfo.hpp>
#include <com/sun/star/style/LineSpacing.hpp>
#include <com/sun/star/style/LineSpacingMode.hpp>
#include <com/sun/star/style/ParagraphAdjust.hpp>
#include <com/sun/star/style/XStyle.hpp>
#include <com/sun/star/style/XStyleFamiliesSupplier.hpp>
#include <com/sun/star/table/XCellRange.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/util/CloseVetoException.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/beans/XPropertySetInfo.hpp>
#include <com/sun/star/beans/UnknownPropertyException.hpp>
#include <com/sun/star/task/XInteractionAbort.hpp>
#include <com/sun/star/task/XInteractionHandler.hpp>
#include <com/sun/star/task/XInteractionRequest.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/text/XTextContent.hpp>
#include <com/sun/star/text/XTextCopy.hpp>
#include <com/sun/star/text/XTextCursor.hpp>
#include <com/sun/star/text/XTextDocument.hpp>
#include <com/sun/star/text/XTextRange.hpp>
#include <com/sun/star/text/XTextSection.hpp>
#include <com/sun/star/text/XTextTable.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <com/sun/star/util/XModifiable.hpp>
#include <com/sun/star/util/XPropertyReplace.hpp>
#include <com/sun/star/util/XReplaceDescriptor.hpp>
#include <com/sun/star/util/XReplaceable.hpp>
#include <com/sun/star/util/XSearchable.hpp>
#include <com/sun/star/util/TextSearch2.hpp>
#include <com/sun/star/util/SearchAlgorithms2.hpp>
#include <com/sun/star/util/SearchOptions2.hpp>
#include <com/sun/star/i18n/TransliterationModules.hpp>
#include <rtl/ustrbuf.hxx>
#include <com/sun/star/view/XSelectionSupplier.hpp>
#include <cppuhelper/exc_hlp.hxx>
#include <cppuhelper/implbase1.hxx>
#include <osl/file.hxx>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <cstdio>
#include <fstream>
#include <random>
#include <set>
#include <vector>

namespace quno {

using css::uno::Any;
using css::uno::Reference;
using css::uno::Sequence;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;
namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Helpers

namespace {

// The std::string is built from the pointer while the temporary OString still lives, so nothing
// dangles after the return.
std::string utf8(const OUString& s)
{
    return OUStringToOString(s, RTL_TEXTENCODING_UTF8).getStr();
}

// Counterpart of utf8(): callers must hand in UTF-8, be it a path, a face name or search text.
OUString ustr(const std::string& s)
{
    return OUString(s.data(), static_cast<sal_Int32>(s.size()), RTL_TEXTENCODING_UTF8);
}

// Fills in Name and Value and leaves the other fields at their defaults. The name goes through
// createFromAscii, so it has to be plain ASCII.
css::beans::PropertyValue prop(const char* name, const Any& value)
{
    css::beans::PropertyValue p;
    p.Name = OUString::createFromAscii(name);
    p.Value = value;
    return p;
}

template <class T>
Sequence<T> seq(const std::vector<T>& v)
{
    return Sequence<T>(v.data(), static_cast<sal_Int32>(v.size()));
}

// Loading and storing take a URL, not a system path. The conversion also escapes what a URL cannot
// hold, so a space becomes %20. A path that cannot be converted ends in word::Error before the
// office is asked for anything.
OUString file_url(const fs::path& path)
{
    OUString url;
    if (osl::FileBase::getFileURLFromSystemPath(ustr(path.string()), url) != osl::FileBase::E_None)
        throw word::Error(path, "the path has no file URL");
    return url;
}

// Two null references are not the same here, though a plain == would call them equal.
bool same(const Reference<css::uno::XInterface>& a, const Reference<css::uno::XInterface>& b)
{
    return a.is() && b.is() && a == b; // Reference::operator== compares identity
}

// Word's own faces are East Asian when their names hold CJK characters.
bool east_asian_face(const std::string& face)
{
    const OUString u = ustr(face);
    // iterateCodePoints moves i itself, by one UTF-16 unit or by two for a surrogate pair. That is
    // why the loop has no increment and why characters above U+FFFF can be tested.
    for (sal_Int32 i = 0; i < u.getLength();) {
        const sal_uInt32 c = u.iterateCodePoints(&i);
        // One character in these ranges decides for the whole name. A face named with U+5B8B falls
        // between 0x2E80 and 0x9FFF and returns true; "Arial" stays below 0x2E80 throughout and
        // gives false, as does an empty name.
        if ((c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
            (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF))
            return true;
    }
    return false;
}

// Word filters the engine writes back in the same format. Word 6/95 documents
// load (and export to PDF) but cannot be written back.
bool writable_word_filter(const OUString& f)
{
    // Compared with the filter name the office reported at load. Close() hands that same name back
    // to storeToURL, so a name added here must be one that can both load and store.
    return f == "MS Word 2007 XML" || f == "MS Word 97" || f == "Office Open XML Text" ||
           f == "MS Word 2007 XML Template" || f == "MS Word 97 Vorlage" || f == "MS Word 2007 XML VBA";
}

// Open() accepts a document when its filter is named here. The four names added to the writable
// ones can be opened and exported, but Close() refuses them once the document has been changed.
bool word_filter(const OUString& f)
{
    return writable_word_filter(f) || f == "MS Word 95" || f == "MS Word 95 Vorlage" || f == "MS WinWord 6.0" ||
           f == "MS Word 6.0 Vorlage";
}

// Every request answered with "abort": a password prompt, a repair question
// or any other question ends the load instead of waiting for a person.
class AbortHandler : public cppu::WeakImplHelper1<css::task::XInteractionHandler> {
public:
    // The office calls this with a question and the answers it accepts. The first answer that is
    // an abort is selected; when the list offers none, the request returns unanswered.
    void SAL_CALL handle(const Reference<css::task::XInteractionRequest>& request) override
    {
        const auto continuations = request->getContinuations();
        for (const auto& c : continuations) {
            Reference<css::task::XInteractionAbort> abort(c, UNO_QUERY);
            if (abort.is()) {
                abort->select();
                return;
            }
        }
    }
};

using Props = std::vector<std::pair<OUString, Any>>;

// Names and values go into two parallel vectors, entry i of one belonging to entry i of the other.
// A target with XMultiPropertySet takes them in a single call, which spares a round trip to the
// office process for each property.
void set_props(const Reference<css::uno::XInterface>& target, const Props& props)
{
    std::vector<OUString> names;
    std::vector<Any> values;
    for (const auto& [n, v] : props) {
        names.push_back(n);
        values.push_back(v);
    }
    Reference<css::beans::XMultiPropertySet> multi(target, UNO_QUERY);
    if (multi.is()) {
        multi->setPropertyValues(seq(names), seq(values));
        return;
    }
    // The way for a target without the multi interface. If one property throws, those set before
    // it stay set; a target with neither interface throws from the query.
    Reference<css::beans::XPropertySet> single(target, UNO_QUERY_THROW);
    for (const auto& [n, v] : props)
        single->setPropertyValue(n, v);
}

// Writer keeps a separate font for Asian characters. An East Asian face is set for both kinds of
// text, while a Western one leaves the Asian font alone, so Chinese text in the same range keeps
// its face.
Props font_name_props(const std::string& face)
{
    const Any name(ustr(face));
    if (east_asian_face(face))
        return {{"CharFontName", name}, {"CharFontNameAsian", name}};
    return {{"CharFontName", name}};
}

// The direct paragraph formatting ParagraphFormat.Reset() removes (the
// paragraph style, page breaks, numbering and outline level stay).
const std::vector<const char*> paragraph_format_props{
    "ParaAdjust",          "ParaLastLineAdjust",  "ParaLineSpacing",     "ParaTopMargin",
    "ParaBottomMargin",    "ParaLeftMargin",      "ParaRightMargin",     "ParaFirstLineIndent",
    "ParaIsAutoFirstLineIndent", "ParaTabStops",  "ParaKeepTogether",    "ParaSplit",
    "ParaWidows",          "ParaOrphans",         "ParaContextMargin",   "ParaBackColor",
    "LeftBorder",          "RightBorder",         "TopBorder",           "BottomBorder",
    "ParaRegisterModeActive", "ParaVertAlignment",
};

} // namespace

// ---------------------------------------------------------------------------
// Engine state shared by the Application and every handle.

struct DocImpl;

// Holds one copied content in one of three forms that Paste() tells apart: an empty story, a
// story, or a transferable. The document is held weakly, so the clipboard does not keep it alive.
// A story is kept by reference, so a paste reads it as it stands at that time.
struct Clipboard {
    std::weak_ptr<DocImpl> doc;
    bool empty = false;                       // a story the section does not show
    Reference<css::text::XText> story;        // a header or footer text
    Reference<css::datatransfer::XTransferable> transferable; // a body range
    // Tells a clipboard that was never filled from one that holds an empty story; in both cases
    // the two references above are null.
    bool holds = false;
};

// One Core is shared by the Application and the handles made from it, so a handle that outlives
// the Application can still learn through ended that its office is gone. Documents are listed
// weakly: the list does not own them.
struct Core {
    std::unique_ptr<Office> office;
    bool ended = false;
    // Empty while the office serves. Once filled it stays, and later calls fail with this same
    // text without asking the office again.
    std::string gone;
    Reference<css::task::XInteractionHandler> handler;
    std::vector<std::weak_ptr<DocImpl>> docs;
    Clipboard clipboard;
    // The Selection: a document and a range of it (none: its whole main text).
    std::weak_ptr<DocImpl> sel_doc;
    // Set together with sel_doc and belongs to that document. A null range is read by
    // format_targets() as the main text.
    Reference<css::text::XTextRange> sel_range;
    bool has_selection = false;
    // A hidden scratch document that keeps header texts during a search.
    Reference<css::lang::XComponent> scratch;
    int scratch_slots = 0;

    // Throws word::Error when the office can no longer serve calls.
    void check(const fs::path& path)
    {
        // The order counts: the office pointer is null after shutdown, so ended has to be tested
        // before alive() is called through it. Testing gone next keeps the first reason that was
        // recorded.
        if (ended)
            throw word::Error(path, "the engine has been shut down");
        if (!gone.empty())
            throw word::Error(path, gone);
        if (!office->alive()) {
            gone = "the office process has gone away";
            throw word::Error(path, gone);
        }
    }
};

namespace {

// Runs one engine call: any UNO exception becomes word::Error with the
// document path and the engine's reason.
template <class F>
auto guarded(Core& core, const fs::path& path, F&& f) -> decltype(f())
{
    // check() stands outside the try because it throws word::Error itself. A word::Error thrown by
    // f is no UNO exception, so it passes the handler below with its own path and text.
    core.check(path);
    try {
        return f();
    } catch (const css::uno::Exception& e) {
        // Has to be called inside the handler, as it works on the exception being handled. It
        // gives the real type although e is caught as the base class. The reason then reads like
        // "com.sun.star.lang.DisposedException: text", or is the type alone when the message is
        // empty.
        const Any caught = cppu::getCaughtException();
        std::string reason = utf8(caught.getValueTypeName());
        if (!e.Message.isEmpty())
            reason += ": " + utf8(e.Message);
        // An exception can be the first sign that the process has ended. The reason is then kept
        // in gone, so this error and those of later calls say that the office went away.
        if (!core.office->alive())
            core.gone = "the office process has gone away (" + reason + ")";
        throw word::Error(path, core.gone.empty() ? reason : core.gone);
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Documents

class FontImpl;
// Declared ahead because DocImpl holds both classes through unique_ptr. Its constructor and
// destructor are therefore defined further down, where the classes are complete; deleting an
// incomplete type does not compile.
class SectionsImpl;
class PageSetupImpl;

// follow stays empty when the style follows itself or names a style that does not exist.
// resolve_story() takes a non-empty follow as the sign of a separate first page.
struct SectionInfo {
    OUString style;       // the page style the section starts with
    OUString follow;      // its follow style when that differs (a distinct first page)
};

// A document loaded in the office, kept alive by the handle from Open() and by the paragraphs,
// ranges and headers taken from it. It must be created through make_shared, since
// shared_from_this() is used to hand out those objects. Its public calls go through call() or
// call_unchanged(), which test open and leave the office check and the translation of exceptions
// to guarded().
struct DocImpl : word::Document, std::enable_shared_from_this<DocImpl> {
    std::shared_ptr<Core> core;
    fs::path path;
    // The filter name reported at load. Close() writes with it, so the file keeps its format.
    OUString filter;
    Reference<css::lang::XComponent> component;
    Reference<css::text::XTextDocument> text_doc; // queried when first needed
    // Cleared by close_component() and by the Application's destructor. Open() also holds it false
    // during the load, so the destructor of a document that never loaded has nothing to close.
    bool open = true;
    // Whether any call but SaveAs and Close reached the document: one that
    // none did is unchanged since it was opened, whatever the office's
    // modified flag says, and needs no question about it (nor a write).
    bool touched = false;
    // Cache of read_sections(), valid once sections_read is true. The indices kept by section and
    // header handles refer to this list.
    std::vector<SectionInfo> sections;
    bool sections_read = false;
    // This object and sections_impl hold a plain reference back to the document, so what
    // PageSetup() and Sections() return is valid as long as the document is.
    std::unique_ptr<PageSetupImpl> page_setup;
    std::unique_ptr<SectionsImpl> sections_impl;

    DocImpl(std::shared_ptr<Core> c, fs::path p);
    ~DocImpl() override;

    // A call that may change the document.
    template <class F>
    auto call(F&& f) -> decltype(f())
    {
        // A closed document is refused before touched is set. From there on touched is set before
        // f runs, so a call that fails halfway still counts as a possible change, and so does an
        // empty call that merely checks the state.
        if (!open)
            throw word::Error(path, "the document is closed");
        touched = true;
        return guarded(*core, path, std::forward<F>(f));
    }
    // A call that leaves the document as it is (export, close).
    template <class F>
    auto call_unchanged(F&& f) -> decltype(f())
    {
        // touched is left as it is, which lets Close() skip the question about changes for a
        // document that was merely exported. Code that edits must use call(), or its edits are
        // dropped on Close() when nothing else touched the document.
        if (!open)
            throw word::Error(path, "the document is closed");
        return guarded(*core, path, std::forward<F>(f));
    }

    Reference<css::text::XText> body()
    {
        // Queried once and kept until close_component() clears it. A component that is no text
        // document throws here, and guarded() reports it.
        if (!text_doc.is())
            text_doc.set(component, UNO_QUERY_THROW);
        return text_doc->getText();
    }
    Reference<css::container::XNameAccess> page_styles()
    {
        Reference<css::style::XStyleFamiliesSupplier> sup(component, UNO_QUERY_THROW);
        return Reference<css::container::XNameAccess>(sup->getStyleFamilies()->getByName("PageStyles"),
                                                      UNO_QUERY_THROW);
    }
    Reference<css::beans::XPropertySet> page_style(const OUString& name)
    {
        return Reference<css::beans::XPropertySet>(page_styles()->getByName(name), UNO_QUERY_THROW);
    }
    // The page styles the document's pages use (each once).
    std::vector<OUString> styles_in_use();
    const std::vector<SectionInfo>& read_sections();
    bool modified()
    {
        return Reference<css::util::XModifiable>(component, UNO_QUERY_THROW)->isModified();
    }
    void close_component();

    word::PageSetup& PageSetup() override;
    void Select() override;
    std::shared_ptr<word::Paragraph> Paragraphs(int n) override;
    word::Sections& Sections() override;
    void SaveAs(const fs::path& target, int FileFormat) override;
    void Close() override;
};

// ---------------------------------------------------------------------------
// Character and paragraph formatting

// A Font that hands its properties to a sink: a range, the selection, or the
// replacement formatting of a search.
class FontImpl : public word::Font {
public:
    using Sink = std::function<void(const Props&)>;
    // The sink decides where the properties land, so one class serves ranges, the selection and
    // replacements. The sinks capture the this pointer of the object that owns the Font, so that
    // object must not be copied or moved.
    explicit FontImpl(Sink sink) : sink_(std::move(sink)) {}
    void Name(const std::string& face) override { sink_(font_name_props(face)); }
    void Size(double points) override
    {
        // CharHeight is a float property, hence the cast. Writer keeps the size apart for Western,
        // Asian and complex scripts; with the first alone, Asian characters in the same range
        // would keep their old size.
        const Any h(static_cast<float>(points));
        sink_({{"CharHeight", h}, {"CharHeightAsian", h}, {"CharHeightComplex", h}});
    }
    void Bold(bool on) override
    {
        // false writes a normal weight as direct formatting instead of removing the attribute, so
        // it also overrides a bold style.
        const Any w(on ? css::awt::FontWeight::BOLD : css::awt::FontWeight::NORMAL);
        sink_({{"CharWeight", w}, {"CharWeightAsian", w}, {"CharWeightComplex", w}});
    }
    void Italic(bool on) override
    {
        const Any s(on ? css::awt::FontSlant_ITALIC : css::awt::FontSlant_NONE);
        sink_({{"CharPosture", s}, {"CharPostureAsian", s}, {"CharPostureComplex", s}});
    }

private:
    Sink sink_;
};

namespace {

// Where a format call lands: a text cursor over the range, or for the whole
// main text a cursor over the body plus every table of the body (a body
// cursor does not reach into tables).
std::vector<Reference<css::uno::XInterface>> format_targets(DocImpl& doc, const Reference<css::text::XTextRange>& range)
{
    std::vector<Reference<css::uno::XInterface>> out;
    // A cursor lives in one text, so it is made in the text that owns the range: for a header or a
    // table cell that is not the body.
    if (range.is()) {
        auto text = range->getText();
        out.push_back(text->createTextCursorByRange(range));
        return out;
    }
    auto body = doc.body();
    auto cursor = body->createTextCursor();
    cursor->gotoStart(false);
    cursor->gotoEnd(true);
    out.push_back(cursor);
    return out;
}

// Must run inside a call(), since it does not translate UNO exceptions itself. A null range means
// the main text, so a caller whose story may be hidden has to test for null first, as
// RangeImpl::format() does.
void apply(DocImpl& doc, const Reference<css::text::XTextRange>& range, const Props& props)
{
    for (auto& target : format_targets(doc, range))
        set_props(target, props);
}

// Clears direct formatting in one of two widths: the selection's ClearFormatting() passes true,
// while ParagraphFormat.Reset() passes false and leaves character attributes alone.
void reset(DocImpl& doc, const Reference<css::text::XTextRange>& range, bool characters_too)
{
    for (auto& target : format_targets(doc, range)) {
        Reference<css::beans::XMultiPropertyStates> state(target, UNO_QUERY_THROW);
        if (characters_too) {
            // Writer's cursor resets its direct paragraph and character
            // attributes together (the styles stay).
            state->setAllPropertiesToDefault();
        } else {
            // A property missing from paragraph_format_props keeps its direct value, so that list
            // alone decides what Reset() removes.
            std::vector<OUString> names;
            for (const char* n : paragraph_format_props)
                names.push_back(OUString::createFromAscii(n));
            state->setPropertiesToDefault(seq(names));
        }
    }
}

} // namespace

// Unlike a Font it holds no pointer to its owner, just the document and the range, so it can be
// copied and assigned as a value.
class ParagraphFormatImpl : public word::ParagraphFormat {
public:
    ParagraphFormatImpl(std::shared_ptr<DocImpl> doc, Reference<css::text::XTextRange> range)
        : doc_(std::move(doc)), range_(std::move(range)) {}
    void Reset() override
    {
        doc_->call([&] { reset(*doc_, range_, false); });
    }
    void Alignment(int value) override
    {
        css::style::ParagraphAdjust adjust;
        // Checked before call(), so an unsupported number throws without marking the document as
        // touched.
        switch (value) {
        case 0: adjust = css::style::ParagraphAdjust_LEFT; break;
        case 1: adjust = css::style::ParagraphAdjust_CENTER; break;
        case 2: adjust = css::style::ParagraphAdjust_RIGHT; break;
        case 3: adjust = css::style::ParagraphAdjust_BLOCK; break;
        default: throw word::Error(doc_->path, "alignment " + std::to_string(value) + " is not supported");
        }
        // ParaAdjust is a short property, so the enum value is cast: 3 arrives here as BLOCK,
        // justified text.
        doc_->call([&] { apply(*doc_, range_, {{"ParaAdjust", Any(static_cast<sal_Int16>(adjust))}}); });
    }

private:
    std::shared_ptr<DocImpl> doc_;
    Reference<css::text::XTextRange> range_;
};

// ---------------------------------------------------------------------------
// Ranges: a body paragraph, or a header/footer story of a section

struct Story {
    Reference<css::text::XText> text; // null: the section does not show it
};

// Works in two modes told apart by story_. Without it, range_ is a fixed place in the main text;
// with it, range_ stays null and the text is looked up at each call, as a header may have been
// switched on in between. font_ captures this, so a RangeImpl is made in place and not copied.
class RangeImpl : public word::Range {
public:
    // A range of the main text.
    RangeImpl(std::shared_ptr<DocImpl> doc, Reference<css::text::XTextRange> range)
        : doc_(std::move(doc)), range_(std::move(range)), font_([this](const Props& p) { format(p); }),
          para_(doc_, range_) {}
    // A header or footer story, resolved at each call (switch_on: make the
    // story shown for writing, where the position allows it).
    RangeImpl(std::shared_ptr<DocImpl> doc, std::function<Story(bool switch_on)> story)
        : doc_(std::move(doc)), story_(std::move(story)), font_([this](const Props& p) { format(p); }),
          para_(doc_, nullptr) {}

    void Select() override
    {
        // The selection is kept in Core, not in the office's view. Copy() and Paste() move the
        // view's own selection and leave this one as it is.
        doc_->call([&] {
            auto& core = *doc_->core;
            core.sel_doc = doc_;
            core.sel_range = target(false);
            core.has_selection = true;
        });
    }
    word::Font& Font() override { return font_; }
    word::ParagraphFormat& ParagraphFormat() override
    {
        if (story_) {
            doc_->call([&] { para_ = ParagraphFormatImpl(doc_, target(false)); });
        }
        return para_;
    }
    void Copy() override;
    void Paste() override;

private:
    Reference<css::text::XTextRange> target(bool switch_on)
    {
        if (!story_)
            return range_;
        return Reference<css::text::XTextRange>(story_(switch_on).text, UNO_QUERY);
    }
    void format(const Props& p)
    {
        doc_->call([&] {
            // A hidden story gives a null range, which apply() would read as the main text. The
            // test lets null through just for a range without a story, so formatting a hidden
            // header does nothing.
            auto t = target(false);
            if (t.is() || !story_)
                apply(*doc_, t, p);
        });
    }

    // Members are initialised in this order, whatever order the constructors list: para_ is built
    // from doc_ and range_ and has to come after them.
    std::shared_ptr<DocImpl> doc_;
    Reference<css::text::XTextRange> range_;
    std::function<Story(bool)> story_;
    FontImpl font_;
    ParagraphFormatImpl para_;
};

namespace {

// Empties a story: its tables and its text.
void clear_story(const Reference<css::text::XText>& text)
{
    Reference<css::container::XEnumerationAccess> access(text, UNO_QUERY_THROW);
    auto e = access->createEnumeration();
    // Tables are gathered first and disposed of after the walk, so nothing is removed while the
    // enumeration runs over it. setString() then empties the text that remains.
    std::vector<Reference<css::lang::XComponent>> tables;
    while (e->hasMoreElements()) {
        Reference<css::lang::XServiceInfo> info(e->nextElement(), UNO_QUERY);
        if (info.is() && info->supportsService("com.sun.star.text.TextTable"))
            tables.emplace_back(info, UNO_QUERY);
    }
    for (auto& t : tables)
        if (t.is())
            t->dispose();
    text->setString(OUString());
}

Reference<css::frame::XController> controller(DocImpl& doc)
{
    // Copying and pasting a body range works through a view's selection, so even a hidden document
    // needs a controller here.
    Reference<css::frame::XModel> model(doc.component, UNO_QUERY_THROW);
    auto c = model->getCurrentController();
    if (!c.is())
        throw word::Error(doc.path, "the document has no view to copy from");
    return c;
}

// Whether a story starts with an empty paragraph followed by a table: copying
// such a story with XTextCopy as it is crashes LibreOffice 7.4.
bool empty_paragraph_then_table(const Reference<css::text::XText>& text)
{
    // Looks at the first two elements at most. True needs a paragraph with an empty string and
    // then a table; an empty story, a single paragraph or a story that begins with a table gives
    // false.
    Reference<css::container::XEnumerationAccess> access(text, UNO_QUERY_THROW);
    auto e = access->createEnumeration();
    if (!e->hasMoreElements())
        return false;
    Reference<css::text::XTextRange> first(e->nextElement(), UNO_QUERY);
    if (!first.is() || Reference<css::text::XTextTable>(first, UNO_QUERY).is() || !first->getString().isEmpty())
        return false;
    return e->hasMoreElements() && Reference<css::text::XTextTable>(e->nextElement(), UNO_QUERY).is();
}

// Copies a story into another. A story that starts with an empty paragraph
// before a table is refused before the copy: XTextCopy kills LibreOffice 7.4
// on it (a character put into that paragraph does not help).
void copy_story(const Reference<css::text::XText>& target, const Reference<css::text::XText>& source,
                const fs::path& path)
{
    if (empty_paragraph_then_table(source))
        throw word::Error(path, "this engine cannot copy a header or footer that starts with an empty paragraph "
                                "followed by a table (LibreOffice 7.4 crashes on it)");
    // The refusal above comes before this line, so a refused copy leaves the target as it was.
    // From here on the old content is gone, even if copyText throws.
    clear_story(target);
    Reference<css::text::XTextCopy> to(target, UNO_QUERY_THROW);
    Reference<css::text::XTextCopy> from(source, UNO_QUERY_THROW);
    to->copyText(from);
}

} // namespace

void RangeImpl::Copy()
{
    doc_->call([&] {
        auto& clip = doc_->core->clipboard;
        // Built aside and assigned at the end, so a copy that throws leaves the former clipboard
        // content in place.
        Clipboard next;
        next.doc = doc_;
        next.holds = true;
        if (story_) {
            // Resolved with false, as copying must not make a hidden header appear. A null text is
            // remembered as an empty story, and pasting it clears the target.
            next.story = story_(false).text;
            next.empty = !next.story.is();
        } else {
            auto c = controller(*doc_);
            // getTransferable() delivers what the view has selected, so the range must be selected
            // first.
            Reference<css::view::XSelectionSupplier>(c, UNO_QUERY_THROW)->select(Any(range_));
            next.transferable = Reference<css::datatransfer::XTransferableSupplier>(c, UNO_QUERY_THROW)->getTransferable();
        }
        clip = next;
    });
}

void RangeImpl::Paste()
{
    doc_->call([&] {
        auto& clip = doc_->core->clipboard;
        if (!clip.holds)
            throw word::Error(doc_->path, "the clipboard is empty");
        // lock() fails once the last handle of the source is gone. A source that is closed but
        // still held is refused too, because a story reference would point into a document the
        // office no longer has.
        auto source = clip.doc.lock();
        if (!source || !source->open)
            throw word::Error(doc_->path, "the document the clipboard content came from has been closed");
        if (story_) {
            // Content may switch the target story on, an empty clipboard story may not: clearing a
            // header that is not shown would otherwise bring up an empty one.
            Reference<css::text::XText> to = story_(!clip.empty).text;
            if (!to.is())
                return; // a position the section does not show: nothing visible changes
            if (clip.empty) {
                clear_story(to);
            } else if (clip.story.is()) {
                copy_story(to, clip.story, doc_->path);
            } else {
                auto c = controller(*doc_);
                // A body range was copied through the view and has no story for copy_story(), so
                // it is inserted through the view as well. The cursor spans the target from start
                // to end, so the insertion takes the place of the old content.
                auto cursor = to->createTextCursor();
                cursor->gotoStart(false);
                cursor->gotoEnd(true);
                Reference<css::view::XSelectionSupplier>(c, UNO_QUERY_THROW)->select(Any(Reference<css::text::XTextRange>(cursor, UNO_QUERY)));
                Reference<css::datatransfer::XTransferableSupplier>(c, UNO_QUERY_THROW)->insertTransferable(clip.transferable);
            }
            return;
        }
        Reference<css::datatransfer::XTransferable> content = clip.transferable;
        if (clip.empty) {
            range_->setString(OUString());
            return;
        }
        // Copy() makes no transferable for a story. One is made now, by selecting the whole story
        // in the source document's view.
        if (!content.is()) {
            auto sc = controller(*source);
            auto cursor = clip.story->createTextCursor();
            cursor->gotoStart(false);
            cursor->gotoEnd(true);
            Reference<css::view::XSelectionSupplier>(sc, UNO_QUERY_THROW)->select(Any(Reference<css::text::XTextRange>(cursor, UNO_QUERY)));
            content = Reference<css::datatransfer::XTransferableSupplier>(sc, UNO_QUERY_THROW)->getTransferable();
        }
        auto c = controller(*doc_);
        // Comes after the source has been read. When source and target are the same document there
        // is one view, and this selection replaces the one used for reading.
        Reference<css::view::XSelectionSupplier>(c, UNO_QUERY_THROW)->select(Any(range_));
        Reference<css::datatransfer::XTransferableSupplier>(c, UNO_QUERY_THROW)->insertTransferable(content);
    });
}

class ParagraphImpl : public word::Paragraph {
public:
    ParagraphImpl(std::shared_ptr<DocImpl> doc, Reference<css::text::XTextRange> range)
        : doc_(std::move(doc)), range_(std::move(range)) {}
    std::shared_ptr<word::Range> Range() override
    {
        // The empty call checks that the document is open and the office alive, so a dead handle
        // fails here and not at the first use of the range. It also marks the document as touched.
        doc_->call([] {});
        return std::make_shared<RangeImpl>(doc_, range_);
    }

private:
    std::shared_ptr<DocImpl> doc_;
    Reference<css::text::XTextRange> range_;
};

// ---------------------------------------------------------------------------
// Sections, headers and footers

namespace {

// Names the page style properties for one kind of story, so resolve_story() serves headers and
// footers alike. The two tables below fill the fields by position and must keep this order.
struct StoryNames {
    const char* on;
    const char* shared;
    const char* main;
    const char* left;
    const char* first;
};
constexpr StoryNames header_names{"HeaderIsOn", "HeaderIsShared", "HeaderText", "HeaderTextLeft", "HeaderTextFirst"};
constexpr StoryNames footer_names{"FooterIsOn", "FooterIsShared", "FooterText", "FooterTextLeft", "FooterTextFirst"};

// The fallback stays when the value holds no boolean, for example when it is void, because >>=
// then leaves v alone. An unknown property name does not fall back: getPropertyValue throws.
bool get_bool(const Reference<css::beans::XPropertySet>& p, const char* name, bool fallback)
{
    bool v = fallback;
    p->getPropertyValue(OUString::createFromAscii(name)) >>= v;
    return v;
}

// Null when the property holds no text; the caller passes that on as a story that is not shown.
Reference<css::text::XText> get_text(const Reference<css::beans::XPropertySet>& p, const char* name)
{
    Reference<css::text::XText> t;
    p->getPropertyValue(OUString::createFromAscii(name)) >>= t;
    return t;
}

// The story of a section at a position: Word's primary (0), first page (1) and
// even pages (2). A section whose first page has a page style of its own (the
// way Writer imports Word's "different first page") takes the first-page
// story from that style and the others from its follow style; otherwise the
// first page story is the style's own first-page text when the style shows one.
Story resolve_story(DocImpl& doc, const SectionInfo& section, int position, const StoryNames& names, bool switch_on)
{
    // With style A and follow style B, positions 0 and 2 read B, and position 1 reads the main
    // text of A, the style of the first page. Without a follow style the three positions read the
    // one style.
    const bool first_style = !section.follow.isEmpty();
    auto style = doc.page_style(position == 1 || !first_style ? section.style : section.follow);
    bool on = get_bool(style, names.on, false);
    // Returns whether the story is shown afterwards. It writes to the style just when the story is
    // off and the caller asked for it, so a lookup with switch_on false changes nothing. The
    // returns below fetch the text after it, since a header that is off has none to give.
    auto make_shown = [&] {
        if (!on && switch_on) {
            style->setPropertyValue(OUString::createFromAscii(names.on), Any(true));
            on = true;
        }
        return on;
    };
    switch (position) {
    case 0:
        return {make_shown() ? get_text(style, names.main) : nullptr};
    case 1:
        if (first_style)
            return {make_shown() ? get_text(style, names.main) : nullptr};
        // A first page that shares its header has no story of its own. The sharing is not changed
        // here, so the story counts as not shown even with switch_on true.
        if (get_bool(style, "FirstIsShared", true))
            return {};
        return {make_shown() ? get_text(style, names.first) : nullptr};
    case 2:
        // Even pages are not switched on from here, whatever switch_on says. The header must be on
        // and the pages set apart first, for which OddAndEvenPagesHeaderFooter(true) is there.
        if (!on || get_bool(style, names.shared, true))
            return {};
        return {get_text(style, names.left)};
    }
    return {};
}

} // namespace

class HeaderFooterImpl : public word::HeaderFooter {
public:
    HeaderFooterImpl(std::shared_ptr<DocImpl> doc, int section, int position, bool header)
        : doc_(std::move(doc)), section_(section), position_(position), header_(header) {}
    std::shared_ptr<word::Range> Range() override
    {
        doc_->call([] {});
        auto doc = doc_;
        const int s = section_, p = position_;
        const bool h = header_;
        // Captures the document and plain copies, not this, so the range stays usable after the
        // HeaderFooter object is gone.
        return std::make_shared<RangeImpl>(doc_, [doc, s, p, h](bool switch_on) {
            return resolve_story(*doc, doc->read_sections().at(static_cast<std::size_t>(s)), p,
                                 h ? header_names : footer_names, switch_on);
        });
    }

private:
    std::shared_ptr<DocImpl> doc_;
    int section_, position_;
    bool header_;
};

class HeadersFootersImpl : public word::HeadersFooters {
public:
    HeadersFootersImpl(std::shared_ptr<DocImpl> doc, int section, bool header)
        : doc_(std::move(doc)), section_(section), header_(header) {}
    int Count() override
    {
        doc_->call([] {});
        // The three positions exist for each section whether its page style shows them or not; a
        // hidden one gives a null story later on.
        return 3;
    }
    std::shared_ptr<word::HeaderFooter> Item(int position) override
    {
        doc_->call([] {});
        // Positions count from 0 as in resolve_story(): primary, first page, even pages.
        if (position < 0 || position > 2)
            throw word::Error(doc_->path, "no header or footer position " + std::to_string(position));
        return std::make_shared<HeaderFooterImpl>(doc_, section_, position, header_);
    }

private:
    std::shared_ptr<DocImpl> doc_;
    int section_;
    bool header_;
};

class SectionImpl : public word::Section {
public:
    // The two collections differ just in the flag that later picks header_names or footer_names.
    // The index is the section's place in read_sections(), from 0.
    SectionImpl(std::shared_ptr<DocImpl> doc, int index)
        : headers_(doc, index, true), footers_(doc, index, false) {}
    word::HeadersFooters& Headers() override { return headers_; }
    word::HeadersFooters& Footers() override { return footers_; }

private:
    HeadersFootersImpl headers_, footers_;
};

class SectionsImpl : public word::Sections {
public:
    // A plain reference, because the document owns this object; a shared_ptr here would form a
    // cycle and keep the document alive. Item() gives its sections a shared_ptr, so those may
    // outlive the caller's own handle.
    explicit SectionsImpl(DocImpl& doc) : doc_(doc) {}
    int Count() override
    {
        return doc_.call([&] { return static_cast<int>(doc_.read_sections().size()); });
    }
    std::shared_ptr<word::Section> Item(int position) override
    {
        // Count() also checks that the document can take a call. Sections count from 0: with two
        // of them, 0 and 1 are accepted and 2 throws.
        const int count = Count();
        if (position < 0 || position >= count)
            throw word::Error(doc_.path, "no section " + std::to_string(position) + " (the document has " +
                                             std::to_string(count) + ")");
        return std::make_shared<SectionImpl>(doc_.shared_from_this(), position);
    }

private:
    DocImpl& doc_;
};

// Word's sections as Writer imports them: a section break that starts a new
// page becomes a page style change at the section's first paragraph (or
// table), a continuous one a text section. A new section starts at the first
// element, at each page style change and where the top-level text section
// changes.
const std::vector<SectionInfo>& DocImpl::read_sections()
{
    if (sections_read)
        return sections;
    // A walk that threw halfway leaves entries behind while sections_read is still false, so the
    // next attempt has to begin with an empty list.
    sections.clear();
    Reference<css::container::XEnumerationAccess> access(body(), UNO_QUERY_THROW);
    auto e = access->createEnumeration();
    OUString current;
    Reference<css::uno::XInterface> previous_section;
    bool first = true;
    auto styles = page_styles();
    while (e->hasMoreElements()) {
        Reference<css::beans::XPropertySet> element(e->nextElement(), UNO_QUERY);
        if (!element.is())
            continue;
        // Stays empty when the element sets no page style, which means that the current style goes
        // on.
        OUString desc;
        element->getPropertyValue("PageDescName") >>= desc;
        Reference<css::text::XTextSection> ts;
        element->getPropertyValue("TextSection") >>= ts;
        // Climbs to the outermost text section, so moving between sections nested in the same
        // outer one starts no new entry.
        while (ts.is() && ts->getParentSection().is())
            ts = ts->getParentSection();
        Reference<css::uno::XInterface> section_id(ts, UNO_QUERY);
        // When the first element sets no style, the style in effect there is asked for. The
        // property is looked up first because reading one the element lacks would throw.
        if (first && desc.isEmpty()) {
            Reference<css::beans::XPropertySetInfo> info = element->getPropertySetInfo();
            if (info->hasPropertyByName("PageStyleName"))
                element->getPropertyValue("PageStyleName") >>= current;
            if (current.isEmpty())
                current = "Standard";
        }
        if (!desc.isEmpty())
            current = desc;
        // Example: of four plain paragraphs the third sets style X and the fourth lies in a text
        // section. Entries are made at the first, third and fourth, the last one with X again.
        // Leaving a text section counts too, as the identity then changes back to null.
        if (first || !desc.isEmpty() || section_id != previous_section) {
            SectionInfo info{current, {}};
            OUString follow;
            if (styles->hasByName(current))
                Reference<css::beans::XPropertySet>(styles->getByName(current), UNO_QUERY_THROW)
                    ->getPropertyValue("FollowStyle") >>= follow;
            // Kept when it names another existing style. A style that follows itself has no
            // distinct first page.
            if (!follow.isEmpty() && follow != current && styles->hasByName(follow))
                info.follow = follow;
            sections.push_back(info);
        }
        previous_section = section_id;
        first = false;
    }
    // A body without usable elements still gives one section, so Count() is at least 1 and section
    // 0 can be looked up.
    if (sections.empty())
        sections.push_back({"Standard", {}});
    sections_read = true;
    return sections;
}

// Collects the styles the sections name and then those the office reports as used, so a style that
// no section names is included as well. add() drops empty names, such as an unset follow, and
// duplicates, so page setup changes each style once.
std::vector<OUString> DocImpl::styles_in_use()
{
    std::vector<OUString> out;
    auto add = [&](const OUString& n) {
        if (!n.isEmpty() && std::find(out.begin(), out.end(), n) == out.end())
            out.push_back(n);
    };
    for (const auto& s : read_sections()) {
        add(s.style);
        add(s.follow);
    }
    auto styles = page_styles();
    for (const auto& name : styles->getElementNames()) {
        Reference<css::style::XStyle> style(styles->getByName(name), UNO_QUERY);
        if (style.is() && style->isInUse())
            add(name);
    }
    return out;
}

// ---------------------------------------------------------------------------
// Page setup

class PageSetupImpl : public word::PageSetup {
public:
    explicit PageSetupImpl(DocImpl& doc) : doc_(doc) {}
    // A4 keeps each page style's orientation.
    void PaperSize(int value) override
    {
        if (value != 7)
            throw word::Error(doc_.path, "paper size " + std::to_string(value) + " is not supported (only 7, A4)");
        doc_.call([&] {
            for (const auto& name : doc_.styles_in_use()) {
                auto style = doc_.page_style(name);
                // Sizes are in hundredths of a millimetre: 21000 by 29700 is 210 by 297 mm. Width
                // and Height describe the page as it lies, so a landscape style gets them the
                // other way round.
                const bool landscape = get_bool(style, "IsLandscape", false);
                set_props(style, {{"Width", Any(sal_Int32(landscape ? 29700 : 21000))},
                                  {"Height", Any(sal_Int32(landscape ? 21000 : 29700))}});
            }
        });
    }
    void Orientation(int value) override
    {
        if (value != 0 && value != 1)
            throw word::Error(doc_.path, "orientation " + std::to_string(value) + " is not supported");
        doc_.call([&] {
            for (const auto& name : doc_.styles_in_use()) {
                auto style = doc_.page_style(name);
                sal_Int32 w = 0, h = 0;
                style->getPropertyValue("Width") >>= w;
                style->getPropertyValue("Height") >>= h;
                // Sorting the two sides makes the result independent of the former orientation.
                // For landscape, 21000 by 29700 becomes 29700 by 21000, and a second call with the
                // same value changes nothing.
                const sal_Int32 lo = std::min(w, h), hi = std::max(w, h);
                set_props(style, {{"IsLandscape", Any(value == 1)},
                                  {"Width", Any(value == 1 ? hi : lo)},
                                  {"Height", Any(value == 1 ? lo : hi)}});
            }
        });
    }
    // On when any page style shows headers or footers of its own on even pages.
    bool OddAndEvenPagesHeaderFooter() override
    {
        return doc_.call([&] {
            for (const auto& name : doc_.styles_in_use()) {
                auto style = doc_.page_style(name);
                // The shared flag counts just where the header or footer is on. A missing value
                // falls back to shared, which reads as no difference between odd and even pages.
                if ((get_bool(style, "HeaderIsOn", false) && !get_bool(style, "HeaderIsShared", true)) ||
                    (get_bool(style, "FooterIsOn", false) && !get_bool(style, "FooterIsShared", true)))
                    return true;
            }
            return false;
        });
    }
    // Writer keeps the setting with each style's header and footer: a style
    // with neither switched on cannot carry it.
    void OddAndEvenPagesHeaderFooter(bool on) override
    {
        doc_.call([&] {
            for (const auto& name : doc_.styles_in_use()) {
                auto style = doc_.page_style(name);
                // The argument says "different" and the property says "shared", hence the
                // negation: on = true writes HeaderIsShared false. Header and footer are tested
                // apart, so a style with just a footer still gets the setting there.
                if (get_bool(style, "HeaderIsOn", false))
                    style->setPropertyValue("HeaderIsShared", Any(!on));
                if (get_bool(style, "FooterIsOn", false))
                    style->setPropertyValue("FooterIsShared", Any(!on));
            }
        });
    }

private:
    DocImpl& doc_;
};

// ---------------------------------------------------------------------------
// Document

DocImpl::DocImpl(std::shared_ptr<Core> c, fs::path p)
    : core(std::move(c)), path(std::move(p)), page_setup(std::make_unique<PageSetupImpl>(*this)),
      sections_impl(std::make_unique<SectionsImpl>(*this))
{
}

DocImpl::~DocImpl()
{
    // A handle dropped without Close(): the document is closed unsaved.
    if (open && core && !core->ended && core->gone.empty()) {
        // An exception must not leave a destructor, so a failed close is dropped. The condition
        // above keeps an ended or vanished office from being called at all.
        try {
            close_component();
        } catch (...) {
        }
    }
}

void DocImpl::close_component()
{
    // Cleared before the office is asked, so the handle counts as closed even if a call below
    // throws, and the destructor does not try again.
    open = false;
    Reference<css::util::XCloseable> closeable(component, UNO_QUERY);
    try {
        if (closeable.is())
            closeable->close(true);
        else if (component.is())
            component->dispose();
    } catch (const css::util::CloseVetoException&) {
        // A veto means that someone in the office still holds on to the document. It is disposed
        // of directly, so it does not stay loaded without a handle.
        component->dispose();
    }
    component.clear();
    text_doc.clear();
}

word::PageSetup& DocImpl::PageSetup()
{
    call([] {});
    return *page_setup;
}

void DocImpl::Select()
{
    // Core keeps just a weak_ptr, so a selection does not hold the document open. Once the last
    // handle is dropped, selected() reports that nothing is selected. The cleared range stands for
    // the main text.
    call([&] {
        core->sel_doc = shared_from_this();
        core->sel_range.clear();
        core->has_selection = true;
    });
}

namespace {

// Paragraph n (from 1) of a text, counting the paragraphs inside tables, as
// Word's Paragraphs collection does.
Reference<css::text::XTextRange> nth_paragraph(const Reference<css::text::XText>& text, int& n)
{
    // n is both request and counter: the recursion shares it and lowers it by one for each
    // paragraph met, until it reaches 0. A table is not counted itself but entered cell by cell,
    // nested tables included. With a paragraph, a table of two cells holding one paragraph each
    // and another paragraph, n = 3 returns the paragraph of the second cell.
    Reference<css::container::XEnumerationAccess> access(text, UNO_QUERY_THROW);
    auto e = access->createEnumeration();
    while (e->hasMoreElements()) {
        Any element = e->nextElement();
        Reference<css::text::XTextTable> table(element, UNO_QUERY);
        if (table.is()) {
            Reference<css::table::XCellRange> cells(table, UNO_QUERY_THROW);
            for (const auto& name : table->getCellNames()) {
                Reference<css::text::XText> cell(table->getCellByName(name), UNO_QUERY_THROW);
                if (auto found = nth_paragraph(cell, n); found.is())
                    return found;
            }
            continue;
        }
        Reference<css::text::XTextRange> paragraph(element, UNO_QUERY);
        if (paragraph.is() && --n == 0)
            return paragraph;
    }
    return {};
}

} // namespace

std::shared_ptr<word::Paragraph> DocImpl::Paragraphs(int n)
{
    return call([&]() -> std::shared_ptr<word::Paragraph> {
        if (n < 1)
            throw word::Error(path, "no paragraph " + std::to_string(n));
        // A copy, because nth_paragraph() counts it down. When nothing is found, n - left is the
        // number of paragraphs met: asking for 10 in a document of 4 leaves 6, and the message
        // says 4.
        int left = n;
        auto range = nth_paragraph(body(), left);
        if (!range.is())
            throw word::Error(path, "no paragraph " + std::to_string(n) + " (the document has " +
                                        std::to_string(n - left) + ")");
        return std::make_shared<ParagraphImpl>(shared_from_this(), range);
    });
}

word::Sections& DocImpl::Sections()
{
    call([] {});
    return *sections_impl;
}

// Export only: the document's own file, URL and modified state stay as they were.
void DocImpl::SaveAs(const fs::path& target, int FileFormat)
{
    if (FileFormat != 17)
        throw word::Error(path, "file format " + std::to_string(FileFormat) + " is not supported (only 17, PDF)");
    call_unchanged([&] {
        const fs::path out = fs::absolute(target);
        // The export may set the office's modified flag; a document that was
        // unchanged before stays unchanged (an untouched one is anyway).
        Reference<css::util::XModifiable> modifiable;
        // Read before the export, as the flag may have changed afterwards. For an untouched
        // document modifiable stays null, so neither the question nor the reset below is made.
        bool was_modified = false;
        if (touched) {
            modifiable.set(component, UNO_QUERY_THROW);
            was_modified = modifiable->isModified();
        }
        Reference<css::frame::XStorable> storable(component, UNO_QUERY_THROW);
        // storeToURL writes a copy; storeAsURL would tie the document to the new file.
        storable->storeToURL(file_url(out), seq(std::vector{prop("FilterName", Any(OUString("writer_pdf_Export"))),
                                                            prop("Overwrite", Any(true))}));
        if (modifiable.is() && !was_modified)
            modifiable->setModified(false);
    });
}

namespace {

std::string temp_suffix()
{
    // Twelve characters out of 36 make it very unlikely that two temporary files in one folder get
    // the same name. That matters because the store overwrites a file of that name.
    std::random_device rd;
    static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string s;
    for (int i = 0; i < 12; ++i)
        s += digits[rd() % 36];
    return s;
}

} // namespace

// Written only when changed, in the loaded format, through a temporary file
// beside the original that is renamed over it. On failure the original stays,
// the temporary file is removed and the document stays open.
void DocImpl::Close()
{
    call_unchanged([&] {
        // touched comes first, so an untouched document costs no question to the office. A changed
        // one in a format that cannot be written back throws before anything is put on disk.
        if (touched && modified()) {
            if (!writable_word_filter(filter))
                throw word::Error(path, "the engine cannot write the format \"" + utf8(filter) + "\" back");
            std::error_code ec;
            // Resolves symbolic links, so the rename below replaces the file a link points to and
            // the link itself stays.
            fs::path real = fs::canonical(path, ec);
            if (ec)
                throw word::Error(path, "the document's file is gone: " + ec.message());
            // In the folder of the original, because rename() cannot move a file from one
            // filesystem to another.
            const fs::path temp = real.parent_path() / (".~quorvel-" + temp_suffix() + ".tmp");
            struct stat original {};
            // The original's mode is read for the temporary file, which is created with a mode of
            // its own and would bring it along at the rename. If stat fails, the new file keeps
            // the mode it was created with.
            const bool have_mode = ::stat(real.c_str(), &original) == 0;
            try {
                Reference<css::frame::XStorable> storable(component, UNO_QUERY_THROW);
                storable->storeToURL(file_url(temp), seq(std::vector{prop("FilterName", Any(filter)),
                                                                     prop("Overwrite", Any(true))}));
            } catch (...) {
                // The error code form of remove() does not throw, so a failed removal cannot hide
                // the first error. The rethrow leaves the exception as it is, and guarded() can
                // still name its type.
                fs::remove(temp, ec);
                throw;
            }
            // The mask cuts off the file type and keeps the permission, setuid, setgid and sticky
            // bits: 0100644 becomes 0644.
            if (have_mode)
                ::chmod(temp.c_str(), original.st_mode & 07777);
            // On disk before it replaces the original, so that not even a
            // system crash leaves an empty or half-written document.
            if (const int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
                ::fsync(fd);
                ::close(fd);
            }
            if (std::rename(temp.c_str(), real.c_str()) != 0) {
                // The text is taken from errno before remove() runs, which could overwrite it.
                const std::string reason = std::string("cannot replace the file: ") + std::strerror(errno);
                fs::remove(temp, ec);
                throw word::Error(path, reason);
            }
        }
        // Stands last, so an exception thrown above leaves the document open and the caller can
        // try again.
        close_component();
    });
}

// ---------------------------------------------------------------------------
// Find and replace

class ReplacementImpl : public word::Replacement {
public:
    // Font calls are gathered, not applied, as there is no target until Execute() finds matches. A
    // property set again keeps its place and takes the later value: Size(10) and then Size(12)
    // leave three height entries, each with 12.
    ReplacementImpl() : font_([this](const Props& p) {
        for (const auto& [n, v] : p) {
            auto it = std::find_if(props_.begin(), props_.end(), [&](const auto& x) { return x.first == n; });
            if (it != props_.end())
                it->second = v;
            else
                props_.emplace_back(n, v);
        }
    }) {}
    void ClearFormatting() override { props_.clear(); }
    word::Font& Font() override { return font_; }
    const Props& props() const { return props_; }

private:
    Props props_;
    FontImpl font_;
};

class FindImpl : public word::Find {
public:
    // The document is asked for at each Execute(), so a Find object kept by the caller follows the
    // selection.
    explicit FindImpl(std::function<std::shared_ptr<DocImpl>()> doc) : doc_(std::move(doc)) {}
    // There is nothing to clear, as a search holds no formatting of its own. What the replacement
    // has gathered is cleared through its own ClearFormatting().
    void ClearFormatting() override {}
    word::Replacement& Replacement() override { return replacement_; }
    bool Execute(const std::string& FindText, bool MatchCase, bool MatchWholeWord, bool MatchWildcards,
                 bool MatchSoundsLike, bool MatchAllWordForms, bool Forward, int Wrap, bool Format,
                 const std::string& ReplaceWith, int Replace) override;

private:
    std::function<std::shared_ptr<DocImpl>()> doc_;
    ReplacementImpl replacement_;
};

namespace {

// The names of the tables of a text and of the tables nested in their cells.
void collect_tables(const Reference<css::text::XText>& text, std::set<OUString>& names)
{
    // A name can stand for a table because Writer keeps table names unique within a document. The
    // walk goes into each cell, so a table nested in another is listed as well.
    Reference<css::container::XEnumerationAccess> access(text, UNO_QUERY_THROW);
    auto e = access->createEnumeration();
    while (e->hasMoreElements()) {
        Reference<css::text::XTextTable> table(e->nextElement(), UNO_QUERY);
        if (!table.is())
            continue;
        names.insert(Reference<css::container::XNamed>(table, UNO_QUERY_THROW)->getName());
        for (const auto& cell : table->getCellNames())
            collect_tables(Reference<css::text::XText>(table->getCellByName(cell), UNO_QUERY_THROW), names);
    }
}

// Whether a found range lies in the main text: the body, or a table of the
// body (at any depth); not a header, footer, frame or note.
class MainText {
public:
    explicit MainText(Reference<css::text::XText> body) : body_(std::move(body)) {}
    bool contains(const Reference<css::text::XTextRange>& range)
    {
        // A match in a body paragraph is settled here by identity, without looking at tables.
        Reference<css::text::XText> text = range->getText();
        if (same(text, body_))
            return true;
        // A cell of a table (a header's table is no table of the body).
        Reference<css::table::XCell> cell(text, UNO_QUERY);
        if (!cell.is())
            return false;
        // The range names its table, and the name is looked up among the tables of the body. A
        // match in a header's table comes this far too, but its name is not in the set.
        Reference<css::beans::XPropertySet> props(range, UNO_QUERY);
        Reference<css::container::XNamed> table;
        if (props.is())
            props->getPropertyValue("TextTable") >>= table;
        if (!table.is())
            return false;
        // Collected at the first match in a cell and then kept, so the walk is made once per
        // search at most.
        if (!tables_read_) {
            collect_tables(body_, tables_);
            tables_read_ = true;
        }
        return tables_.count(table->getName()) != 0;
    }

private:
    Reference<css::text::XText> body_;
    std::set<OUString> tables_;
    bool tables_read_ = false;
};

// A LibreOffice replacement text ("&", "$n", "\x") for one match.
OUString expand(const OUString& replacement, const OUString& found, const css::util::SearchResult& result)
{
    // Group 0 is the whole match, and the offsets are positions in found. A group beyond the
    // count, or one with a negative start because it took no part in the match, gives an empty
    // string.
    auto group = [&](sal_Int32 n) -> OUString {
        if (n >= result.subRegExpressions)
            return {};
        const sal_Int32 a = result.startOffset[n], b = result.endOffset[n];
        if (a < 0 || b < a)
            return {};
        return found.copy(a, b - a);
    };
    OUStringBuffer out;
    for (sal_Int32 i = 0; i < replacement.getLength(); ++i) {
        const sal_Unicode c = replacement[i];
        // Example: found is "ab12", group 1 covers "ab" and group 2 "12". "$2-$1" gives "12-ab",
        // "<&>" gives "<ab12>" and "\&" a plain "&". One digit is read after "$", so "$12" is
        // group 1 followed by "2". A backslash or "$" at the very end is copied as it is.
        if (c == '\\' && i + 1 < replacement.getLength()) {
            out.append(replacement[++i]);
        } else if (c == '&') {
            out.append(group(0));
        } else if (c == '$' && i + 1 < replacement.getLength() && replacement[i + 1] >= '0' &&
                   replacement[i + 1] <= '9') {
            out.append(group(replacement[++i] - '0'));
        } else {
            out.append(c);
        }
    }
    return out.makeStringAndClear();
}

} // namespace

// Replace-all over the document's main text (body and its tables), whatever is
// selected. Writer's own replace-all also reaches headers, footers, frames and
// notes, which Word's main story does not: the matches are found with
// Writer's search and replaced here one by one where they lie in the main text.
bool FindImpl::Execute(const std::string& FindText, bool MatchCase, bool MatchWholeWord, bool MatchWildcards,
                       bool MatchSoundsLike, bool MatchAllWordForms, bool /*Forward*/, int Wrap, bool Format,
                       const std::string& ReplaceWith, int Replace)
{
    auto doc = doc_();
    // Options that cannot be honoured are refused, so the caller does not get a wider replacement
    // than asked for. These tests run before call(), so a refusal does not mark the document as
    // touched.
    auto refuse = [&](const std::string& what) {
        throw word::Error(doc->path, "find: " + what + " is not supported by this engine");
    };
    if (MatchCase)
        refuse("MatchCase");
    if (MatchWholeWord)
        refuse("MatchWholeWord");
    if (MatchSoundsLike)
        refuse("MatchSoundsLike");
    if (MatchAllWordForms)
        refuse("MatchAllWordForms");
    if (Wrap != 1)
        refuse("Wrap " + std::to_string(Wrap));
    if (Replace != 2)
        refuse("Replace " + std::to_string(Replace));
    SearchPattern pattern;
    // The translation is not given the document, so its error is thrown again with the document's
    // path and the same reason.
    try {
        pattern = translate_search(FindText, ReplaceWith, MatchWildcards);
    } catch (const word::Error& e) {
        throw word::Error(doc->path, e.reason());
    }
    // With Format false the gathered formatting is not used, but it stays in the Replacement for a
    // later search.
    const Props attributes = Format ? replacement_.props() : Props{};
    return doc->call([&] {
        const OUString find = ustr(pattern.find), replace = ustr(pattern.replace);
        Reference<css::util::XSearchable> searchable(doc->component, UNO_QUERY_THROW);
        auto descriptor = searchable->createSearchDescriptor();
        descriptor->setSearchString(find);
        descriptor->setPropertyValue("SearchRegularExpression", Any(true));
        // A wildcard search matches case and a plain one ignores it. The searcher below gets the
        // same choice through IGNORE_CASE; if the two differed, a match found here could fail
        // there and its groups would come out empty.
        descriptor->setPropertyValue("SearchCaseSensitive", Any(MatchWildcards));
        // The matches are collected before the first one is changed, so new text is not searched
        // again: replacing "a" by "aa" ends after one pass.
        auto found = searchable->findAll(descriptor);
        if (!found.is() || found->getCount() == 0)
            return false;
        // The same expression, for the groups of each match.
        auto searcher = css::util::TextSearch2::create(doc->core->office->context());
        css::util::SearchOptions2 options;
        options.AlgorithmType2 = css::util::SearchAlgorithms2::REGEXP;
        options.searchString = find;
        if (!MatchWildcards)
            options.transliterateFlags = css::i18n::TransliterationModules_IGNORE_CASE;
        searcher->setOptions2(options);
        // "&" alone stands for the match itself, so the search changes formatting at most. The
        // text is then not rewritten, which saves calls and keeps differing formats inside a
        // match.
        const bool same_text = replace == "&";
        MainText main(doc->body());
        bool any = false;
        const sal_Int32 count = found->getCount();
        for (sal_Int32 i = 0; i < count; ++i) {
            Reference<css::text::XTextRange> range(found->getByIndex(i), UNO_QUERY);
            if (!range.is() || !main.contains(range))
                continue;
            // Set before the replacement, so the result says whether the main text holds a match,
            // not whether something changed there.
            any = true;
            if (!same_text) {
                const OUString text = range->getString();
                const auto result = searcher->searchForward(text, 0, text.getLength());
                const OUString with = expand(replace, text, result);
                if (with != text)
                    range->setString(with);
            }
            // Comes after the text was replaced, so the formatting lands on the new text.
            if (!attributes.empty())
                set_props(range, attributes);
        }
        return any;
    });
}

// ---------------------------------------------------------------------------
// Selection

class SelectionImpl;

class ParagraphsImpl : public word::Paragraphs {
public:
    explicit ParagraphsImpl(SelectionImpl& s) : sel_(s) {}
    void LineSpacing(double points) override;

private:
    SelectionImpl& sel_;
};

// Holds no selection of its own: document and range live in Core and are read at each call, so a
// Font or Find kept by the caller acts on what is selected at that time. Some members capture this
// or refer to it, so the object has to stay in place.
class SelectionImpl : public word::Selection {
public:
    explicit SelectionImpl(std::shared_ptr<Core> core)
        : core_(std::move(core)), paragraphs_(*this), font_([this](const Props& p) {
              auto doc = selected();
              doc->call([&] { apply(*doc, core_->sel_range, p); });
          }),
          find_([this] { return selected(); }) {}

    word::Paragraphs& Paragraphs() override { return paragraphs_; }
    word::Font& Font() override { return font_; }
    void ClearFormatting() override
    {
        auto doc = selected();
        doc->call([&] { reset(*doc, core_->sel_range, true); });
    }
    word::Find& Find() override { return find_; }

    // The selected document; throws word::Error when nothing is selected.
    std::shared_ptr<DocImpl> selected()
    {
        // Checked with an empty path, as there may be no document to name yet. A document whose
        // last handle is gone counts as nothing selected, while one that was closed but is still
        // held gets a message of its own.
        core_->check({});
        auto doc = core_->sel_doc.lock();
        if (!core_->has_selection || !doc)
            throw word::Error({}, "nothing is selected");
        if (!doc->open)
            throw word::Error(doc->path, "the selected document is closed");
        return doc;
    }
    const Reference<css::text::XTextRange>& range() const { return core_->sel_range; }

private:
    std::shared_ptr<Core> core_;
    ParagraphsImpl paragraphs_;
    FontImpl font_;
    FindImpl find_;
};

void ParagraphsImpl::LineSpacing(double points)
{
    if (!(points > 0 && points < 1600))
        throw word::Error({}, "line spacing " + std::to_string(points) + " pt is out of range");
    auto doc = sel_.selected();
    css::style::LineSpacing spacing;
    // FIX makes the height an exact line height, not a minimum or a percentage.
    spacing.Mode = css::style::LineSpacingMode::FIX;
    spacing.Height = static_cast<sal_Int16>(points * 2540.0 / 72.0 + 0.5);
    doc->call([&] { apply(*doc, sel_.range(), {{"ParaLineSpacing", Any(spacing)}}); });
}

// ---------------------------------------------------------------------------
// Application

class DocumentsImpl : public word::Documents {
public:
    explicit DocumentsImpl(std::shared_ptr<Core> core) : core_(std::move(core)) {}
    std::shared_ptr<word::Document> Open(const fs::path& FileName) override;

private:
    std::shared_ptr<Core> core_;
};

std::shared_ptr<word::Document> DocumentsImpl::Open(const fs::path& FileName)
{
    core_->check(FileName);
    // The file is examined before the office is involved, so these cases get a clear message of
    // their own. fs::status follows symbolic links, so a link to a regular file passes.
    std::error_code ec;
    const fs::path path = fs::absolute(FileName, ec);
    const auto status = fs::status(path, ec);
    if (!fs::exists(status))
        throw word::Error(FileName, "no such file");
    // A FIFO or a device would never end the load.
    if (!fs::is_regular_file(status))
        throw word::Error(FileName, "not a regular file");
    if (fs::file_size(path, ec) == 0)
        throw word::Error(FileName, "the file is empty");
    const OUString url = file_url(path);
    // The handle keeps the name as the caller gave it, for error messages too, while the load uses
    // the absolute path. open stays false until the load has succeeded, so a failed one leaves the
    // destructor nothing to close.
    auto doc = std::make_shared<DocImpl>(core_, FileName);
    doc->open = false;
    guarded(*core_, FileName, [&] {
        const std::vector props{
            prop("Hidden", Any(true)),
            prop("MacroExecutionMode", Any(css::document::MacroExecMode::NEVER_EXECUTE)),
            prop("UpdateDocMode", Any(css::document::UpdateDocMode::NO_UPDATE)),
            prop("InteractionHandler", Any(core_->handler)),
        };
        auto component = core_->office->desktop()->loadComponentFromURL(url, "_blank", 0, seq(props));
        // A load that was given up can come back as null without an exception, for example after
        // AbortHandler has ended a password prompt.
        if (!component.is())
            throw word::Error(FileName, "the file could not be loaded (password-protected, damaged or not a document)");
        doc->component = component;
        // Only the filter of the media descriptor (a Word filter loads
        // nothing but a text document).
        Reference<css::frame::XModel3> model(component, UNO_QUERY);
        const OUString filter_arg("FilterName");
        if (model.is())
            for (const auto& arg : model->getArgs2(Sequence<OUString>(&filter_arg, 1)))
                if (arg.Name == filter_arg)
                    arg.Value >>= doc->filter;
        // Tested after the load because the office chooses the filter while loading; the ending of
        // the file name plays no part here.
        if (!word_filter(doc->filter)) {
            const std::string reason = "not a Word document (loaded as \"" + utf8(doc->filter) + "\")";
            doc->open = true;
            doc->close_component();
            throw word::Error(FileName, reason);
        }
        doc->open = true;
    });
    auto& docs = core_->docs;
    // Expired entries are dropped at each open, so the list does not grow with the number of
    // documents opened so far. The new one goes to the end, on which ActiveDocument() relies.
    docs.erase(std::remove_if(docs.begin(), docs.end(), [](const auto& w) { return w.expired(); }), docs.end());
    docs.push_back(doc);
    return doc;
}

class ApplicationImpl : public word::Application {
public:
    // core_ is declared before documents_ and selection_, so it exists when they copy it. The
    // office is put into Core after them, which works because their constructors do not use it.
    explicit ApplicationImpl(std::unique_ptr<Office> office)
        : core_(std::make_shared<Core>()), documents_(core_), selection_(core_)
    {
        core_->office = std::move(office);
        core_->handler = new AbortHandler;
    }
    ~ApplicationImpl() override
    {
        // Documents still open are closed without saving, then the office ends.
        if (core_->gone.empty() && core_->office->alive()) {
            for (auto& w : core_->docs)
                if (auto d = w.lock(); d && d->open)
                    try {
                        // Each document has its own try, so one that fails to close does not keep
                        // the others from being closed.
                        d->close_component();
                    } catch (...) {
                    }
            try {
                if (core_->scratch.is())
                    Reference<css::util::XCloseable>(core_->scratch, UNO_QUERY_THROW)->close(true);
            } catch (...) {
            }
        }
        // Done even when the office was already gone and nothing could be closed: handles still
        // held by callers then refuse calls, and their destructors have nothing left to do.
        for (auto& w : core_->docs)
            if (auto d = w.lock())
                d->open = false;
        // References into the office are dropped before the office object itself, as releasing
        // them may need its connection. ended is set before the reset, so check() in a surviving
        // handle stops before it reaches the null pointer.
        core_->clipboard = {};
        core_->sel_range.clear();
        core_->scratch.clear();
        core_->handler.clear();
        core_->ended = true;
        core_->office.reset();
    }

    // The office is always hidden and never prompts.
    void Visible(bool) override { core_->check({}); }
    void DisplayAlerts(int) override { core_->check({}); }
    word::Documents& Documents() override { return documents_; }
    std::shared_ptr<word::Document> ActiveDocument() override
    {
        core_->check({});
        // Goes backwards, so the document opened last that is still open wins. With A, B and C
        // opened in turn and C closed, B is returned; Select() has no influence on this.
        for (auto it = core_->docs.rbegin(); it != core_->docs.rend(); ++it)
            if (auto d = it->lock(); d && d->open)
                return d;
        throw word::Error({}, "no document is open");
    }
    word::Selection& Selection() override { return selection_; }
    // Read once when the office answered; no call reaches the office.
    std::string Version() override { return core_->office ? core_->office->version() : std::string(); }

    Office& office() { return *core_->office; }

private:
    std::shared_ptr<Core> core_;
    DocumentsImpl documents_;
    SelectionImpl selection_;
};

std::unique_ptr<word::Application> start_application(EngineInfo* info)
{
    auto office = Office::start();
    // info may be null. It is filled before the office is moved into the Application, as the local
    // pointer is null after that.
    if (info) {
        info->pid = office->pid();
        info->profile = office->profile();
        info->start_seconds = office->start_seconds();
        info->launches = office->launches();
        info->profile_replaced = office->profile_replaced();
    }
    return std::make_unique<ApplicationImpl>(std::move(office));
}

} // namespace quno

namespace word {

std::unique_ptr<Application> create_application()
{
    return quno::start_application(nullptr);
}

} // namespace word
