// Test support: reading what a document engine wrote, without the engine.
//
// - Docx: a .docx opened as the zip it is, its parts parsed with pugixml, the
//   header and footer parts found through word/_rels/document.xml.rels.
// - xpath: the value at an XPath in a parsed part, one line per checked property.
// - pdf_text: the text of a PDF, through poppler's pdftotext.
// - TempDir: a fresh directory, removed with its content at the end of scope.
// - file_bytes: a file's bytes, for byte-identity checks.
// Every helper throws std::runtime_error when the file is not what it should be.
#pragma once

#include <pugixml.hpp>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

using Path = std::filesystem::path;

// The folder of the fixtures (tests/data).
Path data_dir();

// The .docx files directly in a folder, sorted; none when it cannot be read.
std::vector<Path> docx_files(const Path& folder);

class Docx {
public:
    // Reads the whole package; throws if the file is not a zip.
    explicit Docx(const Path& file);

    bool has_part(const std::string& name) const;
    // The names of every part of the package, sorted.
    std::vector<std::string> part_names() const;
    // The raw bytes of a part such as "word/document.xml"; throws if missing.
    const std::string& raw(const std::string& name) const;
    // A part parsed as XML; throws if missing or not XML.
    pugi::xml_document xml(const std::string& name) const;

    // The main document part, word/settings.xml (may be absent: empty document).
    pugi::xml_document document() const { return xml("word/document.xml"); }
    pugi::xml_document settings() const;

    // The header or footer parts the document refers to, in the order of the
    // w:headerReference / w:footerReference elements: one entry per reference,
    // with its w:type ("default", "first", "even") and section index (from 0).
    struct Story {
        int section;
        std::string type;
        std::string part; // e.g. "word/header1.xml"
        std::string text; // all w:t texts of the part
    };
    std::vector<Story> headers() const;
    std::vector<Story> footers() const;

    // A link's target as it reads from the document's folder: a file:// URL
    // as the path to it from there (lexically), anything else as written.
    std::string link(const std::string& target) const;

    // All w:t texts of a node, paragraphs separated by "\n".
    static std::string text(const pugi::xml_node& node);
    // The body's paragraphs (w:p directly or in tables), in order.
    std::vector<pugi::xml_node> paragraphs(const pugi::xml_document& document) const;

private:
    std::vector<Story> stories(const char* reference) const;
    std::map<std::string, std::string> parts_;
    Path folder_;
};

// The first element named `name` anywhere below node (empty node if none).
pugi::xml_node find_first(const pugi::xml_node& node, const char* name);
// Every element named `name` below node.
std::vector<pugi::xml_node> find_all(const pugi::xml_node& node, const char* name);

// The value at an XPath below a node, through pugixml's select_node; names
// keep their prefix ("w:pPr/w:jc/@w:val", "(//w:pgSz)[1]/@w:w"). An
// attribute gives its value, an element its text; nothing there (or an empty
// node) gives "". A malformed XPath throws pugi::xpath_exception.
std::string xpath(const pugi::xml_node& node, const char* path);
// Whether an XPath below a node selects anything.
bool xpath_exists(const pugi::xml_node& node, const char* path);

// Whether an on/off property such as w:b or w:i is on in a w:rPr: absent is
// off; present without w:val, or with "true", "1" or "on", is on.
bool toggle_on(const pugi::xml_node& properties, const char* name);

// pdftotext's text of a PDF (UTF-8); throws if pdftotext fails.
std::string pdf_text(const Path& pdf);

// The fonts a PDF uses, as pdffonts names them, without the prefix of a
// subset ("ABCDEF+"); throws if pdffonts fails.
std::vector<std::string> pdf_fonts(const Path& pdf);

// The bytes of a file; throws if it cannot be read.
std::string file_bytes(const Path& file);

// Writes a zip (a .docx) of these parts, each name with its bytes, deflated;
// throws if it cannot.
void write_zip(const Path& file, const std::vector<std::pair<std::string, std::string>>& parts);

// What tells two files the engine wrote apart, or "" when they are the same
// output: PDFs object by object, streams inflated, apart from the export time
// and the embedded fonts' UniqueID (a counter of the office process); .docx
// packages part by part, apart from docProps/ (dates, editing time).
std::string pdf_difference(const Path& a, const Path& b);
std::string docx_difference(const Path& a, const Path& b);

// A new directory under the system's temporary folder, removed on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const Path& path() const { return path_; }
    Path operator/(const std::string& name) const { return path_ / name; }
    // Copies a file into the directory (under its own name or `name`).
    Path copy(const Path& file, const std::string& name = {}) const;

private:
    Path path_;
};

} // namespace testsupport
