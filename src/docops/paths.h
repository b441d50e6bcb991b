// Document paths shared by the three jobs: separator normalisation, the PDF
// name beside a document, and the folder scan that hands each Word document of
// a tree to a job.
//
// Paths are std::filesystem::path throughout; texts that cross to the window
// are UTF-8 and go through path_from_utf8 / path_to_utf8, never through the
// process locale.
#pragma once

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

namespace docops {

using Path = std::filesystem::path;

Path path_from_utf8(std::string_view text);
std::string path_to_utf8(const Path& path);

// Where the platform separator is the backslash (Windows), replaces every
// slash by it. Where it is the slash, the path comes back unchanged: there a
// backslash is an ordinary character of a file name, not a separator. Nothing
// else changes: no doubled separator is merged, no component resolved, the
// disk is not consulted. Cannot fail.
Path convert_path(const Path& path);

namespace detail {
// convert_path with the platform separator as a parameter, for any text type.
template <class String>
String convert_separators(String text, typename String::value_type platform_separator)
{
    using Char = typename String::value_type;
    if (platform_separator == Char('\\'))
        std::replace(text.begin(), text.end(), Char('/'), Char('\\'));
    return text;
}
} // namespace detail

// The PDF written beside a document: ".doc" or ".docx" at the end of the path
// (exact case) becomes ".pdf". Any other path has its last extension replaced
// by ".pdf" (or ".pdf" appended when there is none), unless that would give
// the document's own path ignoring letter case, in which case ".pdf" is
// appended. The result is never the document's own path.
Path pdf_path(const Path& document);

// Whether a file name (the last component of path) ends exactly in ".doc" or ".docx".
bool qualifies(const Path& path);

// Walks the tree below folder, top down and depth first. Each directory is
// listed once and completely before anything is done with it; its qualifying
// files are handed to each_document in listing order (under the directory path
// joined with the name; links to files included), then its subdirectories are
// visited in listing order, each subtree finished before the next. Symbolic
// links to directories are not entered. A directory that cannot be listed is
// skipped silently with its subtree. An exception from each_document ends the
// scan and passes on unchanged.
void scan_folder(const Path& folder, const std::function<void(const Path&)>& each_document);

// The same scan, telling `unlisted` about each directory it skipped (the
// chosen folder included) and why, at the moment it would have been visited.
using Unlisted = std::function<void(const Path& directory, const std::error_code& why)>;
void scan_folder(const Path& folder, const std::function<void(const Path&)>& each_document, const Unlisted& unlisted);

} // namespace docops
