// The Application: the office it starts, the Documents collection that opens
// files in it, and what ends with it.
#include "docops/word/uno/core.h"
#include "docops/word/uno/engine.h"
#include "docops/word/uno/loading.h"
#include "docops/word/uno/selection.h"

#include <com/sun/star/frame/XModel3.hpp>
#include <com/sun/star/lang/IllegalArgumentException.hpp>
#include <com/sun/star/util/XCloseable.hpp>

#include <algorithm>

namespace word::uno {

class DocumentsImpl : public word::Documents {
public:
    explicit DocumentsImpl(std::shared_ptr<Core> core) : core_(std::move(core)) {}
    std::shared_ptr<word::Document> Open(const fs::path& FileName) override;

private:
    std::shared_ptr<Core> core_;
};

std::shared_ptr<word::Document> DocumentsImpl::Open(const fs::path& FileName)
{
    core_->serve(FileName, true);
    std::error_code ec;
    const fs::path path = fs::absolute(FileName, ec);
    check_loadable(FileName, path);
    auto doc = std::make_shared<DocImpl>(core_, FileName);
    doc->file = path;
    load(*doc);
    auto& docs = core_->docs;
    docs.erase(std::remove_if(docs.begin(), docs.end(), [](const auto& w) { return w.expired(); }), docs.end());
    docs.push_back(doc);
    return doc;
}

void load(DocImpl& doc)
{
    Core& core = *doc.core;
    const OUString url = file_url(doc.file);
    std::error_code ec;
    doc.written = fs::last_write_time(doc.file, ec);
    doc.size = fs::file_size(doc.file, ec);
    doc.generation = core.generation;
    ++core.loads;
    doc.open = false;
    engine_call(core, doc.path, doc.generation, [&] {
        core.asked->clear();
        Reference<css::lang::XComponent> component;
        try {
            component = core.office->desktop()->loadComponentFromURL(url, "_blank", 0, load_arguments(core));
        } catch (const css::lang::IllegalArgumentException& e) {
            // The type detection found no format (or was aborted at a question).
            throw word::Error(doc.path, load_failure(*core.asked, utf8(e.Message)));
        }
        if (!component.is())
            throw word::Error(doc.path, load_failure(*core.asked, {}));
        doc.component = component;
        // Only the filter of the media descriptor (a Word filter loads
        // nothing but a text document).
        Reference<css::frame::XModel3> model(component, UNO_QUERY);
        const OUString filter_arg("FilterName");
        if (model.is())
            for (const auto& arg : model->getArgs2(Sequence<OUString>(&filter_arg, 1)))
                if (arg.Name == filter_arg)
                    arg.Value >>= doc.filter;
        if (core.defences.word_formats_only && !word_filter(doc.filter)) {
            const std::string reason = "not a Word document: it loads as \"" + utf8(doc.filter) + "\"";
            doc.open = true;
            doc.close_component();
            throw word::Error(doc.path, reason);
        }
        doc.open = true;
    });
}

class ApplicationImpl : public word::Application {
public:
    explicit ApplicationImpl(std::unique_ptr<Office> office)
        : core_(std::make_shared<Core>()), documents_(core_), selection_(make_selection(core_))
    {
        core_->office = std::move(office);
        last_version_ = core_->office->version();
        core_->generation = 1;
        core_->losses.emplace_back();
        core_->handler = make_handler(core_->asked);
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
                d->parked = false;
            }
        core_->clipboard = {};
        core_->selection.range.clear();
        core_->handler.clear();
        core_->ended = true;
        core_->office.reset();
    }

    // The office is always hidden and never prompts; a lost one is replaced.
    void Visible(bool) override { core_->serve({}, false); }
    void DisplayAlerts(int) override { core_->serve({}, false); }
    word::Documents& Documents() override { return documents_; }
    // The last document opened and not closed; when the office lost it, no
    // other document stands in for it: the call says why.
    std::shared_ptr<word::Document> ActiveDocument() override
    {
        core_->check({});
        for (auto it = core_->docs.rbegin(); it != core_->docs.rend(); ++it)
            if (auto d = it->lock(); d && d->open) {
                if (!d->unusable.empty())
                    throw word::Error(d->path, d->unusable);
                if (!d->parked)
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
    info.renewals = core.renewals;
    info.loads = core.loads;
    return info;
}

void set_renewal(word::Application& app, const Renewal& renewal)
{
    Core& core = impl(app).core();
    core.renewal = renewal;
    if (core.office)
        core.office->stall_bound(renewal.stall_bound);
}

void set_open_defences(word::Application& app, const OpenDefences& defences) { impl(app).core().defences = defences; }

} // namespace word::uno

namespace word {

std::unique_ptr<Application> create_application() { return uno::start_application(nullptr); }

} // namespace word
