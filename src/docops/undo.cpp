/*
 * Lists the runs kept under the state folder and takes one back. Both public functions open the
 * same "runs" folder, try a run's lock and parse its manifest; list_runs condenses that into a
 * RunInfo, while undo_run walks the entries backwards, with to_undo choosing the files and
 * undo_file acting on them. Undoing appends its records to the manifest it read, so progress is
 * kept in the run's own folder.
 */
#include "docops/undo.h"

#include "docops/document_files.h"
#include "docops/journal_manifest.h"
#include "docops/state_folder.h"

#include <algorithm>
#include <chrono>

namespace docops {

namespace {

PrivateFolder open_runs()
{
    const Path state = state_folder();
    if (state.empty())
        throw JournalError({}, "the run journal has no folder: neither XDG_STATE_HOME nor HOME is set");
    try {
        return PrivateFolder::open(state).sub("runs");
    } catch (const FolderError& e) {
        throw JournalError(e.path(), "the run journal cannot be read: " + e.reason());
    }
}

manifest::Run read_run(const PrivateFolder& folder)
{
    // Without a manifest the result is a default Run; info_of and undo_run go by run.readable.
    if (!folder.size(manifest::file_name))
        return {};
    return manifest::parse(folder.read(manifest::file_name));
}

RunInfo info_of(const std::string& name, const PrivateFolder& folder, const manifest::Run& run, bool locked)
{
    RunInfo info;
    info.name = name;
    info.job = run.job;
    // Milliseconds are cut to whole seconds, 5900 giving 5. With no readable manifest the time
    // comes from the folder's name.
    info.started = run.readable ? run.started_ms / 1000 : manifest::name_time(name).value_or(0);
    info.inputs = run.inputs;
    info.options = run.options;
    for (const auto& n : folder.names())
        info.bytes += folder.size(n).value_or(0);
    // Counts files, not entries: an entry with a changed document and a changed PDF adds one to
    // each total.
    for (const auto& entry : run.entries)
        for (const auto& file : entry.files)
            if (manifest::changed(file))
                ++(file.role == "pdf" ? info.pdfs_written : info.documents_changed);
    // The order decides: a run marked undone whose lock is held shows as in progress, and the end
    // mark counts only when neither applies.
    if (!run.readable)
        info.state = RunInfo::unreadable;
    else if (locked)
        info.state = RunInfo::in_progress;
    else if (run.undone)
        info.state = RunInfo::undone;
    else if (run.ended)
        info.state = RunInfo::ended;
    else
        info.state = RunInfo::cut_short;
    return info;
}

std::int64_t now_seconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// What undoing one file of the run does.
FileUndo undo_file(const PrivateFolder& folder, const manifest::Entry& entry, const manifest::File& file, bool dry_run)
{
    FileUndo out;
    out.path = file.real;
    out.role = file.role;
    const std::string kept_at = file.kept.empty() ? std::string() : path_to_utf8(folder.path() / file.kept);
    if (!entry.finished) {
        // The run ended while working on this document: what stands there
        // may be its work or not.
        out.what = FileUndo::left;
        out.reason = "the run ended while working on it, so what it left is not known; left as it is" +
                     (kept_at.empty() ? std::string() : " (its original is kept at " + kept_at + ")");
        return out;
    }
    Undone done;
    // No file stood here before the run, so undoing means removal. The hash the run left goes
    // along as the content expected there now.
    if (!file.before.exists) {
        out.what = FileUndo::removed;
        done = take_away(file.real, file.after->sha256, dry_run);
    } else if (file.kept.empty()) {
        done = {Undone::failed, "its original was not kept"};
    } else {
        out.what = FileUndo::restored;
        done = put_back(folder, file.kept, file.linked, file.before, file.real, file.after->sha256, dry_run);
    }
    // `what` was set above to the hoped-for result; only a left or failed outcome replaces it.
    if (done.outcome == Undone::left) {
        out.what = FileUndo::left;
        out.reason = done.reason + ": left as it is" +
                     (kept_at.empty() ? std::string() : " (its original is kept at " + kept_at + ")");
    } else if (done.outcome == Undone::failed) {
        out.what = FileUndo::failed;
        out.reason = done.reason;
    }
    return out;
}

// Whether undoing has anything to do for the file.
bool to_undo(const manifest::Entry& entry, const manifest::File& file)
{
    if (file.undone)
        return false;
    // An unfinished entry is judged by the file itself: the same existence and hash as before the
    // run mean there is nothing to report.
    if (!entry.finished) {
        // Unknown, unless it is still what the run found.
        FileFacts now;
        try {
            now = file_facts(file.real);
        } catch (const FolderError&) {
            // A file that cannot be examined counts as work, so undo_file reports it as left
            // instead of it being passed over in silence.
            return true;
        }
        return now.exists != file.before.exists || now.sha256 != file.before.sha256;
    }
    return manifest::changed(file);
}

} // namespace

std::vector<RunInfo> list_runs()
{
    PrivateFolder runs = open_runs();
    // RunInfo holds whole seconds, so the finer time is kept beside it: runs begun at 5200 and
    // 5900 ms both show 5 but still sort in order.
    std::vector<std::pair<std::int64_t, RunInfo>> found; // by the time a run began, to the millisecond
    try {
        for (const auto& name : runs.names()) {
            if (!manifest::name_time(name))
                continue;
            try {
                PrivateFolder folder = runs.sub(name);
                // Failing to get the lock means that the run is being carried out or undone;
                // info_of receives that as `locked`.
                const auto lock = folder.try_lock(manifest::lock_name);
                const manifest::Run run = read_run(folder);
                RunInfo info = info_of(name, folder, run, !lock);
                found.emplace_back(run.readable ? run.started_ms : info.started * 1000, std::move(info));
            } catch (const FolderError&) {
                // not a run's folder
            }
        }
    } catch (const FolderError& e) {
        throw JournalError(e.path(), "the run journal cannot be read: " + e.reason());
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : a.second.name < b.second.name;
    });
    std::vector<RunInfo> out;
    for (auto& [started, info] : found)
        out.push_back(std::move(info));
    return out;
}

