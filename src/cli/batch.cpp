#include "cli/batch.h"

#include "app/state.h"
#include "cli/interrupt.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string_view>
#include <system_error>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace cli {

namespace fs = std::filesystem;
using docops::Path;

namespace {

#ifndef _WIN32
std::optional<std::string> file_number(const Path& path)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}
#else
std::optional<std::string> file_number(const Path& path)
{
    std::error_code ec;
    auto canonical = fs::canonical(path, ec);
    if (ec)
        return std::nullopt;
    return docops::path_to_utf8(canonical);
}
#endif

// The path the job hands to the engine: the format and PDF jobs normalise the
// separators first, the header job opens the path as it is.
Path opened_path(Job job, const Path& document)
{
    return job == Job::headers ? document : docops::convert_path(document);
}

// Whether the job writes a PDF beside each document.
bool writes_pdf(Job job) { return job == Job::pdf || (job == Job::format && app::w2pdf); }

// The first bytes of a file; empty when it cannot be read.
std::string first_bytes(const Path& path, std::size_t n)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes(n, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(n));
    bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return bytes;
}

// What the start of a .doc or .docx is: a zip package or an OLE compound file.
bool starts_like_a_document(const std::string& head)
{
    return head.rfind("PK\x03\x04", 0) == 0 || head.rfind("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 0) == 0;
}

// The walk ends here when the batch is asked to end.
struct WalkEnded {};

} // namespace

bool word_owner_file(const Path& path)
{
    const auto name = path.filename().native();
    if (name.size() < 2 || name[0] != '~' || name[1] != '$')
        return false;
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    return !ec && size <= 4096 && !starts_like_a_document(first_bytes(path, 8));
}

std::string identity(const Path& path)
{
    if (auto number = file_number(path))
        return *number;
    const Path folder = path.parent_path().empty() ? Path(".") : path.parent_path();
    if (auto number = file_number(folder))
        return *number + "/" + docops::path_to_utf8(path.filename());
    std::error_code ec;
    return "?" + docops::path_to_utf8(fs::absolute(path, ec).lexically_normal());
}

Batch gather(const Settings& settings)
{
    Batch batch;
    std::map<std::string, Path> seen;               // document identity -> the path reached first
    std::map<std::string, std::size_t> pdf_writers; // PDF identity -> the last document writing it
    std::string template_identity;
    if (settings.job == Job::headers)
        template_identity = identity(docops::convert_path(settings.template_path));

    auto take = [&](const Path& document) {
        const std::string id = identity(opened_path(settings.job, document));
        if (id == template_identity) {
            batch.skipped.push_back({document, "the template itself"});
            return;
        }
        if (auto it = seen.find(id); it != seen.end()) {
            batch.skipped.push_back({document, "the same document as " + docops::path_to_utf8(it->second)});
            return;
        }
        seen.emplace(id, document);
        std::optional<std::size_t> after;
        if (writes_pdf(settings.job)) {
            const std::string pdf = identity(docops::pdf_path(docops::convert_path(document)));
            if (auto it = pdf_writers.find(pdf); it != pdf_writers.end())
                after = it->second;
            pdf_writers[pdf] = batch.documents.size();
        }
        batch.documents.push_back(document);
        batch.after.push_back(after);
    };
    // What a walk meets: Word's owner files and paths longer than the system
    // takes are no documents to work on.
    auto walked = [&](const Path& document) {
        if (interrupted())
            throw WalkEnded();
        if (word_owner_file(document)) {
            batch.skipped.push_back({document, "owner file of a document open in Word"});
            return;
        }
#if defined(PATH_MAX) && !defined(_WIN32)
        if (document.native().size() >= PATH_MAX) {
            batch.skipped.push_back(
                {document, "the path is longer than the system allows (" + std::to_string(PATH_MAX) + " bytes)", true});
            return;
        }
#endif
        take(document);
    };
    auto unlisted = [&](const Path& folder, const std::error_code& why) {
        batch.skipped.push_back({folder, "the folder cannot be entered: " + why.message(), true});
    };

    try {
        for (const Path& input : settings.inputs) {
            std::error_code ec;
            if (fs::is_directory(input, ec))
                docops::scan_folder(input, walked, unlisted);
            else
                take(input);
        }
    } catch (const WalkEnded&) {
        // The documents found so far stay; none of them is started.
    }
    return batch;
}

} // namespace cli
