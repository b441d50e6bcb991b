// The three jobs, each a per-document operation and its folder run, working
// through the engine in app::w with the options of the program state. None of
// them catches an engine failure: a word::Error passes up to the run that
// called it. The folder runs go through run_folder (docops/progress.h): the
// observer installed there sees each document and may stop the run between
// two of them (docops::Stopped). With a run journal installed
// (docops/journal.h), each per-document operation keeps the files it may
// replace before it begins, and does nothing when they cannot be kept
// (docops::JournalError).
#pragma once

#include "docops/journal.h"
#include "docops/paths.h"
#include "docops/word/word.h"

#include <string>

namespace docops {

// PDF export: writes the PDF beside one document; the document is not changed.
void doc2pdf(const Path& path);
void doc2pdf_dir(const Path& folder);

// Formatting: the house style applied to one document, then closed (its
// changes written); a PDF beside it when app::w2pdf is on.
void formate_doc(const Path& path);
void formate_dir(const Path& folder);
// Replace-all of find_text by replacement over the selection, text only.
void replace_doc(word::Application& w, const std::string& find_text, const std::string& replacement);
// Every Latin letter in the English font (app::font3) and in italics.
void replace_en(word::Application& w);

// Header and footer transfer from the template app::doc_moban, which must be open.
void paste(const Path& path);
// Transfers into every document of the tree, then closes the template.
void HF(const Path& folder);

// The files each job's work on one document may replace: what the run
// journal keeps first.
Touches doc2pdf_touches(const Path& path); // its PDF
Touches formate_touches(const Path& path); // the document; its PDF when app::w2pdf is on
Touches paste_touches(const Path& path);   // the document

// A point text ("10.5") as a number, whatever the process locale.
// Throws std::invalid_argument for a text that is no decimal numeral.
double points(const std::string& point_text);

} // namespace docops
