/*
 * Keeps the files a run may replace, so that the run can be undone, and drops old runs. journaled
 * calls keep, then the work, then left with the entry number from keep; keep and left each add a
 * record to the run's manifest. The run folder and its lock are made at the first keep and stay
 * open until the RunJournal is destroyed, which writes the end record. prune_runs then applies the
 * limits on age and total size, passing over runs whose lock it cannot take. The journal in use is
 * one process-wide pointer, which set_journal swaps.
 */
#include "docops/journal.h"

#include "app/state.h"
#include "docops/document_files.h"
#include "docops/local_time.h"
#include "docops/journal_manifest.h"
#include "docops/state_folder.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <exception>

namespace fs = std::filesystem;

namespace docops {

namespace {

// Returned by reference so that set_journal can exchange it. The pointer does not own the journal:
// whoever installed one must take it out before destroying it.
RunJournal*& current()
{
    static RunJournal* journal = nullptr;
    return journal;
}

std::int64_t now_seconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::int64_t now_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The time part of a run's folder name: 20250314-093005.
std::string folder_time(std::time_t t) { return local_time_text(t, "%Y%m%d-%H%M%S"); }

// A file name's extension as the kept file's, when it is a plain one (".docx").
std::string plain_extension(const Path& path)
{
    const std::string ext = path_to_utf8(path.extension());
    // The size counts the dot, so 1 to 7 ASCII letters or digits pass; .docx has size 5. With any
    // other extension the kept file goes without one.
    if (ext.size() < 2 || ext.size() > 8)
        return {};
    for (char c : ext.substr(1))
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return {};
    return ext;
}

// Entry 7 with the role document and a real file report.docx gives 000007-document.docx. The
// padding keeps names in numeric order up to 999999; after that they just grow longer.
std::string kept_name(int entry, const std::string& role, const Path& real)
{
    std::string number = std::to_string(entry);
    if (number.size() < 6)
        number.insert(0, 6 - number.size(), '0');
    return number + "-" + role + plain_extension(real);
}

std::uint64_t folder_bytes(const PrivateFolder& folder)
{
    std::uint64_t bytes = 0;
    for (const auto& name : folder.names())
        bytes += folder.size(name).value_or(0);
    return bytes;
}

} // namespace

Path runs_folder()
{
    const Path state = state_folder();
    return state.empty() ? state : state / "runs";
}

JournalError::JournalError(Path path, std::string reason)
    : std::runtime_error((path.empty() ? std::string() : path_to_utf8(path) + ": ") + reason), path_(std::move(path)),
      reason_(std::move(reason))
{
}

RunOptions format_options()
{
    RunOptions options{{"chinese-font", app::font1},
                       {"size", app::size1},
                       {"title-font", app::font2},
                       {"title-size", app::size2},
                       {"english-font", app::font3}};
    for (const auto& [on, name] : {std::pair{app::bl, "bold"}, {app::It, "italic"}, {app::w2pdf, "pdf"}})
        if (on)
            options.emplace_back(name, "1");
    return options;
}

// What exists only while a run is under way. Members are destroyed in reverse order, so the
// manifest goes before the lock, and the lock before the run folder.
struct RunJournal::Open {
    PrivateFolder run;
    PrivateLock lock;
    PrivateFile manifest;
    std::string name;
    // The documents being worked on, until what their work left is noted.
    std::map<int, manifest::Entry> working;
    int entries = 0;
    bool changed = false; // a file was changed by a finished document
};

RunJournal::RunJournal(std::string job, std::vector<Path> inputs, RunOptions options, JournalBounds bounds)
    : job_(std::move(job)), inputs_(std::move(inputs)), options_(std::move(options)), bounds_(bounds)
{
    std::error_code ec;
    // Made absolute now, so that a later change of the working directory cannot alter what they
    // name; an input that cannot be made absolute stays as given.
    for (auto& input : inputs_)
        if (Path absolute = fs::absolute(input, ec); !ec)
            input = absolute;
}

RunJournal::~RunJournal()
{
    if (!open_)
        return;
    // A document whose work did not end (the program goes down with it) may have changed.
    const bool changed = open_->changed || !open_->working.empty();
    try {
        write(manifest::end_record(now_seconds()), false);
    } catch (const std::exception&) {
        // a run without its end reads as one that ended early: nothing is lost
    }
    const std::string name = open_->name;
    // Gives up the manifest and the lock before the folder is dropped below; the name was copied
    // first because it lives in open_.
    open_.reset();
    if (!changed) {
        // Nothing to undo: no run to list.
        try {
            PrivateFolder::open(state_folder()).sub("runs").remove(name);
        } catch (const std::exception&) {
        }
    }
    try {
        prune_runs(bounds_, name);
    } catch (const std::exception&) {
        // the next run tries again
    }
}

const Path& RunJournal::folder() const { return folder_; }

void RunJournal::start()
{
    const Path state = state_folder();
    if (state.empty())
        throw JournalError({}, "the run journal has no folder: neither XDG_STATE_HOME nor HOME is set");
    std::optional<PrivateFolder> runs;
    std::string made; // the folder made here, while it is not yet the run's
    try {
        runs = PrivateFolder::open(state).sub("runs");
        const std::string time = folder_time(std::time(nullptr));
        // Runs of one job begun in the same second share a name, so later attempts add a number:
        // with the job pdf, 20250314-093005-pdf, then 20250314-093005-pdf-2, up to 1000.
        for (int attempt = 1; attempt <= 1000 && !open_; ++attempt) {
            const std::string name = time + "-" + job_ + (attempt > 1 ? "-" + std::to_string(attempt) : "");
            auto run = runs->make(name);
            if (!run)
                continue;
            // A run whose lock another takes first (one dropping old runs) is left to it.
            auto lock = run->try_lock(manifest::lock_name);
            if (!lock)
                continue;
            // Set once the lock is held and cleared once open_ has the folder, so the handler
            // below removes only a folder that this call made and locked.
            made = name;
            PrivateFile file = run->create(manifest::file_name);
            file.write(manifest::run_record(job_, now_ms(), inputs_, options_));
            open_ = std::make_unique<Open>(Open{std::move(*run), std::move(*lock), std::move(file), name, {}});
            made.clear();
        }
        if (!open_)
            throw FolderError(runs->path(), "no new folder could be made for the run");
        folder_ = open_->run.path();
    } catch (const FolderError& e) {
        // A run folder begun here goes again.
        if (runs && !made.empty()) {
            try {
                runs->remove(made);
            } catch (const FolderError&) {
            }
        }
        open_.reset();
        throw JournalError(e.path(), "the run journal cannot be written: " + e.reason());
    }
    try {
        prune_runs(bounds_, open_->name);
    } catch (const std::exception&) {
        // old runs stay until a later run can drop them
    }
}

void RunJournal::write(const std::string& record, bool sync)
{
    open_->manifest.write(record);
    if (sync)
        open_->manifest.sync();
}

// Returns the number to hand to left when the work ends. A throw means that the work must not
// begin. The first call also starts the run, so a run that touches no document leaves no folder.
int RunJournal::keep(const Touches& touches)
{
    if (!open_) {
        try {
            start();
        } catch (const JournalError& e) {
            const Path& file = touches.document ? *touches.document : touches.pdf ? *touches.pdf : e.path();
            throw JournalError(file, e.reason() + "; so it was left as it was");
        }
    }
    manifest::Entry entry;
    // `entries` goes up only after the record is written, so a document that could not be kept
    // leaves its number to the next one.
    entry.number = open_->entries + 1;
    bool copied = false;
    // Covers the files already in the entry; the one that failed is not there yet, and keep_file
    // removes its own partial copy.
    auto forget = [&] {
        for (const auto& f : entry.files)
            if (!f.kept.empty()) {
                try {
                    open_->run.remove(f.kept);
                } catch (const FolderError&) {
                    // the next run's pruning takes it away
                }
            }
    };
    std::error_code ec;
    for (const auto& [role, path] : {std::pair{"document", touches.document}, {"pdf", touches.pdf}}) {
        if (!path)
            continue;
        manifest::File file;
        file.role = role;
        file.path = fs::absolute(*path, ec);
        file.real = real_file(*path);
        const std::string name = kept_name(entry.number, role, file.real);
        try {
            const Kept kept = keep_file(file.real, open_->run, name);
            file.before = kept.facts;
            file.linked = kept.linked;
            // An empty name with before.exists false marks a file that was not there, such as a
            // PDF the work is the first to write.
            if (kept.facts.exists)
                file.kept = name;
            copied = copied || (kept.facts.exists && !kept.linked);
        } catch (const FolderError& e) {
            forget();
            throw JournalError(file.real, e.reason() + "; its original could not be kept in the run journal (" +
                                              path_to_utf8(folder_) + "), so it was left as it was");
        }
        entry.files.push_back(std::move(file));
    }
    try {
        // A copy is on another disk than the document: the note goes onto the disk with it.
        write(manifest::keep_record(entry), copied);
    } catch (const FolderError& e) {
        forget();
        throw JournalError(entry.files.empty() ? Path() : entry.files.front().real,
                           e.reason() + "; the run journal (" + path_to_utf8(folder_) +
                               ") cannot note it, so it was left as it was");
    }
    ++open_->entries;
    const int number = entry.number;
    open_->working.emplace(number, std::move(entry));
    return number;
}

void RunJournal::left(int number, bool ok, const std::string& reason)
{
    // Each number is good for one call: the entry leaves `working` here, and a second call throws.
    const auto found = open_->working.find(number);
    if (found == open_->working.end())
        throw std::logic_error("the run journal has no document " + std::to_string(number) + " in the works");
    manifest::Entry entry = std::move(found->second);
    open_->working.erase(found);
    bool copied = false;
    for (auto& file : entry.files) {
        FileFacts after;
        try {
            after = file_facts(file.real);
        } catch (const FolderError&) {
            after.exists = true; // there, but unreadable: not what the run left, as far as undo can tell
        }
        // A file absent before the work has no kept name and takes neither branch, but its new
        // state is still recorded in `after`.
        if (!file.kept.empty() && after.exists && after.sha256 == file.before.sha256) {
            // Not replaced: nothing to keep.
            try {
                open_->run.remove(file.kept);
            } catch (const FolderError&) {
            }
        } else if (!file.kept.empty() && !file.linked) {
            copied = true;
        }
        file.after = after;
    }
    entry.finished = true;
    entry.ok = ok;
    entry.reason = reason;
    // Set before the record is written: should that fail, the destructor still sees a changed run
    // and does not drop it as empty.
    open_->changed = open_->changed || std::any_of(entry.files.begin(), entry.files.end(), manifest::changed);
    try {
        write(manifest::left_record(entry), copied);
    } catch (const FolderError& e) {
        throw JournalError(entry.files.empty() ? Path() : entry.files.front().real,
                           e.reason() + "; the run journal (" + path_to_utf8(folder_) +
                               ") could not note what the work left: undo will leave this document alone");
    }
}

RunJournal* set_journal(RunJournal* journal) { return std::exchange(current(), journal); }

// The work runs only after keep has succeeded, and its own exception is passed on unchanged. One
// not derived from std::exception skips left; the document then stays in `working`, and the
// destructor treats it as changed.
void journaled(const Touches& touches, const std::function<void()>& work)
{
    RunJournal* journal = current();
    if (!journal) {
        work();
        return;
    }
    const int entry = journal->keep(touches);
    try {
        work();
    } catch (const std::exception& e) {
        try {
            journal->left(entry, false, e.what());
        } catch (const JournalError&) {
            // the work's own failure is the one to tell
        }
        throw;
    }
    journal->left(entry, true, {});
}

// Drops runs, oldest first, that are past the age limit or that must go to bring the total within
// the byte limit. The run named by `keep` is spared, but its bytes still count.
void prune_runs(const JournalBounds& bounds, const std::string& keep)
{
    const Path state = state_folder();
    if (state.empty())
        return;
    PrivateFolder runs = PrivateFolder::open(state).sub("runs");
    struct Run {
        std::string name;
        std::int64_t started_ms = 0;
        bool readable = false;
        std::uint64_t bytes = 0;
        std::optional<PrivateLock> lock; // held: not in progress, ours to drop
    };
    std::vector<Run> all;
    for (const auto& name : runs.names()) {
        const auto named_time = manifest::name_time(name);
        if (!named_time)
            continue; // not a run's folder
        try {
            PrivateFolder folder = runs.sub(name);
            Run run;
            run.name = name;
            run.bytes = folder_bytes(folder);
            // No lock is tried for the run to keep: without one it is passed over in the loop
            // below, as is a run whose lock is held elsewhere.
            if (name != keep)
                run.lock = folder.try_lock(manifest::lock_name);
            // Its first record is enough: when it began.
            std::string text;
            if (folder.size(manifest::file_name))
                text = folder.read(manifest::file_name, 4096);
            const manifest::Run parsed = manifest::parse(text);
            run.readable = parsed.readable;
            run.started_ms = parsed.readable ? parsed.started_ms : *named_time * 1000;
            all.push_back(std::move(run));
        } catch (const FolderError&) {
            // not a run's folder of ours: left alone
        }
    }
    // Oldest first.
    std::sort(all.begin(), all.end(), [](const Run& a, const Run& b) { return a.started_ms < b.started_ms; });
    const std::int64_t now = now_ms();
    const std::int64_t oldest = now - std::chrono::duration_cast<std::chrono::milliseconds>(bounds.age).count();
    std::uint64_t total = 0;
    for (const auto& run : all)
        total += run.bytes;
    for (auto& run : all) {
        // Past the age limit, or unreadable and more than a day (86400000 ms) old; the day spares
        // a folder whose first record is still being written.
        const bool expired = run.started_ms < oldest || (!run.readable && run.started_ms < now - 24 * 3600 * 1000);
        // With a limit of 100 bytes and unexpired runs of 50, 40 and 30, the total of 120 drops
        // the first; the remaining 70 are within the limit, so the others stay.
        if (!run.lock || !(expired || total > bounds.bytes))
            continue;
        try {
            PrivateFolder folder = runs.sub(run.name);
            // The lock file is passed over, so the run stays locked while its other files go; the
            // lock is released just before the folder itself is removed.
            for (const auto& name : folder.names())
                if (name != manifest::lock_name)
                    folder.remove(name);
            run.lock.reset();
            runs.remove(run.name);
            total -= run.bytes;
        } catch (const FolderError&) {
            // another try at the next run
        }
    }
}

} // namespace docops
