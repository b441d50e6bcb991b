// Several offices at once. The jobs work through the one engine of their
// process (app::w), so each office is a worker process of its own: this
// program started again in its hidden worker mode, with the job's options,
// its own engine and profile slot. The parent hands each worker one document
// at a time over a pipe and reads its result back; a worker that dies is
// replaced, and only the document it was working on fails.
//
// The line protocol (fd 3: requests to the worker, fd 4: its replies; a path
// or reason has '\' written as "\\" and a line break as "\n"):
//   worker: "ready" once its engine runs, or "unable REASON" before it ends
//   parent: "PATH"                    worker: "ok" or "failed REASON", or
//   "failed-ending REASON" when its office died and could not be replaced:
//   it then ends, and the parent starts another worker in its place.
// The parent closes fd 3 when it has nothing more; the worker then ends its
// engine and exits.
#pragma once

#include "cli/batch.h"
#include "cli/options.h"
#include "cli/work.h"

#include <cstddef>
#include <functional>

namespace cli {

// The parent's side: the batch on min(settings.jobs, documents) workers.
// A document waits for the one named in batch.after. `before` is asked on
// this thread as each document is about to be handed out, `done` called as
// each document ends, in the order they end.
void run_in_workers(const Settings& settings, const Batch& batch, const Before& before,
                    const std::function<void(std::size_t, const Result&)>& done);

// The worker's side (settings.worker): serves the parent until it closes the
// requests. Returns the exit status.
int serve(const Settings& settings, const EngineFactory& make_engine);

} // namespace cli
