/*
 * Carries out the two journal commands: listing the recorded runs, and undoing one of them.
 * journal_command() picks the command and turns a journal error from either into a message and
 * status 1. The list is one tab-separated line per run, its free text escaped to keep that shape.
 * Undo leaves the file work to docops::undo_run(), whose callback prints and counts each file as
 * it is reported, and the totals decide the exit status.
 */
#include "cli/undo.h"

#include "cli/report.h"
#include "docops/local_time.h"
#include "docops/undo.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace cli {

namespace {

// Escapes just the three characters that would break a row into more columns or lines. Backslashes
// and other bytes pass unchanged, unlike in escaped().
std::string visible(const std::string& text)
{
    std::string out;
    for (char c : text)
        out += c == '\t'   ? std::string("\\t")
               : c == '\n' ? std::string("\\n")
               : c == '\r' ? std::string("\\r")
                           : std::string(1, c);
    return out;
}

std::string local_time(std::int64_t seconds)
{
    return docops::local_time_text(static_cast<std::time_t>(seconds), "%Y-%m-%d %H:%M:%S");
}

// An option with the value "1" is shown by its name alone: bold = 1 and size = 12 give "bold,
// size=12". No options give "-", so the column is never empty.
std::string options_text(const docops::RunOptions& options)
{
    std::string out;
    for (const auto& [name, value] : options)
        out += (out.empty() ? "" : ", ") + (value == "1" ? name : name + "=" + value);
    return out.empty() ? "-" : out;
}

const char* state_text(docops::RunInfo::State state)
{
    switch (state) {
    case docops::RunInfo::in_progress: return "in progress";
    case docops::RunInfo::ended: return "ended";
    case docops::RunInfo::cut_short: return "cut short";
    case docops::RunInfo::undone: return "undone";
    case docops::RunInfo::unreadable: return "unreadable";
    }
    return "?";
}

std::string count(int n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); }

int list(std::ostream& out, std::ostream& err)
{
    // An empty journal is no error: the note goes to err, out stays empty and the status is 0.
    const auto runs = docops::list_runs();
    if (runs.empty())
        err << "quorvel-cli: no runs in the journal (" << docops::path_to_utf8(docops::runs_folder()) << ")\n";
    for (const auto& run : runs) {
        std::string inputs;
        for (const auto& input : run.inputs)
            inputs += (inputs.empty() ? "" : ", ") + docops::path_to_utf8(input);
        // Nine columns, from the run's name to its state.
        out << run.name << '\t' << local_time(run.started) << '\t' << run.job << '\t'
            << visible(inputs.empty() ? "-" : inputs) << '\t' << visible(options_text(run.options)) << '\t'
            << count(run.documents_changed, "document changed", "documents changed") << '\t'
            << count(run.pdfs_written, "PDF written", "PDFs written") << '\t' << size_text(run.bytes) << " kept" << '\t'
            << state_text(run.state) << '\n';
    }
    return 0;
}

int undo(const Settings& settings, std::ostream& out, std::ostream& err)
{
    // A named run is looked up first, so that an unknown name gives status 2 and not the 1 of a
    // journal error. An empty name skips this and is passed on as it is; the summary prints the
    // name undo_run() returns.
    if (!settings.run.empty()) {
        const auto runs = docops::list_runs();
        if (std::none_of(runs.begin(), runs.end(), [&](const auto& r) { return r.name == settings.run; })) {
            err << "quorvel-cli: the journal holds no run " << settings.run << " (quorvel-cli runs lists them)\n";
            return 2;
        }
    }
    const bool dry = settings.dry_run;
    int files = 0, restored = 0, removed = 0, left = 0, failed = 0;
    const std::string name = docops::undo_run(settings.run, dry, [&](const docops::FileUndo& f) {
        ++files;
        const char* status = "";
        switch (f.what) {
        // A dry run goes through the same counts as a real one; just the wording differs.
        case docops::FileUndo::restored: status = dry ? "would restore" : "restored", ++restored; break;
        case docops::FileUndo::removed: status = dry ? "would remove" : "removed", ++removed; break;
        case docops::FileUndo::left: status = "left", ++left; break;
        case docops::FileUndo::failed: status = "failed", ++failed; break;
        }
        out << result_line(status, f.path, f.reason) << '\n' << std::flush;
    });
    out << "summary" << (dry ? " (dry run: nothing was changed)" : "") << ": " << count(files, "file", "files") << ", "
        << restored << (dry ? " to restore, " : " restored, ") << removed << (dry ? " to remove, " : " removed, ")
        << left << " left, " << failed << " failed (run " << name << ")" << std::endl;
    // A file left alone counts against the status just as a failed one does.
    return left + failed > 0 ? 1 : 0;
}

} // namespace

std::string size_text(std::uint64_t bytes)
{
    if (bytes < 1000)
        return std::to_string(bytes) + " B";
    const char* units[] = {"kB", "MB", "GB", "TB"};
    // Divides by 1000 until the value is below 1000 or the unit is TB. 1500 bytes give "1.5 kB";
    // 12345678 give 12.345678 and so "12 MB", as values from 10 up have no decimals.
    double value = double(bytes) / 1000;
    int unit = 0;
    for (; value >= 1000 && unit < 3; ++unit)
        value /= 1000;
    char text[32];
    std::snprintf(text, sizeof text, value < 10 ? "%.1f %s" : "%.0f %s", value, units[unit]);
    return text;
}

int journal_command(const Settings& settings, std::ostream& out, std::ostream& err)
{
    try {
        // Any command other than runs is taken as undo, so the caller must handle jobs before, as
        // program() does.
        return settings.command == Command::runs ? list(out, err) : undo(settings, out, err);
    } catch (const docops::JournalError& e) {
        err << "quorvel-cli: " << e.what() << '\n';
        return 1;
    }
}

} // namespace cli
