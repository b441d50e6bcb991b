#include "cli/work.h"

#include "app/runs.h"
#include "app/state.h"
#include "cli/interrupt.h"
#include "docops/information.h"
#include "docops/jobs.h"

#include <chrono>
#include <exception>
#include <utility>
#include <vector>

namespace cli {

namespace {

// Installs an informer for the life of the object, then puts the previous one back.
class InformerScope {
public:
    explicit InformerScope(docops::Informer informer) : previous_(docops::set_informer(std::move(informer))) {}
    ~InformerScope() { docops::set_informer(std::move(previous_)); }
    InformerScope(const InformerScope&) = delete;
    InformerScope& operator=(const InformerScope&) = delete;

private:
    docops::Informer previous_;
};

std::string reason_of(const word::Error& e, const docops::Path& document)
{
    // A reason about another file (the PDF, the template) says which.
    if (!e.path().empty() && e.path() != document && e.path() != docops::convert_path(document))
        return docops::path_to_utf8(e.path()) + ": " + e.reason();
    return e.reason();
}

// Whether the engine still takes calls after a failure.
bool answering()
{
    try {
        app::w->Visible(false);
        return true;
    } catch (const word::Error&) {
        return false;
    }
}

} // namespace

Session::Session(const Settings& settings, EngineFactory make_engine)
    : settings_(settings), make_engine_(std::move(make_engine))
{
}

Session::~Session() { stop(); }

std::optional<std::string> Session::start()
{
    if (broken_ || running_)
        return broken_;
    try {
        app::w = make_engine_();
        app::w->Visible(false);
        app::w->DisplayAlerts(word::wdAlertsNone);
    } catch (const word::Error& e) {
        app::w.reset();
        broken_ = e.reason();
        return broken_;
    }
    office_ = app::w->Version();
    if (settings_.job == Job::headers) {
        // The window's template choice; its confirmation is not a message here.
        InformerScope quiet([](const std::string&) {});
        try {
            app::choose_template(settings_.template_path);
        } catch (const word::Error& e) {
            broken_ =
                "the template " + docops::path_to_utf8(settings_.template_path) + " could not be opened: " + e.reason();
            stop();
            return broken_;
        }
    }
    running_ = true;
    return std::nullopt;
}

void Session::stop()
{
    if (app::doc_moban) {
        try {
            app::doc_moban->Close();
        } catch (const word::Error&) {
            // only read from: nothing of it is lost
        }
        app::doc_moban.reset();
    }
    app::w.reset();
    running_ = false;
}

Result Session::work(const docops::Path& document)
{
    Result result;
    const auto started = std::chrono::steady_clock::now();
    if (auto why = start()) {
        result.reason = *why;
        return result;
    }
    std::vector<std::string> shown;
    {
        InformerScope record([&](const std::string& message) { shown.push_back(message); });
        try {
            switch (settings_.job) {
            case Job::format: docops::formate_doc(document); break;
            case Job::pdf: docops::doc2pdf(document); break;
            case Job::headers: docops::paste(document); break;
            }
            result.ok = shown.empty();
            for (const auto& message : shown)
                result.reason += (result.reason.empty() ? "" : "; ") + message;
        } catch (const word::Error& e) {
            result.reason = reason_of(e, document);
        } catch (const std::exception& e) {
            result.reason = e.what();
        }
    }
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // A failure once the batch is asked to end is the interruption's: the
    // terminal's Ctrl-C also reaches an office this process started, which
    // then ends under the document and leaves it as it was. The engine is
    // not asked again.
    if (!result.ok && interrupted()) {
        result.interrupted = true;
        stop();
        return result;
    }
    // An engine that died with the document is replaced at once, and so is
    // one that replaced its office by itself and lost the template with it.
    if (!result.ok && (!answering() || (app::doc_moban && !app::doc_moban->IsOpen()))) {
        stop();
        start();
    }
    return result;
}

docops::Touches touches_of(Job job, const docops::Path& document)
{
    switch (job) {
    case Job::format: return docops::formate_touches(document);
    case Job::pdf: return docops::doc2pdf_touches(document);
    case Job::headers: return docops::paste_touches(document);
    }
    return {};
}

void run_here(Session& session, const Batch& batch, const Before& before,
              const std::function<void(std::size_t, const Result&)>& done)
{
    for (std::size_t i = 0; i < batch.documents.size() && !interrupted(); ++i) {
        if (auto refused = before(i)) {
            Result r;
            r.reason = *refused;
            done(i, r);
            continue;
        }
        done(i, session.work(batch.documents[i]));
    }
}

} // namespace cli
