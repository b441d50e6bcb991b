/*
 * Takes one run from the command line to its exit status. The parsed settings choose between
 * serving as a worker, a journal command, and a job over the gathered documents. For a job two
 * callbacks join the parts: one records a document in the journal before work on it starts, the
 * other takes its result, counts it and prints it. They share arrays indexed like batch.documents,
 * so an index means the same document throughout. The summary and the optional report follow once
 * the work has returned.
 */
#include "cli/program.h"

#include "cli/batch.h"
#include "cli/options.h"
#include "cli/report.h"
#include "cli/undo.h"
#include "cli/workers.h"
#include "docops/document_files.h"
#include "docops/journal.h"

#include <algorithm>
#include <filesystem>
#include <chrono>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <vector>

#ifdef _WIN32
#include <io.h>
// Windows has this call under another name and no STDERR_FILENO; standard error is descriptor 2
// there too.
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
        // With an error code a file system failure gives an empty path instead of an exception, so
        // it does not end the run.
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

} // namespace

int program(int argc, const char* const* argv, const EngineFactory& make_engine, std::ostream& out, std::ostream& err,
            bool progress)
{
    Settings settings;
    // A status from parse() ends the run here, before a document or the journal is touched.
    if (auto status = parse(argc, argv, settings, out, err))
        return *status;
    if (settings.worker)
        return serve(settings, make_engine);
    if (settings.command != Command::job)
        return journal_command(settings, out, err);

    // Taken before gather(), so the time in the summary includes the search for documents. The
    // steady clock does not jump when the system time is set.
    const auto started = std::chrono::steady_clock::now();
    const Batch batch = gather(settings);
    const std::size_t total = batch.documents.size();

    Counts counts;
    counts.skipped = batch.skipped.size();
    for (const auto& s : batch.skipped)
        out << result_line("skipped", s.path, s.reason) << '\n';
    out << std::flush;
    if (total == 0)
        err << "quorvel-cli: no Word document (.doc, .docx) found\n";

    // The journal of the whole run, kept here whichever process works on a
    // document: before each one is handed out, and when its result comes back.
    docops::RunJournal journal(job_name(settings.job), settings.inputs, journal_options(settings));
    // The journal's number for each document. It stays 0 when keep() threw, and on_done then
    // reports nothing to the journal for it.
    std::vector<int> entries(total, 0);
    auto before = [&](std::size_t i) -> std::optional<std::string> {
        try {
            entries[i] = journal.keep(touches_of(settings.job, batch.documents[i]));
            return std::nullopt;
        } catch (const docops::JournalError& e) {
            // A returned reason refuses the document: run_here() reports it as failed and does not
            // work on it.
            return journal_reason(e, batch.documents[i]);
        }
    };

    // Lines come out in the order of the documents, whatever order they end in.
    std::vector<std::optional<Result>> ended(total);
    std::size_t printed = 0, done = 0;
    Progress bar(err, progress, total);
    auto on_done = [&](std::size_t i, Result r) {
        if (entries[i]) {
            try {
                journal.left(entries[i], r.ok, r.reason);
            } catch (const docops::JournalError& e) {
                // A document that was worked on still counts as failed when the journal cannot
                // record its end. This must come before the result is stored and counted.
                r.ok = false;
                r.reason = (r.reason.empty() ? "" : r.reason + "; ") + journal_reason(e, batch.documents[i]);
            }
        }
        ended[i] = r;
        ++done;
        ++(r.ok ? counts.ok : counts.failed);
        bar.clear();
        // Prints as far as the results have no gap. If document 2 ends first, nothing is printed;
        // document 0 then prints itself, and document 1 prints both 1 and 2.
        for (; printed < total && ended[printed]; ++printed)
            out << result_line(ended[printed]->ok ? "ok" : "failed", batch.documents[printed], ended[printed]->reason)
                << '\n';
        out << std::flush;
        bar.update(done);
    };

    // With 8 jobs and 3 documents this is 3. With no document it is 0, and neither branch below
    // starts anything.
    const unsigned offices = static_cast<unsigned>(std::min<std::size_t>(settings.jobs, total));
    if (offices > 1) {
        run_in_workers(settings, batch, before, on_done);
    } else if (total > 0) {
        // The session ends with this block, so its engine is released before the summary is
        // written.
        Session session(settings, make_engine);
        run_here(session, batch, before, on_done);
    }
    bar.clear();

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    int status = counts.failed > 0 ? 1 : 0;
    out << summary_line(counts, seconds) << std::endl;

    if (settings.report) {
        std::vector<Result> results;
        for (auto& r : ended)
            results.push_back(r.value_or(Result{}));
        try {
            write_report(*settings.report, settings, batch, results, seconds, status);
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
    // A reader that goes away (| head) does not end the batch half-way.
    signal(SIGPIPE, SIG_IGN);
#endif
    return program(argc, argv, make_engine, std::cout, std::cerr, isatty(STDERR_FILENO) != 0);
}

} // namespace cli
