#include "app/state.h"
#include "docops/jobs.h"
#include "docops/progress.h"

namespace docops {

void doc2pdf(const Path& path)
{
    const Path normalised = convert_path(path);
    auto doc = app::w->Documents().Open(normalised);
    doc->SaveAs(pdf_path(normalised), word::wdFormatPDF);
    doc->Close();
}

void doc2pdf_dir(const Path& folder) { run_folder(folder, doc2pdf); }

} // namespace docops
