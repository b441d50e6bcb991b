// What the engine tests of uno_engine_test share: the binary's office
// (engine_env.h), the fixtures, and the readings of a saved .docx that the
// checks use. What the engine wrote is read without the engine: the .docx XML
// with libzip and pugixml, PDFs with pdftotext.
#pragma once

#include "engine_env.h"
#include "support/support.h"

#include <pugixml.hpp>

#include <filesystem>
#include <initializer_list>
#include <string>

namespace enginetest {

using testsupport::Docx;
using testsupport::TempDir;
using testsupport::data_dir;
using testsupport::file_bytes;
using testsupport::find_all;
using testsupport::find_first;
using testsupport::xpath;
using testsupport::xpath_exists;
namespace fs = std::filesystem;

// The Application of the binary (app::w).
word::Application& w();

// The value of an attribute of a node ("" when absent).
std::string attr(const pugi::xml_node& n, const char* name);

// The w:rPr of the first run whose text contains `text` in a part.
pugi::xml_node run_props(const pugi::xml_document& doc, const std::string& text);
// The paragraph of the body whose text contains `text`.
pugi::xml_node paragraph_with(const Docx& docx, const pugi::xml_document& doc, const std::string& text);
// The text of a saved document's body.
std::string body_text(const fs::path& docx);

// The first run (w:r) of a part whose text contains `text`.
pugi::xml_node run_with(const pugi::xml_document& doc, const std::string& text);
// A run property as the reader gets it: the run's own, else its paragraph
// style's (through w:basedOn), else the document defaults'. `property` is an
// XPath below a w:rPr ("w:rFonts/@w:ascii", "w:sz/@w:val").
std::string effective(const Docx& docx, const pugi::xml_node& run, const char* property);
// The same for an on/off property such as "w:b" or "w:i".
bool effective_on(const Docx& docx, const pugi::xml_node& run, const char* property);

// One checked property of saved XML: in the run (or paragraph) whose text
// contains `where`, the value at the XPath `property` is `expected`.
struct XmlRow {
    const char* where;
    const char* property;
    const char* expected;
};
// Checks rows against the w:rPr of runs (run_props).
void expect_runs(const pugi::xml_document& doc, std::initializer_list<XmlRow> rows);
// Checks rows against the w:p of body paragraphs (paragraph_with).
void expect_paragraphs(const Docx& docx, const pugi::xml_document& doc, std::initializer_list<XmlRow> rows);

// The profile the next Application of this binary takes: the first slot
// under the test home whose lock nobody holds (the engine's own rule).
fs::path next_profile();

} // namespace enginetest