std::string undo_run(const std::string& wanted, bool dry_run, const std::function<void(const FileUndo&)>& each)
{
    std::string name = wanted;
    if (name.empty()) {
        const auto runs = list_runs();
        // Newest first. With A having changed files, then B undone, then C having changed nothing,
        // the search passes C and B and picks A. A run in progress stops it only if met before a
        // candidate.
        for (auto it = runs.rbegin(); it != runs.rend() && name.empty(); ++it) {
            if (it->state == RunInfo::in_progress)
                throw JournalError({}, "the last run, " + it->name + ", is still in progress");
            if (it->state != RunInfo::undone && it->state != RunInfo::unreadable &&
                it->documents_changed + it->pdfs_written > 0)
                name = it->name;
        }
        if (name.empty())
            throw JournalError({}, "there is no run to undo");
    }
    PrivateFolder runs = open_runs();
    try {
        const auto names = runs.names();
        // The name must both parse as a run's and be listed, so arbitrary text from the caller is
        // never opened as a folder.
        if (!manifest::name_time(name) || std::find(names.begin(), names.end(), name) == names.end())
            throw JournalError({}, "there is no run " + name + " in the journal (" + path_to_utf8(runs.path()) + ")");
        PrivateFolder folder = runs.sub(name);
        // Taken before the manifest is read and held until the undo is over, dry runs included, so
        // that no other holder of the lock works on the run meanwhile.
        const auto lock = folder.try_lock(manifest::lock_name);
        if (!lock)
            throw JournalError({}, "the run " + name + " is in progress (or being undone)");
        const manifest::Run run = read_run(folder);
        if (!run.readable)
            throw JournalError({}, "the run " + name + " has no journal that can be read");
        // Stays empty in a dry run, which is what keeps the writes below from happening.
        std::optional<PrivateFile> notes;
        if (!dry_run)
            notes = folder.append(manifest::file_name);
        // Backwards, because a file may have been changed twice: if the run took it from A to B
        // and then to C, the last entry brings back B, which is the content the earlier entry
        // expects before it brings back A.
        for (auto entry = run.entries.rbegin(); entry != run.entries.rend(); ++entry) {
            for (auto file = entry->files.rbegin(); file != entry->files.rend(); ++file) {
                if (!to_undo(*entry, *file))
                    continue;
                const FileUndo done = undo_file(folder, *entry, *file, dry_run);
                // Noted file by file, before `each` hears of it, so an undo cut short keeps what
                // it has done. Left and failed files get no record and are tried again when the
                // run is named again.
                if (notes && (done.what == FileUndo::restored || done.what == FileUndo::removed))
                    notes->write(manifest::undo_record(entry->number, file->role,
                                                       done.what == FileUndo::restored ? "restored" : "removed"));
                each(done);
            }
        }
        // Written even if some files were left or failed: from then on an empty name skips this
        // run, and only naming it reaches it.
        if (notes)
            notes->write(manifest::undone_record(now_seconds()));
    } catch (const FolderError& e) {
        throw JournalError(e.path(), "the run journal cannot be used: " + e.reason());
    }
    return name;
}

} // namespace docops
