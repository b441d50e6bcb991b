#include "cli/program.h"

#include "app/about.h"
#include "app/locale.h"
#include "cli/batch.h"
#include "cli/interrupt.h"
#include "cli/options.h"
#include "cli/report.h"
#include "cli/undo.h"
#include "cli/workers.h"
#include "docops/document_files.h"
#include "docops/journal.h"

#include <algorithm>
#include <filesystem>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <vector>

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define STDERR_FILENO 2
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace cli {

namespace {

// The run's options as the journal lists them.
docops::RunOptions journal_options(const Settings& settings)
{
    if (settings.job == Job::format)
        return docops::format_options();
    if (settings.job == Job::headers) {
        std::error_code ec;
        return {{"template", docops::path_to_utf8(std::filesystem::absolute(settings.template_path, ec))}};
    }
    return {};
}

// A journal's failure as a document's reason: the file named when it is another.
std::string journal_reason(const docops::JournalError& e, const docops::Path& document)
{
    if (e.path().empty() || e.path() == document || e.path() == docops::real_file(document))
        return e.reason();
    return docops::path_to_utf8(e.path()) + ": " + e.reason();
}

const char* status_word(const Result& r) { return r.ok ? "ok" : r.interrupted ? "interrupted" : "failed"; }

} // namespace

int program(int argc, const char* const* argv, const EngineFactory& make_engine, std::ostream& out, std::ostream& err,
            bool progress)
{
    Settings settings;
    if (auto status = parse(argc, argv, settings, out, err))
        return *status;
    if (settings.worker)
        return serve(settings, make_engine);
    if (settings.version)
        return app::print_version(out, "quorvel-cli", make_engine);
    if (settings.command != Command::job)
        return journal_command(settings, out, err);

    Interruptions interruptions;
    RunRecord run;
    run.started = std::chrono::system_clock::now();
    const auto started = std::chrono::steady_clock::now();
    const Batch batch = gather(settings);
    const std::size_t total = batch.documents.size();

    // The lines: on standard output, unless the report goes there. A line
    // that cannot be written (the reader went away) ends the batch.
    std::ostream& lines = report_to_output(settings) ? err : out;
    auto print = [&](const std::string& line, bool shown_when_quiet) {
        if (settings.quiet && !shown_when_quiet)
            return;
        lines << line << '\n' << std::flush;
        if (!lines)
            interrupt(141);
    };

    Counts counts;
    counts.skipped = batch.skipped.size();
    for (const auto& s : batch.skipped) {
        print(result_line("skipped", s.path, s.reason), s.unreachable);
        counts.unreachable += s.unreachable;
    }
    if (total == 0 && !interrupted())
        err << "quorvel-cli: no Word document (.doc, .docx) found\n";

    // The journal of the whole run, kept here whichever process works on a
    // document: before each one is handed out, and when its result comes back.
    docops::RunJournal journal(job_name(settings.job), settings.inputs, journal_options(settings));
    std::vector<int> entries(total, 0);
    auto before = [&](std::size_t i) -> std::optional<std::string> {
        try {
            entries[i] = journal.keep(touches_of(settings.job, batch.documents[i]));
            return std::nullopt;
        } catch (const docops::JournalError& e) {
            return journal_reason(e, batch.documents[i]);
        }
    };

    // Lines come out in the order of the documents, whatever order they end in.
    std::vector<std::optional<Result>> ended(total);
    std::size_t printed = 0, done = 0;
    Progress bar(err, progress, total);
    auto print_result = [&](std::size_t i) {
        const Result& r = *ended[i];
        print(result_line(status_word(r), batch.documents[i], r.reason), !r.ok);
    };
    auto on_done = [&](std::size_t i, Result r) {
        if (entries[i]) {
            try {
                journal.left(entries[i], r.ok, r.reason);
            } catch (const docops::JournalError& e) {
                r.ok = false;
                r.reason = (r.reason.empty() ? "" : r.reason + "; ") + journal_reason(e, batch.documents[i]);
            }
        }
        ended[i] = r;
        ++done;
        ++(r.ok ? counts.ok : r.interrupted ? counts.not_processed : counts.failed);
        bar.clear();
        for (; printed < total && ended[printed]; ++printed)
            print_result(printed);
        bar.update(done);
    };

    const unsigned offices = static_cast<unsigned>(std::min<std::size_t>(settings.jobs, total));
    if (!interrupted()) {
        if (offices > 1) {
            run.office = run_in_workers(settings, batch, before, on_done);
        } else if (total > 0) {
            Session session(settings, make_engine);
            run_here(session, batch, before, on_done);
            run.office = session.office();
        }
    }
    bar.clear();
    // After an interruption: the documents that finished after one that was
    // never started, and those never started.
    for (std::size_t i = printed; i < total; ++i) {
        if (ended[i])
            print_result(i);
        else
            ++counts.not_processed;
    }

    run.ended = std::chrono::system_clock::now();
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    run.interrupted = interrupted() != 0;
    int status = run.interrupted ? interrupted() : counts.failed > 0 || counts.unreachable > 0 ? 1 : 0;
    print(summary_line(counts, run.seconds), true);
    run.exit_status = status;

    if (settings.report) {
        try {
            const std::string text = report_text(settings, batch, ended, run);
            if (report_to_output(settings)) {
                out << text << std::flush;
                if (!out)
                    throw std::runtime_error("standard output cannot be written");
            } else {
                write_report(*settings.report, text);
            }
        } catch (const std::exception& e) {
            err << "quorvel-cli: the report was not written: " << e.what() << '\n';
            status = std::max(status, 1);
        }
    }
    return status;
}

int main_program(int argc, const char* const* argv, const EngineFactory& make_engine)
{
#ifndef _WIN32
    // A reader that goes away (| head) is seen as a write that fails, which
    // ends the batch in order (interrupt.h), instead of a signal that ends
    // the program at once.
    signal(SIGPIPE, SIG_IGN);
#endif
    app::use_utf8_character_type();
    // The progress line is redrawn with escape codes: only on a terminal that takes them.
    const char* term = std::getenv("TERM");
    const bool escapes = term && *term && std::strcmp(term, "dumb") != 0;
    return program(argc, argv, make_engine, std::cout, std::cerr, escapes && isatty(STDERR_FILENO) != 0);
}

} // namespace cli
