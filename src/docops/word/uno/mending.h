// What the engine mends in the files the office writes of a document, before
// they take its place (output.h). A .docx package: two faults of the office's
// Word 2007 XML writer, seen in every saved document they touch.
//
// - Run properties written twice: a paragraph mark's italics (w:pPr/w:rPr)
//   come out as two w:i when the text's Western and East Asian slant are both
//   set, as formatting a whole paragraph sets them. The schema allows each
//   element of w:rPr and w:pPr once; Word reports such a part as damaged.
//   The first of each is kept.
// - Links by relative address: the office writes them relative to the file
//   it writes, which is in its staging folder, not beside the document. They
//   are written again relative to the document's own folder, as the office
//   writes them when it saves a document in place: the targets of external
//   relationships and of HYPERLINK fields.
//
// A binary .doc cannot be mended so: its links to files are written as
// absolute addresses (AbsoluteLinks), which keep their meaning wherever the
// office writes the file. (Told where the document is, the office writes a
// .doc's hyperlink data relative to it, but the field codes still relative
// to the file it writes.)
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace word::uno {

struct Core;

// Whether a filter (its name, UTF-8) writes an Office Open XML package.
bool package_filter(std::string_view filter);

// While it lives, the office writes links to files as absolute addresses
// (when `on`), or relative ones (otherwise, as it does by default).
class AbsoluteLinks {
public:
    AbsoluteLinks(Core& core, bool on);
    ~AbsoluteLinks();
    AbsoluteLinks(const AbsoluteLinks&) = delete;
    AbsoluteLinks& operator=(const AbsoluteLinks&) = delete;

private:
    struct Setting;
    std::unique_ptr<Setting> changed_; // the office's setting, while it is changed
};

// Mends the package at `file`, written by the office to `written_at` (its
// folder gave the relative links their form), for a document whose folder is
// `folder`. Throws word::Error (with `shown`) when the package cannot be
// read or written back; the file is then as the office wrote it.
void mend_package(const std::filesystem::path& file, const std::filesystem::path& written_at,
                  const std::filesystem::path& folder, const std::filesystem::path& shown);

// The pieces, for the tests: an XML part with each child of w:rPr and w:pPr
// at most once; a link target written relative to `from` (a folder) written
// relative to `to`, as it is when it has a scheme, is absolute or is empty;
// a part (an XML part or relationships) with its relative links so rewritten.
std::string properties_once(std::string_view xml);
std::string relink(std::string_view target, const std::filesystem::path& from, const std::filesystem::path& to);
std::string relinked_part(std::string_view xml, const std::filesystem::path& from, const std::filesystem::path& to);

} // namespace word::uno
