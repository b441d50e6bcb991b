/*
 * Saves a document as the PDF beside it; the touches and the save both derive that name from the
 * converted path, so journaled() is told of the very file SaveAs writes.
 */
#include "app/state.h"
#include "docops/jobs.h"
#include "docops/progress.h"

namespace docops {

Touches doc2pdf_touches(const Path& path) { return {std::nullopt, pdf_path(convert_path(path))}; }

void doc2pdf(const Path& path)
{
    journaled(doc2pdf_touches(path), [&] {
        const Path normalised = convert_path(path);
        auto doc = app::w->Documents().Open(normalised);
        doc->SaveAs(pdf_path(normalised), word::wdFormatPDF);
        doc->Close();
    });
}

void doc2pdf_dir(const Path& folder) { run_folder(folder, doc2pdf); }

} // namespace docops
