// The run journal: every run that may change files keeps, before the first
// change to each file, what it is about to replace, so that the run can be
// undone (docops/undo.h).
//
// A run's journal is a folder of its own, runs/<time>-<job>/ in the
// program's state folder (docops/state_folder.h), private to the user
// (docops/private_folder.h). It holds the originals (a hard link to a
// document when the folder is on the document's file system, else a copy),
// the PDFs a run replaced, and the manifest (docops/journal_manifest.h),
// which gets a record before and after the work on each document, so that a
// run killed half-way has its journal up to its last finished document.
#pragma once

#include "docops/paths.h"
#include "docops/private_folder.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace docops {

// How much of the past the journal keeps: the runs of the last `days`, and
// at most `bytes` for all of them; the oldest go first, never a run in
// progress.
struct JournalBounds {
    std::chrono::hours age = std::chrono::hours(24 * 30);
    std::uint64_t bytes = 2'000'000'000;
};

// The folder of the runs' journals; empty when there is no state folder.
Path runs_folder();

// A run that could not journal a document: the document is then not worked
// on. The reason says why ("no space left on the device: ...").
class JournalError : public std::runtime_error {
public:
    JournalError(Path path, std::string reason);
    const Path& path() const noexcept { return path_; }
    const std::string& reason() const noexcept { return reason_; }

private:
    Path path_;
    std::string reason_;
};

// The files the work on one document may replace.
struct Touches {
    std::optional<Path> document; // the document, when the job changes it
    std::optional<Path> pdf;      // the PDF it writes beside it
};

// The options of a run as the listing shows them: a name and its text
// ("1" for a flag that is on; a flag that is off is left out).
using RunOptions = std::vector<std::pair<std::string, std::string>>;

// The format job's options as the program state holds them now.
RunOptions format_options();

class RunJournal {
public:
    // The journal of a run of `job` ("format", "pdf", "headers") on
    // `inputs`. Nothing is written before the first document is kept, and a
    // run that changed nothing leaves no journal.
    RunJournal(std::string job, std::vector<Path> inputs, RunOptions options, JournalBounds bounds = {});
    // Notes the run's end (or, when it changed nothing, takes its folder
    // away) and drops, beyond the bounds, the oldest runs.
    ~RunJournal();
    RunJournal(const RunJournal&) = delete;
    RunJournal& operator=(const RunJournal&) = delete;

    // Before the work on a document: keeps what exists of the files it may
    // replace, and notes them. Returns the entry to hand to left(). Throws
    // JournalError, having kept nothing, when that cannot be done: the work
    // must then not be done.
    int keep(const Touches& touches);
    // After that work, however it ended: notes what the files are now (an
    // original the work did not replace is dropped). Throws JournalError
    // when the note cannot be written.
    void left(int entry, bool ok, const std::string& reason);

    // The run's folder; empty before the first document.
    const Path& folder() const;

private:
    struct Open;
    void start();
    void write(const std::string& record, bool sync);

    std::string job_;
    std::vector<Path> inputs_;
    RunOptions options_;
    JournalBounds bounds_;
    std::unique_ptr<Open> open_;
    Path folder_;
};

// Installs the journal the jobs keep their files in (nullptr: none) and
// returns the one it replaces. The journal must outlive its installation.
RunJournal* set_journal(RunJournal* journal);

// What a job does around its work on one document: with a journal
// installed, keeps the files first (a JournalError leaves the work undone
// and passes on) and notes them afterwards; without one, just the work. An
// exception from the work passes on unchanged.
void journaled(const Touches& touches, const std::function<void()>& work);

// Drops the runs older than the bounds allow, then the oldest until the
// rest fit in them; never a run in progress nor `keep` (a run's folder
// name). Runs nobody can read are dropped once they are older than a day.
void prune_runs(const JournalBounds& bounds, const std::string& keep = {});

} // namespace docops
