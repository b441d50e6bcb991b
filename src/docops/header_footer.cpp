/*
 * Copies the headers and footers of the open template into a document, section by section, and
 * closes the document. paste wraps this in the run journal, and HF runs paste over a folder. The
 * template in app::doc_moban must stay open throughout, since the work on each document reads from
 * it.
 */
#include "app/state.h"
#include "docops/information.h"
#include "docops/jobs.h"
#include "docops/progress.h"

namespace docops {

namespace {

void paste_one(const Path& path)
{
    if (!app::doc_moban)
        throw word::Error(path, "no template is open");
    word::Document& moban = *app::doc_moban;
    auto target = app::w->Documents().Open(path);
    target->PageSetup().OddAndEvenPagesHeaderFooter(moban.PageSetup().OddAndEvenPagesHeaderFooter());

    const int sections = moban.Sections().Count();
    if (sections != target->Sections().Count()) {
        information("节数不同，copy将不会进行");
    } else {
        for (int s = 0; s < sections; ++s) {
            auto from = moban.Sections().Item(s);
            auto to = target->Sections().Item(s);
            const int positions = from->Headers().Count();
            for (int h = 0; h < positions; ++h) {
                // The contents travel by Copy and Paste, so each Copy needs its Paste before the
                // next one.
                from->Headers().Item(h)->Range()->Copy();
                to->Headers().Item(h)->Range()->Paste();
                from->Footers().Item(h)->Range()->Copy();
                to->Footers().Item(h)->Range()->Paste();
            }
        }
    }
    target->Close();
}

} // namespace

Touches paste_touches(const Path& path) { return {path, std::nullopt}; }

void paste(const Path& path)
{
    journaled(paste_touches(path), [&] { paste_one(path); });
}

void HF(const Path& folder)
{
    run_folder(folder, paste);
    // Closed only after the whole run, as every paste needs it.
    app::doc_moban->Close();
    app::doc_moban.reset();
}

} // namespace docops
