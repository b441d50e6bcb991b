/*
 * Turns the results of a run into text: escaped lines for people, a JSON report, and a progress
 * line redrawn in place. One UTF-8 scanner serves both kinds of text, but lines show bad bytes as
 * octal escapes while JSON gets a replacement character, with base64 beside a path. report_text()
 * builds the whole document in memory, and write_report() puts a finished text in place through a
 * temporary file and a rename. Progress shares the terminal with other output, so its owner clears
 * it before printing a line and updates it afterwards.
 */
#include "cli/report.h"

#include "app/state.h"
#include "docops/local_time.h"

#include <nlohmann/json.hpp>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <stdexcept>

namespace cli {

namespace fs = std::filesystem;
// Keys in the order written: what wrote it first, the job, the documents, then the counts.
using json = nlohmann::ordered_json;

namespace {

// The length of the valid UTF-8 sequence at text[i] (1 to 4), or 0 when the
// byte there starts none.
std::size_t utf8_sequence(const std::string& text, std::size_t i)
{
    // Reading past the end gives 0, which is no continuation byte, so a sequence cut off by the
    // end of the text is rejected without separate length checks.
    const auto byte = [&](std::size_t k) { return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u; };
    const unsigned lead = byte(i);
    const auto follows = [&](std::size_t k, unsigned low = 0x80, unsigned high = 0xBF) {
        return byte(k) >= low && byte(k) <= high;
    };
    if (lead < 0x80)
        return 1;
    // 0xC0 and 0xC1 could only begin overlong forms of ASCII, so two-byte sequences start at 0xC2.
    if (lead >= 0xC2 && lead <= 0xDF)
        return follows(i + 1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        // After 0xE0 a second byte below 0xA0 would be an overlong form; after 0xED one above 0x9F
        // would be a surrogate (U+D800 to U+DFFF).
        const unsigned low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
        return follows(i + 1, low, high) && follows(i + 2) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        // After 0xF0 a second byte below 0x90 would be overlong; after 0xF4 one above 0x8F would
        // pass U+10FFFF, the last code point.
        const unsigned low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
        return follows(i + 1, low, high) && follows(i + 2) && follows(i + 3) ? 4 : 0;
    }
    return 0;
}

void octal(std::string& out, unsigned char c)
{
    // Room for the backslash, three digits and the ending zero: 0xFF, the largest byte, gives
    // \377.
    char text[5];
    std::snprintf(text, sizeof text, "\\%03o", c);
    out += text;
}

bool valid_utf8(const std::string& text)
{
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = utf8_sequence(text, i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

// The text with U+FFFD for each byte that is not part of valid UTF-8.
std::string readable_utf8(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = utf8_sequence(text, i);
        if (n == 0) {
            // Moves on by one byte, not by the length the lead byte promised, so a valid character
            // right after a broken one is kept. E4 BD at the end of a text gives two replacement
            // characters.
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(text, i, n);
            i += n;
        }
    }
    return out;
}

// Packs three bytes into 24 bits and writes them as four digits of 6 bits. The last group may have
// one or two bytes, filled up with zero bits and marked with "=".
std::string base64(const std::string& bytes)
{
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        unsigned value = 0;
        for (std::size_t k = 0; k < 3; ++k)
            value = value << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        // n bytes fill n + 1 digits and the rest is padding. The single byte 0x41 makes the value
        // 0x410000, whose first two digits are both 16, so the result is "QQ==".
        for (std::size_t k = 0; k < 4; ++k)
            out += k <= n ? digits[(value >> (18 - 6 * k)) & 0x3F] : '=';
    }
    return out;
}

// A path as the report holds it: "path", and "path_base64" for one that is
// not valid UTF-8.
void add_path(json& entry, const docops::Path& path)
{
    const std::string text = docops::path_to_utf8(path);
    entry["path"] = readable_utf8(text);
    if (!valid_utf8(text))
        entry["path_base64"] = base64(text);
}

// Also formats the rate of the progress line. The number of decimals is chosen before rounding:
// 9.5 gives "9.5", 42.3 gives "42", and 9.96 gives "10.0".
std::string seconds_text(double seconds)
{
    std::ostringstream text;
    // The classic locale keeps the point as decimal sign whatever the global locale is.
    text.imbue(std::locale::classic());
    text << std::fixed << std::setprecision(seconds < 10 ? 1 : 0) << seconds;
    return text.str();
}

// Keeps three decimals: 1.23456 becomes 1235 thousandths, then 1.235.
double milliseconds_rounded(double seconds) { return std::round(seconds * 1000) / 1000; }

// The format options are read from the app's global state, not from the settings, so they are the
// values in force when the report is built. A pdf job gives an empty object.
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
        options["template"] = readable_utf8(docops::path_to_utf8(settings.template_path));
    return options;
}

} // namespace

