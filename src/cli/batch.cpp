#include "cli/batch.h"

#include "app/state.h"

#include <filesystem>
#include <map>
#include <set>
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

} // namespace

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

    for (const Path& input : settings.inputs) {
        std::error_code ec;
        if (fs::is_directory(input, ec))
            docops::scan_folder(input, take);
        else
            take(input);
    }
    return batch;
}

} // namespace cli
