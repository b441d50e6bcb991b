// Working on documents in this process: the program's engine (app::w) made
// ready for a job, one document at a time through the window's own
// per-document operations (docops::formate_doc, doc2pdf, paste).
#pragma once

#include "cli/batch.h"
#include "cli/options.h"
#include "docops/journal.h"
#include "docops/paths.h"
#include "docops/word/factory.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace cli {

using word::EngineFactory;

struct Result {
    bool ok = false;
    std::string reason; // why it failed; empty when ok
    double seconds = 0;
    // Failed once the batch was asked to end, most likely because its office
    // ended with the interruption: left as it was, with the reason.
    bool interrupted = false;
};

// The engine of this process for one job. It is started when the first
// document comes (hidden, alerts off; for the header job the template is
// opened, once per engine) and replaced as soon as a failed document leaves
// it unanswering. The destructor closes the template and ends the engine.
class Session {
public:
    Session(const Settings& settings, EngineFactory make_engine);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Starts the engine (and opens the template) unless it runs. Returns the
    // reason when it cannot; then every later call fails the same way.
    std::optional<std::string> start();

    // The job on one document. A refused engine call, or a message the job
    // shows (the header job's "节数不同，copy将不会进行"), fails it with that
    // reason; the engine's failure rule leaves the document as it was.
    Result work(const docops::Path& document);

    // The engine's product and version, once it has started; empty before.
    const std::string& office() const { return office_; }

    // Whether the engine could not be started (or replaced): every later
    // document fails with that reason.
    bool broken() const { return broken_.has_value(); }

private:
    void stop();

    const Settings& settings_;
    EngineFactory make_engine_;
    bool running_ = false;
    std::optional<std::string> broken_; // why the engine cannot be started
    std::string office_;
};

// Asked in the parent before a document of the batch is worked on, with its
// index: a reason refuses it, and it fails with that reason, untouched.
using Before = std::function<std::optional<std::string>(std::size_t)>;

// The files the job's work on a document may replace, which the run
// journal keeps first (docops/journal.h).
docops::Touches touches_of(Job job, const docops::Path& document);

// The whole batch in this process, one document after the other, in order,
// until the batch is asked to end (interrupt.h); `done` is called with each
// document's index and result.
void run_here(Session& session, const Batch& batch, const Before& before,
              const std::function<void(std::size_t, const Result&)>& done);

} // namespace cli
