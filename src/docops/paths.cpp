/*
 * Converts path texts, names the PDF beside a document and walks folder trees for documents. The
 * name tests work on the path's native text, whose character type depends on the platform, so
 * ASCII suffixes are converted to that type. Both forms of scan_folder() run visit(), which has
 * list() read one directory, then calls back for its documents and recurses.
 */
#include "docops/paths.h"

#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace docops {

namespace {

using Native = Path::string_type;
using Char = Native::value_type;

bool ends_with(const Native& text, std::string_view ascii_suffix)
{
    if (text.size() < ascii_suffix.size())
        return false;
    return std::equal(ascii_suffix.begin(), ascii_suffix.end(), text.end() - ascii_suffix.size(),
                      [](char a, Char b) { return Char(a) == b; });
}

Native ascii(std::string_view text) { return Native(text.begin(), text.end()); }

Char fold(Char c) { return (c >= Char('A') && c <= Char('Z')) ? Char(c - 'A' + 'a') : c; }

bool equal_ignoring_case(const Native& a, const Native& b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](Char x, Char y) { return fold(x) == fold(y); });
}

} // namespace

Path path_from_utf8(std::string_view text) { return Path(std::u8string(text.begin(), text.end())); }

std::string path_to_utf8(const Path& path)
{
    const auto u8 = path.u8string();
    return std::string(u8.begin(), u8.end());
}

Path convert_path(const Path& path)
{
    return Path(detail::convert_separators(path.native(), Path::preferred_separator));
}

// The exact-case endings are cut off as text: "a.docx" loses 5 characters and becomes "a.pdf".
Path pdf_path(const Path& document)
{
    const Native& text = document.native();
    if (ends_with(text, ".doc"))
        return Path(text.substr(0, text.size() - 4) + ascii(".pdf"));
    if (ends_with(text, ".docx"))
        return Path(text.substr(0, text.size() - 5) + ascii(".pdf"));

    // "a.DOC" becomes "a.pdf" here. "a.PDF" would also give "a.pdf", the same file where letter
    // case does not count, so it becomes "a.PDF.pdf".
    Path renamed = document;
    renamed.replace_extension(ascii(".pdf"));
    if (equal_ignoring_case(renamed.native(), text))
        return Path(text + ascii(".pdf"));
    return renamed;
}

bool qualifies(const Path& path)
{
    const Native name = path.filename().native();
    return ends_with(name, ".doc") || ends_with(name, ".docx");
}

namespace {

struct Listing {
    std::vector<Path> files;
    std::vector<std::pair<Path, bool>> subdirectories; // name, is a symbolic link
};

// Lists a directory completely; false (with the reason) when it cannot be
// listed, even part-way.
bool list(const Path& directory, Listing& out, std::error_code& ec)
{
    fs::directory_iterator it(directory, ec);
    if (ec)
        return false;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            return false;
        const fs::directory_entry& entry = *it;
        // Kept apart from ec so that an entry whose type cannot be told does not end the listing;
        // it is then taken for a file.
        std::error_code type_ec;
        // Follows links: a link that leads to a directory counts as one.
        if (entry.is_directory(type_ec))
            out.subdirectories.emplace_back(entry.path().filename(), entry.is_symlink(type_ec));
        else
            out.files.push_back(entry.path().filename());
    }
    // A failed increment turns the iterator into the end, so the loop can stop without its own
    // check having seen the error.
    return !ec;
}

// Because the listing is finished before the first callback, files that each_document writes into
// this directory do not join the scan. On failure the partial listing is dropped.
void visit(const Path& directory, const std::function<void(const Path&)>& each_document, const Unlisted& unlisted)
{
    Listing listing;
    std::error_code ec;
    if (!list(directory, listing, ec)) {
        if (unlisted)
            unlisted(directory, ec);
        return;
    }
    for (const Path& name : listing.files)
        if (qualifies(name))
            each_document(directory / name);
    for (const auto& [name, is_link] : listing.subdirectories)
        if (!is_link)
            visit(directory / name, each_document, unlisted);
}

} // namespace

void scan_folder(const Path& folder, const std::function<void(const Path&)>& each_document)
{
    visit(folder, each_document, nullptr);
}

void scan_folder(const Path& folder, const std::function<void(const Path&)>& each_document, const Unlisted& unlisted)
{
    visit(folder, each_document, unlisted);
}

} // namespace docops
