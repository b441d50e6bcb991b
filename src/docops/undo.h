// The runs the journal holds (docops/journal.h), and undoing one: every
// document the run changed gets its original back, every PDF it created is
// removed and every PDF it replaced comes back, each only where the file is
// still exactly what the run left; a file changed since is left alone.
#pragma once

#include "docops/journal.h"
#include "docops/paths.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace docops {

struct RunInfo {
    std::string name;         // the run's folder: what undo_run takes
    std::string job;          // "format", "pdf", "headers"
    std::int64_t started = 0; // seconds since 1970
    std::vector<Path> inputs;
    RunOptions options;
    int documents_changed = 0;
    int pdfs_written = 0;
    std::uint64_t bytes = 0; // what the journal keeps of it
    enum State {
        in_progress, // a program is running it now (or undoing it)
        ended,
        cut_short, // ended without its end noted: killed, or the machine stopped
        undone,
        unreadable, // no manifest to read
    } state = ended;
};

// The runs in the journal, oldest first. Throws JournalError when the
// journal's folder is refused.
std::vector<RunInfo> list_runs();

// One file of an undo, as it went (or, in a dry run, would go).
struct FileUndo {
    Path path;        // the file the run changed
    std::string role; // "document" or "pdf"
    enum What {
        restored, // its original is back (a document, a PDF the run replaced)
        removed,  // the PDF the run created is gone
        left,     // changed since the run (or unknown): left as it is
        failed,   // could not be done
    } what = restored;
    std::string reason; // for left and failed
};

// Undoes the run `name` (empty: the last run not yet undone), file by file,
// the last document first; `each` is told every file as it is done. With
// dry_run nothing is changed. Returns the run's name. Throws JournalError
// for a run that is unknown, in progress or already undone (unless named),
// or when there is none.
std::string undo_run(const std::string& name, bool dry_run, const std::function<void(const FileUndo&)>& each);

} // namespace docops
