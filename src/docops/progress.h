// How a folder run tells about its documents while it works, and how it can
// be stopped between two of them. The window watches a run this way to show
// its progress; docops itself knows no GUI.
#pragma once

#include "docops/paths.h"

#include <exception>
#include <functional>

namespace docops {

// Told by the folder runs about each document, on the run's thread.
class RunObserver {
public:
    virtual ~RunObserver() = default;
    // `document` is about to be opened; `done` documents of this folder run
    // are finished.
    virtual void starting(const Path& document, int done) = 0;
    // `document` is finished and closed; `done` counts it. Returning false
    // stops the run here: the folder run then throws Stopped.
    virtual bool finished(const Path& document, int done) = 0;
    // The folder has been gone through to its end, `done` documents in all.
    virtual void ended(int done) = 0;
    // The run ends at `document` with a failure, `done` documents finished
    // before it; the failure passes on after this.
    virtual void abandoned(const Path& document, int done)
    {
        (void)document;
        (void)done;
    }
};

// Installs the observer of the folder runs that follow (nullptr: none) and
// returns the one it replaces. The observer must outlive its installation.
RunObserver* set_observer(RunObserver* observer);

// Thrown out of a folder run that its observer stopped: the documents before
// were finished and closed, the ones after it were not opened.
class Stopped : public std::exception {
public:
    explicit Stopped(int done) : done_(done) {}
    int done() const noexcept { return done_; }
    const char* what() const noexcept override { return "the run was stopped"; }

private:
    int done_;
};

// The folder scan (scan_folder) with `job` applied to each document, telling
// the installed observer before and after each one and at the end. An
// exception from `job` ends the run and passes on unchanged; the observer is
// told `abandoned` instead of `ended`.
void run_folder(const Path& folder, const std::function<void(const Path&)>& job);

} // namespace docops
