/*
 * Runs a job over the documents of a folder and reports each step to one observer, which current()
 * keeps for the whole process.
 */
#include "docops/progress.h"

#include <utility>

namespace docops {

namespace {
RunObserver*& current()
{
    static RunObserver* observer = nullptr;
    return observer;
}
} // namespace

RunObserver* set_observer(RunObserver* observer) { return std::exchange(current(), observer); }

void run_folder(const Path& folder, const std::function<void(const Path&)>& job)
{
    // Read once, so replacing the observer during the run does not affect this run.
    RunObserver* observer = current();
    int done = 0;
    scan_folder(folder, [&](const Path& document) {
        if (observer)
            observer->starting(document, done);
        try {
            job(document);
        } catch (...) {
            if (observer)
                observer->abandoned(document, done);
            throw;
        }
        ++done;
        // Outside the try block, so a stop is not reported as abandoned.
        if (observer && !observer->finished(document, done))
            throw Stopped(done);
    });
    if (observer)
        observer->ended(done);
}

} // namespace docops
