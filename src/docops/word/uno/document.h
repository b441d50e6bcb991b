// A document of the engine: its identity (the path it was opened by, the file
// it was loaded from, the office it is loaded into), its life (open, set
// aside, touched, closed), the two kinds of call it takes, and the members of
// word::Document. What a subject learns of it is the subject's own, in a
// member declared in its header.
#pragma once

#include "docops/word/uno/core.h"
#include "docops/word/uno/find.h"
#include "docops/word/uno/formatting.h"
#include "docops/word/uno/headers.h"
#include "docops/word/uno/page_setup.h"
#include "docops/word/word.h"

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/style/XStyleFamiliesSupplier.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/text/XTextDocument.hpp>
#include <com/sun/star/util/XModifiable.hpp>

#include <memory>

namespace word::uno {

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
    // What the subjects learn of it.
    FormattingState formatting; // formatting.h
    SearchState search;         // find.h
    SectionsState sections;     // headers.h
    PageSetupState pages;       // page_setup.h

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

} // namespace word::uno
