// The office's life after its start: noticing that it has gone (killed,
// crashed, its connection broken), starting a fresh one for the next call
// that needs the engine, and renewing a serving office between documents when
// it passes a bound (office/bounds.h).
//
// A document belongs to the office it was loaded into. When that office dies,
// the document stays a failed handle: its calls throw word::Error saying so.
// When the office is renewed (only when a document is about to be opened),
// every document open in it is unchanged, or the renewal waits for the next
// Open: each is set aside, closed in the old office, and loaded again from
// its file by its next call, so a held template costs one reload. What the
// clipboard or a range Selection held lived in the old office and is dropped
// with it; a whole-document Selection stays.
#include "docops/word/uno/core.h"

#include <com/sun/star/util/XCloseable.hpp>

#include <algorithm>

namespace word::uno {

namespace {

const char* const gone = "the office process has gone away";

} // namespace

bool Core::serves(int gen)
{
    if (ended || gen != generation || !office || !losses.back().empty())
        return false;
    if (!office->alive()) {
        losses.back() = std::string(gone) + " (soffice.bin " + office->ending() + ")";
        return false;
    }
    return true;
}

void Core::check(const fs::path& path, int gen)
{
    check(path);
    if (serves(gen))
        return;
    const std::string& why = losses.at(static_cast<std::size_t>(gen));
    throw word::Error(path, why.empty() ? "the office it was loaded into has been replaced" : why);
}

bool Core::lost_after_failure(const std::string& reason)
{
    if (!office || !losses.back().empty())
        return true;
    if (office->answers())
        return false;
    office->abandon();
    losses.back() = std::string(gone) + " (" + reason + "; soffice.bin " + office->ending() + ")";
    return true;
}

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
    core.office->stall_bound(core.renewal.stall_bound);
    ++core.generation;
    core.losses.emplace_back();
    core.loads = 0;
}

// An office that has loaded nothing yet is never due: one that starts above
// the memory bound is renewed once per document at most.
bool renewal_due(Core& core)
{
    return core.loads > 0 &&
           (core.loads >= core.renewal.document_bound || core.office->memory() > core.renewal.memory_bound);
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
            d->parked = true;
        }
    } catch (const css::uno::Exception& e) {
        core.lost_after_failure(utf8(e.Message));
        return false;
    }
    return true;
}

} // namespace

void Core::serve(const fs::path& path, bool may_renew)
{
    check(path);
    if (serves(generation)) {
        if (!may_renew || !renewal_due(*this) || !set_aside_all(*this))
            return;
        if (serves(generation)) {
            ++renewals;
            start_fresh(*this, path);
            return;
        }
    }
    start_fresh(*this, path);
}

void DocImpl::reload()
{
    core->serve(path, false);
    std::error_code ec;
    const auto now_written = fs::last_write_time(file.path, ec);
    const auto now_size = ec ? 0 : fs::file_size(file.path, ec);
    parked = false;
    touched = false;
    sections.read = false;
    text_doc.clear();
    // What formatting learnt of the document lived in the old office.
    formatting = {};
    search = {};
    pages.known.reset();
    if (ec || now_written != file.written || now_size != file.size) {
        unusable = "the document was set aside while the office was renewed, and its file " +
                   (ec ? "is gone: " + ec.message() : std::string("has changed since it was opened"));
        throw word::Error(path, unusable);
    }
    try {
        load(*this);
    } catch (const word::Error& e) {
        open = true;
        unusable =
            "the document was set aside while the office was renewed and could not be loaded again: " + e.reason();
        throw word::Error(path, unusable);
    }
}

bool DocImpl::IsOpen() { return open && unusable.empty() && (parked ? !core->ended : core->serves(generation)); }

} // namespace word::uno