std::string escaped(const std::string& text)
{
    // On POSIX a backslash may be part of a file name and must be doubled, or a name holding a
    // backslash and "n" would look like one holding a line break.
    constexpr bool backslash_separates = docops::Path::preferred_separator == '\\';
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const std::size_t n = utf8_sequence(text, i);
        // A stray byte is escaped alone and the scan resumes at the next one, so the text after it
        // stays readable.
        if (n == 0) {
            octal(out, c);
            ++i;
            continue;
        }
        if (n > 1) {
            // C1 controls (U+0080 to U+009F) are written as their bytes.
            if (c == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
                octal(out, c);
                octal(out, static_cast<unsigned char>(text[i + 1]));
            } else {
                out.append(text, i, n);
            }
            i += n;
            continue;
        }
        switch (c) {
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\v': out += "\\v"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        case '\\': out += backslash_separates ? "\\" : "\\\\"; break;
        default:
            // What has no short escape goes out in octal, such as ESC as \033, so a file name
            // cannot send control sequences to the terminal.
            if (c < 0x20 || c == 0x7F)
                octal(out, c);
            else
                out += static_cast<char>(c);
        }
        ++i;
    }
    return out;
}

// Both fields are escaped, so a tab or line break inside a path cannot add a column or a line. The
// status is written as given.
std::string result_line(const std::string& status, const docops::Path& path, const std::string& reason)
{
    std::string line = status + "\t" + escaped(docops::path_to_utf8(path));
    if (!reason.empty())
        line += "\t" + escaped(reason);
    return line;
}

std::string summary_line(const Counts& counts, double seconds)
{
    // Skipped paths are not part of the total; they have their own count.
    const std::size_t total = counts.ok + counts.failed + counts.not_processed;
    std::string line = "summary: " + std::to_string(total) + (total == 1 ? " document, " : " documents, ") +
                       std::to_string(counts.ok) + " ok, " + std::to_string(counts.failed) + " failed, " +
                       std::to_string(counts.skipped) + " skipped, ";
    // Goes in before the closing comma and space, so it must run before anything else is appended:
    // "3 skipped, " becomes "3 skipped (1 not reached), ".
    if (counts.unreachable > 0)
        line.insert(line.size() - 2, " (" + std::to_string(counts.unreachable) + " not reached)");
    if (counts.not_processed > 0)
        line += std::to_string(counts.not_processed) + " not processed (interrupted), ";
    return line + seconds_text(seconds) + " s";
}

std::string iso_time(std::chrono::system_clock::time_point when)
{
    std::string out = docops::local_time_text(std::chrono::system_clock::to_time_t(when), "%Y-%m-%dT%H:%M:%S%z");
    // +0800 becomes +08:00.
    if (out.size() >= 5 && (out[out.size() - 5] == '+' || out[out.size() - 5] == '-'))
        out.insert(out.size() - 2, ":");
    return out;
}

// results is matched to batch.documents by index and may be shorter; a missing or empty result is
// listed as not processed. The counts are made afresh here from the results, so they agree with
// the list of documents.
std::string report_text(const Settings& settings, const Batch& batch, const std::vector<std::optional<Result>>& results,
                        const RunRecord& run)
{
    json documents = json::array();
    Counts counts;
    for (std::size_t i = 0; i < batch.documents.size(); ++i) {
        json entry = json::object();
        add_path(entry, batch.documents[i]);
        // The nullopt branch makes this expression a temporary copy, which the reference keeps
        // alive for this turn of the loop.
        const std::optional<Result>& r = i < results.size() ? results[i] : std::nullopt;
        if (!r) {
            entry["status"] = "not_processed";
            ++counts.not_processed;
        } else {
            // A failure marked as interrupted counts as not processed, yet keeps its reason and
            // seconds, unlike a document without any result.
            entry["status"] = r->ok ? "ok" : r->interrupted ? "not_processed" : "failed";
            if (!r->ok)
                entry["reason"] = readable_utf8(r->reason);
            entry["seconds"] = milliseconds_rounded(r->seconds);
            ++(r->ok ? counts.ok : r->interrupted ? counts.not_processed : counts.failed);
        }
        documents.push_back(entry);
    }
    json skipped = json::array();
    for (const auto& s : batch.skipped) {
        json entry = json::object();
        add_path(entry, s.path);
        entry["reason"] = readable_utf8(s.reason);
        entry["unreachable"] = s.unreachable;
        skipped.push_back(entry);
        counts.unreachable += s.unreachable;
    }
    json inputs = json::array();
    for (const auto& p : settings.inputs)
        inputs.push_back(readable_utf8(docops::path_to_utf8(p)));

    const json report{
        {"format", 1},
        {"program", "quorvel-cli " QUORVEL_VERSION},
        {"office", run.office.empty() ? json(nullptr) : json(readable_utf8(run.office))},
        {"job", job_name(settings.job)},
        {"options", options_of(settings)},
        {"jobs", settings.jobs},
        {"inputs", inputs},
        {"started", iso_time(run.started)},
        {"ended", iso_time(run.ended)},
        {"interrupted", run.interrupted},
        {"documents", documents},
        {"skipped", skipped},
        {"summary",
         {{"documents", batch.documents.size()},
          {"ok", counts.ok},
          {"failed", counts.failed},
          {"not_processed", counts.not_processed},
          {"skipped", batch.skipped.size()},
          {"unreachable", counts.unreachable},
          {"seconds", milliseconds_rounded(run.seconds)}}},
        {"exit_status", run.exit_status},
    };
    // By default dump() throws on a string that is not valid UTF-8, which is why paths, reasons
    // and the office pass through readable_utf8() first.
    return report.dump(2) + "\n";
}

