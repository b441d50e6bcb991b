#include "docops/word/uno/renewal.h"

#include "docops/word/uno/document.h"
#include "docops/word/uno/loading.h"

#include <com/sun/star/util/XCloseable.hpp>

#include <algorithm>

namespace word::uno {

namespace {

// Starts the office of the next generation; the one before has ended, so two
// never run at once, and its profile slot is free again.
void start_fresh(Core& core, const fs::path& path)
{
    core.clipboard = {};
    if (core.selection.range.is()) {
        core.selection.range.clear();
        core.selection.made = false;
    }
    core.office.reset();
    core.staging = {}; // emptied again before its first use: a dead office may have left a part
    try {
        core.office = Office::start();
    } catch (const word::Error& e) {
        throw word::Error(path, e.reason());
    }
    core.office->bounds(core.renewal.bounds);
    ++core.generation;
    core.losses.emplace_back();
    core.renewal.loads = 0;
}

// An office that has loaded nothing yet is never due: one that starts above
// the memory bound is renewed once per document at most.
bool renewal_due(Core& core)
{
    const Renewals& r = core.renewal;
    return r.loads > 0 && (r.loads >= r.bounds.document_bound || core.office->memory() > r.bounds.memory_bound);
}

// Sets aside every document open in the serving office, when none has
// changed; false (nothing set aside) when one has or the office failed.
bool set_aside_all(Core& core)
{
    std::vector<std::shared_ptr<DocImpl>> open;
    for (auto& w : core.docs)
        if (auto d = w.lock(); d && d->in_serving_office())
            open.push_back(d);
    try {
        Office::Call call(*core.office);
        for (auto& d : open)
            if (d->touched && d->modified())
                return false; // its changes would be lost: the renewal waits for its Close
        for (auto& d : open) {
            d->close_component();
            d->open = true;
            d->aside.parked = true;
        }
    } catch (const css::uno::Exception& e) {
        core.lost_after_failure(utf8(e.Message));
        return false;
    }
    return true;
}

} // namespace

void serve(Core& core, const fs::path& path, bool may_renew)
{
    core.check(path);
    if (core.serves(core.generation)) {
        if (!may_renew || !renewal_due(core) || !set_aside_all(core))
            return;
        if (core.serves(core.generation)) {
            ++core.renewal.renewed;
            start_fresh(core, path);
            return;
        }
    }
    start_fresh(core, path);
}

void reload(DocImpl& doc)
{
    serve(*doc.core, doc.path, false);
    const bool gone = !identity_of(doc.file.path);
    const bool unchanged = doc.file.unchanged();
    doc.aside.parked = false;
    doc.touched = false;
    doc.sections.read = false;
    doc.text_doc.clear();
    // What formatting learnt of the document lived in the old office.
    doc.formatting = {};
    doc.search = {};
    doc.pages.known.reset();
    doc.changes = {};
    if (!unchanged) {
        doc.aside.unusable = "the document was set aside while the office was renewed, and its file " +
                             std::string(gone ? "is gone" : "has changed since it was opened");
        throw word::Error(doc.path, doc.aside.unusable);
    }
    try {
        load(doc);
    } catch (const word::Error& e) {
        doc.open = true;
        doc.aside.unusable =
            "the document was set aside while the office was renewed and could not be loaded again: " + e.reason();
        throw word::Error(doc.path, doc.aside.unusable);
    }
}

} // namespace word::uno
