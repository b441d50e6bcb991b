// The documents of one run: gathered from the files and folders given, each
// document once, with what orders two of them when they write the same PDF.
#pragma once

#include "cli/options.h"
#include "docops/paths.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace cli {

struct Skipped {
    docops::Path path;
    std::string reason;
    // What the walk could not reach (a folder it cannot enter, a path beyond
    // the system's limit): it counts toward exit status 1.
    bool unreachable = false;
};

struct Batch {
    // In the order reached: the inputs in their order, a folder by the
    // window's folder scan (docops::scan_folder).
    std::vector<docops::Path> documents;
    // For each document, the earlier one that writes the same PDF (a.doc and
    // a.docx of one folder): it must be finished first, so that the PDF is
    // the later document's, as in a run one by one.
    std::vector<std::optional<std::size_t>> after;
    // Paths not worked on: the same document reached again, the template,
    // Word's owner files met in a walk, and what the walk could not reach.
    std::vector<Skipped> skipped;
};

// The documents of the inputs. A walk asked to end (interrupted()) stops
// where it is.
Batch gather(const Settings& settings);

// Whether a file met in a walk is the owner file Word keeps beside a
// document someone has open ("~$" and the rest of the document's name,
// a few hundred bytes, no document inside).
bool word_owner_file(const docops::Path& path);

// Which file a path names, for comparing: the device and file number where
// the file exists (links and hard links alike), else its folder's and its name.
std::string identity(const docops::Path& path);

} // namespace cli
