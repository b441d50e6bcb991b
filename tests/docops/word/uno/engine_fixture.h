// What the engine tests of uno_engine_test share: the binary's office
// (engine_env.h), the fixtures, and the readings of a saved .docx that the
// checks use. What the engine wrote is read without the engine: the .docx XML
// with libzip and pugixml, PDFs with pdftotext.
#pragma once

#include "engine_env.h"
#include "support/support.h"

#include <pugixml.hpp>

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <thread>

namespace enginetest {

using testsupport::data_dir;
using testsupport::Docx;
using testsupport::file_bytes;
using testsupport::find_all;
using testsupport::find_first;
using testsupport::TempDir;
using testsupport::xpath;
using testsupport::xpath_exists;
namespace fs = std::filesystem;

// The Application of the binary (app::w).
word::Application& w();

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
void expect_runs(const pugi::xml_document& doc, std::span<const XmlRow> rows);
// Checks rows against the w:p of body paragraphs (paragraph_with).
void expect_paragraphs(const Docx& docx, const pugi::xml_document& doc, std::span<const XmlRow> rows);

// The profile the next Application of this binary takes: the first slot
// under the test home whose lock nobody holds (the engine's own rule).
fs::path next_profile();

// The most soffice.bin processes of this binary that ran at once while it
// lived, sampled every few milliseconds on a thread of its own.
class OfficeCounter {
public:
    OfficeCounter();
    ~OfficeCounter();
    OfficeCounter(const OfficeCounter&) = delete;
    OfficeCounter& operator=(const OfficeCounter&) = delete;
    // Stops sampling and gives the most seen.
    std::size_t most();

private:
    std::atomic<bool> running_{true};
    std::atomic<std::size_t> most_{0};
    std::thread thread_;
};

// Runs `run` with app::w behind a stand-in that calls `opened` with each
// document's path as soon as the engine has opened it.
void with_opened(const std::function<void(const fs::path&)>& opened, const std::function<void()>& run);

// Runs `run` under the failure rule (app::guarded) with the binary's office
// killed (SIGKILL) as soon as the nth document of the run is open, so that
// the run's next call on that document meets a dead office.
bool run_killed_at(int nth, void (*run)());

} // namespace enginetest
