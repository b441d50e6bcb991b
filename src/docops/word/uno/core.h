// The engine interface over LibreOffice Writer, in files named after their
// subjects. Word's semantics where Writer differs are decided there;
// docops/word/word.h says what callers rely on. This header, private to this
// folder, holds what the files share: the engine state (the office, the
// clipboard, the selection), the document implementation, the call wrapper
// that turns UNO exceptions into word::Error, and the formatting handles.
#pragma once

#include "docops/word/uno/engine.h"
#include "docops/word/uno/find.h"
#include "docops/word/uno/formatting.h"
#include "docops/word/uno/headers.h"
#include "docops/word/uno/loading.h"
#include "docops/word/uno/output.h"
#include "docops/word/uno/page_setup.h"
#include "docops/word/uno/renewal.h"
#include "docops/word/uno/selection.h"
#include "docops/word/uno/story_copy.h"
#include "docops/word/uno/office/bounds.h"
#include "docops/word/uno/office/office.h"
#include "docops/word/uno/props.h"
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

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace word::uno {

// ---------------------------------------------------------------------------
// Engine state shared by the Application and every handle.

struct DocImpl;

struct Core {
    // The office that serves calls; null once it was lost, until the next call
    // that needs the engine starts a fresh one (serve).
    std::unique_ptr<Office> office;
    // Offices started so far, the first being 1: a document belongs to the
    // office it was loaded into.
    int generation = 0;
    // Why the office of a generation can serve no more (empty while it can).
    std::vector<std::string> losses{""};
    bool ended = false;
    // What renewal keeps (renewal.h).
    Renewals renewal;
    std::vector<std::weak_ptr<DocImpl>> docs;
    Clipboard clipboard;
    // What the Selection holds (selection.h).
    SelectionState selection;
    // What opening keeps (loading.h).
    Opening opening;
    // What writing keeps (output.h).
    Staging staging;

    // Throws word::Error once the engine has been shut down.
    void check(const fs::path& path)
    {
        if (ended)
            throw word::Error(path, "the engine has been shut down");
    }
    // Whether the office of `gen` still serves; notes an office found dead.
    bool serves(int gen);
    // Throws word::Error (with the true reason) unless the office of `gen` serves.
    void check(const fs::path& path, int gen);
    // Why the office of `gen` serves no more.
    const std::string& loss(int gen) const { return losses.at(static_cast<std::size_t>(gen)); }
    // After an engine call failed: whether the office has gone (its process
    // ended or its connection broke); a gone office is ended and noted lost.
    bool lost_after_failure(const std::string& reason);
};

// Runs one engine call in the office of `generation`: any UNO exception
// becomes word::Error with the document path and the engine's reason (or why
// the office has gone).
template <class F>
auto engine_call(Core& core, const fs::path& path, int generation, F&& f) -> decltype(f())
{
    core.check(path, generation);
    try {
        Office::Call call(*core.office);
        return f();
    } catch (const css::uno::Exception& e) {
        const Any caught = cppu::getCaughtException();
        std::string reason = utf8(caught.getValueTypeName());
        if (!e.Message.isEmpty())
            reason += ": " + utf8(e.Message);
        if (core.lost_after_failure(reason))
            throw word::Error(path, core.loss(generation));
        throw word::Error(path, reason);
    }
}

// ---------------------------------------------------------------------------
// Documents

struct DocImpl : word::Document, std::enable_shared_from_this<DocImpl> {
    std::shared_ptr<Core> core;
    fs::path path;
    LoadedFile file; // loading.h
    Reference<css::lang::XComponent> component;
    Reference<css::text::XTextDocument> text_doc; // queried when first needed
    bool open = true;
    int generation = 0; // the office it is loaded into
    SetAside aside;     // renewal.h
    // Whether any call but SaveAs and Close reached the document: one that
    // none did is unchanged since it was opened, whatever the office's
    // modified flag says, and needs no question about it (nor a write).
    bool touched = false;
    // What the sections keep of it (headers.h).
    SectionsState sections;
    // What formatting keeps of it (formatting.h).
    FormattingState formatting;
    // What the searches keep of it (find.h).
    SearchState search;
    // What the page setup keeps of it (page_setup.h).
    PageSetupState pages;

    DocImpl(std::shared_ptr<Core> c, fs::path p);
    ~DocImpl() override;

    // A call that may change the document.
    template <class F>
    auto call(F&& f) -> decltype(f())
    {
        ready();
        touched = true;
        return engine_call(*core, path, generation, [&]() -> decltype(f()) {
            search.run_restore();
            return f();
        });
    }
    // A call that leaves the document as it is (export, close); the view is
    // brought up to date first.
    template <class F>
    auto call_unchanged(F&& f) -> decltype(f())
    {
        ready();
        return engine_call(*core, path, generation, [&]() -> decltype(f()) {
            search.run_restore();
            unlock_view(*this);
            return f();
        });
    }
    // Throws word::Error unless the document can take a call; loads a
    // document set aside again first.
    void ready()
    {
        if (!open)
            throw word::Error(path, "the document is closed");
        if (!aside.unusable.empty())
            throw word::Error(path, aside.unusable);
        if (aside.parked)
            reload(*this);
    }
    // Closes the handle of a document set aside (it is in no office and
    // unchanged); false when the document is not set aside.
    bool close_set_aside()
    {
        if (!open || !aside.parked)
            return false;
        aside.parked = false;
        open = false;
        return true;
    }
    // Whether it is loaded into the office that serves now.
    bool in_serving_office() { return open && !aside.parked && core && core->serves(generation); }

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
    bool modified() { return Reference<css::util::XModifiable>(component, UNO_QUERY_THROW)->isModified(); }
    void close_component();

    word::PageSetup& PageSetup() override;
    void Select() override;
    std::shared_ptr<word::Paragraph> Paragraphs(int n) override;
    word::Sections& Sections() override;
    void SaveAs(const fs::path& target, int FileFormat) override;
    void Close() override;
    bool IsOpen() override;
};

// The handles each file makes for the others.

} // namespace word::uno
