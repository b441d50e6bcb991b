// The engine interface over LibreOffice Writer, in files named after their
// subjects. Word's semantics where Writer differs are decided there;
// docops/word/word.h says what callers rely on. This header, private to this
// folder, holds what the files share: the engine state (the office, the
// clipboard, the selection), the document implementation, the call wrapper
// that turns UNO exceptions into word::Error, and the formatting handles.
#pragma once

#include "docops/word/uno/office.h"
#include "docops/word/uno/utf8.h"
#include "docops/word/word.h"

#include <com/sun/star/awt/FontSlant.hpp>
#include <com/sun/star/awt/FontWeight.hpp>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/datatransfer/XTransferable.hpp>
#include <com/sun/star/document/XUndoManager.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/style/ParagraphAdjust.hpp>
#include <com/sun/star/style/XStyleFamiliesSupplier.hpp>
#include <com/sun/star/task/XInteractionHandler.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/text/XTextDocument.hpp>
#include <com/sun/star/text/XTextRange.hpp>
#include <com/sun/star/text/XTextTable.hpp>
#include <com/sun/star/util/XModifiable.hpp>
#include <cppuhelper/exc_hlp.hxx>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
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

css::beans::PropertyValue prop(const char* name, const Any& value);

template <class T>
Sequence<T> seq(const std::vector<T>& v)
{
    return Sequence<T>(v.data(), static_cast<sal_Int32>(v.size()));
}

OUString file_url(const fs::path& path);

// Word filters the engine writes back in the same format. Word 6/95 documents
// load (and export to PDF) but cannot be written back.
bool writable_word_filter(const OUString& f);
bool word_filter(const OUString& f);

using Props = std::vector<std::pair<OUString, Any>>;

void set_props(const Reference<css::uno::XInterface>& target, const Props& props);

// A boolean property of an object; the fallback when its value is void.
bool get_bool(const Reference<css::beans::XPropertySet>& p, const char* name, bool fallback);

// ---------------------------------------------------------------------------
// Engine state shared by the Application and every handle.

struct DocImpl;

struct Clipboard {
    std::weak_ptr<DocImpl> doc;
    bool empty = false;                       // a story the section does not show
    Reference<css::text::XText> story;        // a header or footer text
    Reference<css::datatransfer::XTransferable> transferable; // a body range
    bool holds = false;
};

struct Core {
    std::unique_ptr<Office> office;
    bool ended = false;
    std::string gone;
    Reference<css::task::XInteractionHandler> handler;
    std::vector<std::weak_ptr<DocImpl>> docs;
    Clipboard clipboard;
    // The Selection: a document and a range of it (none: its whole main text).
    std::weak_ptr<DocImpl> sel_doc;
    Reference<css::text::XTextRange> sel_range;
    bool has_selection = false;
    // A hidden scratch document that keeps header texts during a search.
    Reference<css::lang::XComponent> scratch;
    int scratch_slots = 0;