namespace {

// A new file beside the report for its text, never one that stood there (a
// link planted at a name the program would use, in a shared folder, would
// have it write wherever the link leads).
fs::path write_new_beside(const docops::Path& file, const std::string& text)
{
    // For report.json the names tried are report.json.partial, then report.json.partial.1 up to
    // .99.
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path temporary = file;
        temporary += ".partial" + (attempt ? "." + std::to_string(attempt) : std::string());
#ifdef _WIN32
        std::error_code ec;
        // Looks at the entry itself and does not follow a link, so a link that leads nowhere also
        // counts as taken.
        if (fs::exists(fs::symlink_status(temporary, ec)))
            continue;
        std::ofstream stream(temporary, std::ios::binary | std::ios::trunc);
        stream << text;
        stream.flush();
        if (!stream)
            throw std::runtime_error("cannot write " + docops::path_to_utf8(temporary));
        return temporary;
#else
        // O_EXCL makes creation fail when the name exists, even as a link, so the check and the
        // creation are a single step.
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            throw std::runtime_error("cannot write " + docops::path_to_utf8(temporary) + ": " + std::strerror(errno));
        std::size_t done = 0;
        while (done < text.size()) {
            // write() may take less than it was given, so the loop continues from what was
            // written. A signal before any byte is written just repeats the call.
            const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // Saved first, because close() and unlink() may change errno before the message is
                // made.
                const int error = errno;
                ::close(fd);
                ::unlink(temporary.c_str());
                throw std::runtime_error("cannot write " + docops::path_to_utf8(temporary) + ": " +
                                         std::strerror(error));
            }
            done += std::size_t(n);
        }
        // Some file systems report a failed write only on close, so the text counts as written
        // only after this succeeds.
        if (::close(fd) != 0) {
            const int error = errno;
            ::unlink(temporary.c_str());
            throw std::runtime_error("cannot write " + docops::path_to_utf8(temporary) + ": " + std::strerror(error));
        }
        return temporary;
#endif
    }
    throw std::runtime_error("cannot write " + docops::path_to_utf8(file) + ": no free name for its temporary file");
}

} // namespace

void write_report(const docops::Path& file, const std::string& text)
{
    // The temporary file lies in the report's own folder, so the rename normally stays within one
    // file system. An earlier report stays whole until the new text is complete.
    const fs::path temporary = write_new_beside(file, text);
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
    // Shows "0/N" at once, before the first document ends. With no documents the line stays off
    // even if asked for.
    update(0);
}

void Progress::update(std::size_t done)
{
    if (!on_)
        return;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    std::string line = std::to_string(done) + "/" + std::to_string(total_) + " documents";
    // There is no rate before the first document is done. With 10 of 40 done after 5 seconds the
    // rate is 2.0/s, and the 30 left need about 15 s.
    if (done > 0 && elapsed > 0) {
        const double rate = done / elapsed;
        line += ", " + seconds_text(rate) + "/s";
        if (done < total_)
            line += ", about " + seconds_text((total_ - done) / rate) + " s left";
    }
    // Returns to the start of the line and erases it, so a shorter text leaves no tail of the
    // longer one before it.
    err_ << "\r\033[K" << line << std::flush;
    shown_ = true;
}

void Progress::clear()
{
    // Writes nothing unless a line is showing, so with progress off no escape codes reach the
    // stream.
    if (shown_)
        err_ << "\r\033[K" << std::flush;
    shown_ = false;
}

} // namespace cli
