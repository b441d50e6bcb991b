#include "app/state.h"
#include "docops/jobs.h"
#include "docops/progress.h"

#include <charconv>
#include <stdexcept>

namespace docops {

double points(const std::string& point_text)
{
    double value = 0;
    const char* first = point_text.data();
    const char* last = first + point_text.size();
    const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::fixed);
    if (ec != std::errc() || end != last || point_text.empty())
        throw std::invalid_argument("not a point size: \"" + point_text + "\"");
    return value;
}

void replace_doc(word::Application& w, const std::string& find_text, const std::string& replacement)
{
    auto& find = w.Selection().Find();
    find.ClearFormatting();
    find.Replacement().ClearFormatting();
    find.Execute(find_text, false, false, true, false, false, true, word::wdFindContinue, true, replacement,
                 word::wdReplaceAll);
}

void replace_en(word::Application& w)
{
    auto& find = w.Selection().Find();
    find.ClearFormatting();
    find.Replacement().Font().Name(app::font3);
    find.Replacement().Font().Italic(true);
    find.Execute("^$", false, false, false, false, false, true, word::wdFindContinue, true, "^&", word::wdReplaceAll);
}

namespace {

void format_one(const Path& path)
{
    word::Application& w = *app::w;
    const Path normalised = convert_path(path);

    auto doc = w.Documents().Open(normalised);
    doc->PageSetup().PaperSize(word::wdPaperA4);
    doc->PageSetup().Orientation(word::wdOrientPortrait);

    w.ActiveDocument()->Select();
    auto& selection = w.Selection();
    selection.Paragraphs().LineSpacing(18);
    selection.Font().Bold(app::bl);
    selection.Font().Italic(app::It);
    selection.Font().Name(app::font1);
    selection.Font().Name(app::font3);
    selection.Font().Size(points(app::size1));

    // Full stops become "。", but a decimal point between two digits stays:
    // Word's wildcards have no look-around, so a stop is replaced where no
    // digit precedes it and then where none follows. A match uses up the
    // character before its stop, so in a run of stops ("目录......5") the
    // first pass replaces every other one: it runs twice.
    replace_doc(w, "([!0-9]).", "\\1。");
    replace_doc(w, "([!0-9]).", "\\1。");
    replace_doc(w, ".([!0-9])", "。\\1");

    doc->Paragraphs(1)->Range()->Select();
    w.Selection().ClearFormatting();
    auto title = doc->Paragraphs(1)->Range();
    title->ParagraphFormat().Reset();
    title->Font().Name(app::font2);
    title->Font().Size(points(app::size2));
    title->ParagraphFormat().Alignment(word::wdAlignParagraphCenter);

    replace_en(w);

    if (app::w2pdf)
        doc->SaveAs(pdf_path(normalised), word::wdFormatPDF);
    doc->Close();
}

} // namespace

Touches formate_touches(const Path& path)
{
    const Path normalised = convert_path(path);
    Touches touches{normalised, std::nullopt};
    if (app::w2pdf)
        touches.pdf = pdf_path(normalised);
    return touches;
}

void formate_doc(const Path& path)
{
    journaled(formate_touches(path), [&] { format_one(path); });
}

void formate_dir(const Path& folder) { run_folder(folder, formate_doc); }

} // namespace docops