    // Throws word::Error when the office can no longer serve calls.
    void check(const fs::path& path)
    {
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

// Runs one engine call: any UNO exception becomes word::Error with the
// document path and the engine's reason.
template <class F>
auto engine_call(Core& core, const fs::path& path, F&& f) -> decltype(f())
{
    core.check(path);
    try {
        return f();
    } catch (const css::uno::Exception& e) {
        const Any caught = cppu::getCaughtException();
        std::string reason = utf8(caught.getValueTypeName());
        if (!e.Message.isEmpty())
            reason += ": " + utf8(e.Message);
        if (!core.office->alive())
            core.gone = "the office process has gone away (" + reason + ")";
        throw word::Error(path, core.gone.empty() ? reason : core.gone);
    }
}

// ---------------------------------------------------------------------------
// Documents

struct SectionInfo {
    OUString style;       // the page style the section starts with
    OUString follow;      // its follow style when that differs (a distinct first page)
};

// Where formatting lands: a range, or the whole main text (body paragraphs
// and tables wherever they stand) when the range is null.
struct Targets {
    std::vector<Reference<css::uno::XInterface>> cursors;
    std::vector<Reference<css::uno::XInterface>> tables; // cursors over the whole of each table a body cursor cannot reach
    std::vector<Reference<css::uno::XInterface>> cells;  // their cells' text, each whole
    // Text cursors over all of it (for what a table's cursor cannot do).
    std::vector<Reference<css::uno::XInterface>> texts() const
    {
        auto out = cursors;
        out.insert(out.end(), cells.begin(), cells.end());
        return out;
    }
};
// What the passes over a document's main text keep of it (replace.cpp), and
// what the page setup knows of its page styles (page_setup.cpp).
struct MainSearch;
struct PageStyles;

struct DocImpl : word::Document, std::enable_shared_from_this<DocImpl> {
    std::shared_ptr<Core> core;
    fs::path path;
    OUString filter;
    Reference<css::lang::XComponent> component;
    Reference<css::text::XTextDocument> text_doc; // queried when first needed
    bool open = true;
    // Whether any call but SaveAs and Close reached the document: one that
    // none did is unchanged since it was opened, whatever the office's
    // modified flag says, and needs no question about it (nor a write).
    bool touched = false;
    std::vector<SectionInfo> sections;
    bool sections_read = false;
    // Whether the view's updates (and undo) are held while the document is
    // formatted (lock_view; formatting.cpp).
    bool view_locked = false;
    Reference<css::document::XUndoManager> undo;
    // What formatting learns of the document while it holds the view, let go
    // when the view is given back: the whole main text (main_text();
    // formatting.cpp), what its searches keep, its page styles.
    std::optional<Targets> main_targets;
    std::shared_ptr<MainSearch> main_search;
    std::shared_ptr<PageStyles> page_styles_known;
    std::unique_ptr<word::PageSetup> page_setup;
    std::unique_ptr<word::Sections> sections_impl;

    DocImpl(std::shared_ptr<Core> c, fs::path p);
    ~DocImpl() override;

    // A call that may change the document.
    template <class F>
    auto call(F&& f) -> decltype(f())
    {
        if (!open)
            throw word::Error(path, "the document is closed");
        touched = true;
        return engine_call(*core, path, [&]() -> decltype(f()) {
            run_restore();
            return f();
        });
    }
    // A call that leaves the document as it is (export, close); the view is
    // brought up to date first.
    template <class F>
    auto call_unchanged(F&& f) -> decltype(f())
    {
        if (!open)
            throw word::Error(path, "the document is closed");
        return engine_call(*core, path, [&]() -> decltype(f()) {
            run_restore();
            unlock_view();
            return f();
        });
    }
    // What formatting changed for its own purpose and undoes before the next
    // call reaches the document (the mark of the searches; replace.cpp),
    // unless the next call is one that takes it over.
    std::function<void()> restore;
    void run_restore()
    {
        if (restore) {
            auto r = std::move(restore);
            restore = nullptr;
            r();
        }
    }
    // Formatting holds the view's updates and the undo record until the
    // document is exported or closed: its layout is then made once, not
    // after every change.
    void lock_view();
    void unlock_view();
    // Where formatting of the whole main text lands (body paragraphs and
    // tables wherever they stand), found once: as with Word's selection of
    // everything, text added later after its end is no part of it.
    const Targets& main_text();

    Reference<css::text::XText> body()
    {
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

// The handles each file makes for the others.
std::unique_ptr<word::PageSetup> make_page_setup(DocImpl& doc);                       // page_setup.cpp
std::unique_ptr<word::Sections> make_sections(DocImpl& doc);                          // headers.cpp
std::unique_ptr<word::Find> make_find(std::function<std::shared_ptr<DocImpl>()> doc); // replace.cpp
std::unique_ptr<word::Selection> make_selection(std::shared_ptr<Core> core);          // selection.cpp

// A header or footer story of a section.
struct Story {
    Reference<css::text::XText> text; // null: the section does not show it
};
// A range over a header or footer story, resolved at each call (switch_on:
// make the story shown for writing, where the position allows it); ranges.cpp.
std::shared_ptr<word::Range> story_range(std::shared_ptr<DocImpl> doc, std::function<Story(bool switch_on)> story);

// ---------------------------------------------------------------------------
// Character and paragraph formatting

// The faces a font name sets: the Western one, and the East Asian one too for
// a face whose name holds CJK characters.
Props font_name_props(const std::string& face);

// to_reset: targets that can also reset properties (text cursors).
Targets format_targets(DocImpl& doc, const Reference<css::text::XTextRange>& range, bool to_reset);

// Formats a range, or the whole main text when the range is null.
void apply(DocImpl& doc, const Reference<css::text::XTextRange>& range, const Props& props);
void apply(DocImpl& doc, const Targets& targets, const Props& props);
// Removes the direct paragraph formatting of a range, or of the whole main
// text when null.
void reset(DocImpl& doc, const Reference<css::text::XTextRange>& range);
// Word's ClearFormatting: the default paragraph style and no direct
// character or paragraph formatting; hyperlinks, the paragraph's own list
// numbering and breaks stay.
void clear_formatting(DocImpl& doc, const Targets& targets);

// A Font that hands its properties to a sink: a range, the selection, or the
// replacement formatting of a search.
class FontImpl : public word::Font {
public:
    using Sink = std::function<void(const Props&)>;
    explicit FontImpl(Sink sink) : sink_(std::move(sink)) {}
    void Name(const std::string& face) override { sink_(font_name_props(face)); }
    void Size(double points) override
    {
        const Any h(static_cast<float>(points));
        sink_({{"CharHeight", h}, {"CharHeightAsian", h}, {"CharHeightComplex", h}});
    }
    void Bold(bool on) override
    {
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

class ParagraphFormatImpl : public word::ParagraphFormat {
public:
    ParagraphFormatImpl(std::shared_ptr<DocImpl> doc, Reference<css::text::XTextRange> range)
        : doc_(std::move(doc)), range_(std::move(range)) {}
    void Reset() override
    {
        doc_->call([&] { reset(*doc_, range_); });
    }
    void Alignment(int value) override
    {
        css::style::ParagraphAdjust adjust;
        switch (value) {
        case 0: adjust = css::style::ParagraphAdjust_LEFT; break;
        case 1: adjust = css::style::ParagraphAdjust_CENTER; break;
        case 2: adjust = css::style::ParagraphAdjust_RIGHT; break;
        case 3: adjust = css::style::ParagraphAdjust_BLOCK; break;
        default: throw word::Error(doc_->path, "alignment " + std::to_string(value) + " is not supported");
        }
        doc_->call([&] { apply(*doc_, range_, {{"ParaAdjust", Any(static_cast<sal_Int16>(adjust))}}); });
    }

private:
    std::shared_ptr<DocImpl> doc_;
    Reference<css::text::XTextRange> range_;
};

} // namespace quno
