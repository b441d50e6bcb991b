#include "docops/word/uno/application.h"

#include "docops/word/uno/document.h"
#include "docops/word/uno/loading.h"
#include "docops/word/uno/renewal.h"
#include "docops/word/uno/selection.h"

#include <com/sun/star/util/XCloseable.hpp>

#include <algorithm>

namespace word::uno {

class ApplicationImpl : public word::Application {
public:
    explicit ApplicationImpl(std::unique_ptr<Office> office)
        : core_(std::make_shared<Core>()), documents_(core_), selection_(make_selection(core_))
    {
        core_->office = std::move(office);
        last_version_ = core_->office->version();
        core_->generation = 1;
        core_->losses.emplace_back();
        core_->opening.handler = make_handler(core_->opening.asked);
    }
    ~ApplicationImpl() override
    {
        // Documents still open are closed without saving, then the office ends.
        for (auto& w : core_->docs)
            if (auto d = w.lock(); d && d->in_serving_office())
                try {
                    Office::Call call(*core_->office);
                    d->close_component();
                } catch (...) {
                }
        for (auto& w : core_->docs)
            if (auto d = w.lock()) {
                d->open = false;
                d->aside.parked = false;
            }
        core_->clipboard = {};
        core_->selection.range.clear();
        core_->opening.handler.clear();
        core_->ended = true;
        core_->office.reset();
    }

    // The office is always hidden and never prompts; a lost one is replaced.
    void Visible(bool) override { serve(*core_, {}, false); }
    void DisplayAlerts(int) override { serve(*core_, {}, false); }
    word::Documents& Documents() override { return documents_; }
    // The last document opened and not closed; when the office lost it, no
    // other document stands in for it: the call says why.
    std::shared_ptr<word::Document> ActiveDocument() override
    {
        core_->check({});
        for (auto it = core_->docs.rbegin(); it != core_->docs.rend(); ++it)
            if (auto d = it->lock(); d && d->open) {
                if (!d->aside.unusable.empty())
                    throw word::Error(d->path, d->aside.unusable);
                if (!d->aside.parked)
                    core_->check(d->path, d->generation);
                return d;
            }
        throw word::Error({}, "no document is open");
    }
    word::Selection& Selection() override { return *selection_; }
    // Read once when an office answered; no call reaches the office. The
    // office that serves, or the last one that did when it has just gone: a
    // failed call's diagnostic names the office it failed in.
    std::string Version() override
    {
        if (core_->office)
            last_version_ = core_->office->version();
        return last_version_;
    }

    Core& core() { return *core_; }

private:
    std::shared_ptr<Core> core_;
    std::string last_version_;
    DocumentsImpl documents_;
    std::unique_ptr<word::Selection> selection_;
};

namespace {

void describe(Office& office, EngineInfo& info)
{
    info.pid = office.pid();
    info.profile = office.profile();
    info.start_seconds = office.start_seconds();
    info.launches = office.launches();
    info.profile_replaced = office.profile_replaced();
    info.memory = office.memory();
}

ApplicationImpl& impl(word::Application& app)
{
    auto* a = dynamic_cast<ApplicationImpl*>(&app);
    if (!a)
        throw word::Error({}, "not an Application of the LibreOffice engine");
    return *a;
}

} // namespace

std::unique_ptr<word::Application> start_application(EngineInfo* info)
{
    return start_application(info, office_install());
}

std::unique_ptr<word::Application> start_application(EngineInfo* info, const fs::path& install)
{
    check_writer(install);
    check_formula_module(install);
    auto office = Office::start();
    if (info) {
        *info = {};
        describe(*office, *info);
        info->offices = 1;
    }
    return std::make_unique<ApplicationImpl>(std::move(office));
}

EngineInfo office_info(word::Application& app)
{
    Core& core = impl(app).core();
    EngineInfo info;
    if (core.serves(core.generation))
        describe(*core.office, info);
    info.offices = core.generation;
    info.renewals = core.renewal.renewed;
    info.loads = core.renewal.loads;
    return info;
}

void set_renewal(word::Application& app, const Renewal& renewal)
{
    Core& core = impl(app).core();
    core.renewal.bounds = renewal;
    if (core.office)
        core.office->bounds(renewal);
}

void set_open_defences(word::Application& app, const OpenDefences& defences)
{
    impl(app).core().opening.defences = defences;
}

} // namespace word::uno

namespace word {

std::unique_ptr<Application> create_application() { return uno::start_application(nullptr); }

} // namespace word
