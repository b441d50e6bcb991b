#include "cli/report.h"

#include "app/state.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <stdexcept>

namespace cli {

namespace fs = std::filesystem;
// Keys in the order written: the job first, the documents, then the counts.
using json = nlohmann::ordered_json;

namespace {

std::string visible(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

std::string seconds_text(double seconds)
{
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << std::fixed << std::setprecision(seconds < 10 ? 1 : 0) << seconds;
    return text.str();
}

json options_of(const Settings& settings)
{
    json options = json::object();
    if (settings.job == Job::format) {
        options["chinese_font"] = app::font1;
        options["size"] = app::size1;
        options["title_font"] = app::font2;
        options["title_size"] = app::size2;
        options["english_font"] = app::font3;
        options["bold"] = app::bl;
        options["italic"] = app::It;
        options["pdf"] = app::w2pdf;
    }
    if (settings.job == Job::headers)
        options["template"] = docops::path_to_utf8(settings.template_path);
    return options;
}

} // namespace

std::string result_line(const std::string& status, const docops::Path& path, const std::string& reason)
{
    std::string line = status + "\t" + visible(docops::path_to_utf8(path));
    if (!reason.empty())
        line += "\t" + visible(reason);
    return line;
}

std::string summary_line(const Counts& counts, double seconds)
{
    const std::size_t total = counts.ok + counts.failed;
    return "summary: " + std::to_string(total) + (total == 1 ? " document, " : " documents, ") +
           std::to_string(counts.ok) + " ok, " + std::to_string(counts.failed) + " failed, " +
           std::to_string(counts.skipped) + " skipped, " + seconds_text(seconds) + " s";
}

void write_report(const docops::Path& file, const Settings& settings, const Batch& batch,
                  const std::vector<Result>& results, double seconds, int exit_status)
{
    json documents = json::array();
    Counts counts;
    for (std::size_t i = 0; i < batch.documents.size(); ++i) {
        const Result& r = results[i];
        json entry{{"path", docops::path_to_utf8(batch.documents[i])},
                   {"status", r.ok ? "ok" : "failed"},
                   {"seconds", std::round(r.seconds * 1000) / 1000}};
        if (!r.ok)
            entry["reason"] = r.reason;
        documents.push_back(entry);
        ++(r.ok ? counts.ok : counts.failed);
    }
    json skipped = json::array();
    for (const auto& s : batch.skipped)
        skipped.push_back({{"path", docops::path_to_utf8(s.path)}, {"reason", s.reason}});
    json inputs = json::array();
    for (const auto& p : settings.inputs)
        inputs.push_back(docops::path_to_utf8(p));

    const json report{
        {"job", job_name(settings.job)},
        {"options", options_of(settings)},
        {"jobs", settings.jobs},
        {"inputs", inputs},
        {"documents", documents},
        {"skipped", skipped},
        {"summary",
         {{"documents", batch.documents.size()},
          {"ok", counts.ok},
          {"failed", counts.failed},
          {"skipped", batch.skipped.size()},
          {"seconds", std::round(seconds * 1000) / 1000}}},
        {"exit_status", exit_status},
    };
    // A path that is no valid UTF-8 (possible on Linux) is written with U+FFFD.
    const std::string text = report.dump(2, ' ', false, json::error_handler_t::replace) + "\n";

    fs::path temporary = file;
    temporary += ".partial";
    {
        std::ofstream stream(temporary, std::ios::binary | std::ios::trunc);
        stream << text;
        stream.flush();
        if (!stream)
            throw std::runtime_error("cannot write " + docops::path_to_utf8(temporary));
    }
    std::error_code ec;
    fs::rename(temporary, file, ec);
    if (ec) {
        fs::remove(temporary, ec);
        throw std::runtime_error("cannot write " + docops::path_to_utf8(file) + ": " + ec.message());
    }
}

Progress::Progress(std::ostream& err, bool on, std::size_t total)
    : err_(err), on_(on && total > 0), total_(total), started_(std::chrono::steady_clock::now())
{
    update(0);
}

void Progress::update(std::size_t done)
{
    if (!on_)
        return;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    std::string line = std::to_string(done) + "/" + std::to_string(total_) + " documents";
    if (done > 0 && elapsed > 0) {
        const double rate = done / elapsed;
        line += ", " + seconds_text(rate) + "/s";
        if (done < total_)
            line += ", about " + seconds_text((total_ - done) / rate) + " s left";
    }
    err_ << "\r\033[K" << line << std::flush;
    shown_ = true;
}

void Progress::clear()
{
    if (shown_)
        err_ << "\r\033[K" << std::flush;
    shown_ = false;
}

} // namespace cli
