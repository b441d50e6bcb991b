// The run journal and undo on real files, without an engine: the work on a
// document is played here as the engines do it (a new file renamed over the
// old one). What is kept and how (a link on the same file system, a copy on
// another), what undo puts back and what it leaves, the journal's folder
// private and never followed through a link, a full disk, a run cut short,
// and the bounds.
#include "docops/journal.h"
#include "docops/journal_manifest.h"
#include "docops/undo.h"
#include "support/support.h"

#include <gmock/gmock.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Checks what the run journal keeps and what undo puts back, on real files in a temporary folder.
// A test makes its files, opens a RunJournal in a block and works through work_on(), which has the
// files kept, the work done and the result noted; after the block, when the journal's destructor
// has ended the run, it calls undo() and compares. The fixture points XDG_STATE_HOME into the
// temporary folder, so the journal and its runs are found there. This helper writes in place and
// keeps an existing file's inode, whereas replace() puts a new file under the name, as the engines
// do.
void write(const fs::path& file, const std::string& bytes)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

// As an engine writes a file: a new one renamed over the old.
void replace(const fs::path& file, const std::string& bytes)
{
    // In the same folder, so that the rename stays within one file system and swaps the file in
    // one step. The old inode lives on under any other link to it, which is what lets the journal
    // keep an original by linking.
    const fs::path temporary = file.parent_path() / ".~engine.tmp";
    write(temporary, bytes);
    fs::rename(temporary, file);
}

// Uses lstat, so a symbolic link is described itself and not what it points to. If the call fails,
// the test is marked as failed and the caller gets a zeroed structure.
struct stat stat_of(const fs::path& file)
{
    struct stat st {};
    EXPECT_EQ(::lstat(file.c_str(), &st), 0) << file;
    return st;
}

// A tmpfs of `kilobytes` mounted at a folder for the life of the object
// (root only); mounted() says whether it is.
class SmallDisk {
public:
    SmallDisk(const fs::path& at, int kilobytes) : at_(at)
    {
        fs::create_directories(at);
        const std::string options = "size=" + std::to_string(kilobytes) + "k,mode=0700";
        // The user is checked first, so mount() is not even tried without root; the folder is then
        // a plain one on the ordinary disk and the test has to skip. The mode is given because a
        // tmpfs is otherwise writable by every user.
        mounted_ = ::geteuid() == 0 && ::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallDisk()
    {
        // MNT_DETACH takes the mount out of the tree at once, even if something in it is still in
        // use. The tests declare the disk after the temporary folder that holds it, so it is
        // unmounted before that folder is deleted.
        if (mounted_)
            ::umount2(at_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }

private:
    fs::path at_;
    bool mounted_ = false;
};

// A macro because GTEST_SKIP returns from the function it stands in: inside a helper function it
// would leave only the helper, and the test would go on without its small disk.
#define SKIP_UNLESS_MOUNTED(disk)                                                                                      \
    if (!(disk).mounted())                                                                                             \
    GTEST_SKIP() << "a small file system of its own needs root to be mounted (tmpfs); this run is not root"

// Gives each test its own folder and a journal below it, and plays a job's work on a document
// through work_on() and its reversal through undo().
class JournalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Copied into a string before setenv() below, which may make the pointer from getenv()
        // invalid. An unset variable leaves the optional empty, and TearDown then unsets it again
        // instead of setting it to nothing.
        if (const char* state = std::getenv("XDG_STATE_HOME"))
            state_before_ = state;
        setenv("XDG_STATE_HOME", state().c_str(), 1);
    }
    void TearDown() override
    {
        if (state_before_)
            setenv("XDG_STATE_HOME", state_before_->c_str(), 1);
        else
            unsetenv("XDG_STATE_HOME");
    }
    fs::path state() const { return dir.path() / "state"; }
    fs::path runs() const { return state() / "quorvel" / "runs"; }
    fs::path at(const std::string& relative) const { return dir.path() / relative; }

    // One document's work in a run: the files kept, `work` done, the files noted.
    static void work_on(docops::RunJournal& journal, const docops::Touches& touches, const std::function<void()>& work)
    {
        // journaled() takes no journal as an argument but uses the one set here. The previous one
        // is put back on a throw as well, which happens when a file cannot be kept; otherwise the
        // setting would still point at a test's local journal after its end.
        docops::RunJournal* previous = docops::set_journal(&journal);
        try {
            docops::journaled(touches, work);
        } catch (...) {
            docops::set_journal(previous);
            throw;
        }
        docops::set_journal(previous);
    }

    // Undoes a run; each file's outcome by its path.
    struct Outcome {
        // The map answers what became of a file, the vector in which order undo reported them,
        // which the map's sorting by path would lose.
        std::string name;
        std::map<fs::path, docops::FileUndo> files;
        std::vector<fs::path> order;
    };
    static Outcome undo(const std::string& name = {}, bool dry_run = false)
    {
        Outcome out;
        out.name = docops::undo_run(name, dry_run, [&](const docops::FileUndo& f) {
            out.files[f.path] = f;
            out.order.push_back(f.path);
        });
        return out;
    }

    testsupport::TempDir dir;

private:
    std::optional<std::string> state_before_;
};

TEST_F(JournalTest, UndoPutsBackEachDocumentAsItWasRemovesTheCreatedPdfAndBringsBackTheReplacedOne)
{
    const fs::path a = at("T/a.docx"), a_pdf = at("T/a.pdf"), b = at("T/sub/b.doc"), b_pdf = at("T/sub/b.pdf");
    write(a, "original a");
    write(a_pdf, "the PDF that was there");
    write(b, "original b");
    ::chmod(a.c_str(), 0640);
    // Ten days back, so that the restored time cannot be mistaken for the time of the run or of
    // the undo.
    const auto a_time = fs::last_write_time(a) - std::chrono::hours(240);
    fs::last_write_time(a, a_time);
    {
        docops::RunJournal journal("format", {at("T")}, {{"size", "12"}, {"pdf", "1"}});
        // The first path is the document, the second its PDF. a.pdf existed before the run and
        // b.pdf did not, which is why undo restores the one and removes the other.
        work_on(journal, {a, a_pdf}, [&] {
            replace(a_pdf, "pdf of a");
            replace(a, "formatted a");
        });
        work_on(journal, {b, b_pdf}, [&] {
            replace(b_pdf, "pdf of b");
            replace(b, "formatted b");
        });
    }
    const auto runs = docops::list_runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].job, "format");
    EXPECT_EQ(runs[0].documents_changed, 2);
    EXPECT_EQ(runs[0].pdfs_written, 2);
    EXPECT_EQ(runs[0].state, docops::RunInfo::ended);
    EXPECT_THAT(runs[0].inputs, ElementsAre(at("T")));
    EXPECT_THAT(runs[0].options, ElementsAre(std::pair<std::string, std::string>{"size", "12"},
                                             std::pair<std::string, std::string>{"pdf", "1"}));

    // The dry run reports the same four files but must not mark the run as undone, or the real
    // undo below would find nothing to do.
    const auto dry = undo({}, true);
    EXPECT_EQ(dry.files.size(), 4u);
    EXPECT_EQ(testsupport::file_bytes(a), "formatted a") << "a dry run changes nothing";
    EXPECT_TRUE(fs::exists(b_pdf));

    const auto done = undo();
    EXPECT_EQ(done.name, runs[0].name);
    // The last document first, its PDF before it.
    EXPECT_THAT(done.order, ElementsAre(b_pdf, b, a_pdf, a));
    EXPECT_EQ(done.files.at(b_pdf).what, docops::FileUndo::removed);
    for (const auto& f : {b, a_pdf, a})
        EXPECT_EQ(done.files.at(f).what, docops::FileUndo::restored) << f;
    EXPECT_EQ(testsupport::file_bytes(a), "original a");
    EXPECT_EQ(testsupport::file_bytes(b), "original b");
    EXPECT_EQ(testsupport::file_bytes(a_pdf), "the PDF that was there");
    EXPECT_FALSE(fs::exists(b_pdf));
    // The mask drops the file type, which st_mode also holds, and leaves the permission bits to
    // compare with 0640.
    EXPECT_EQ(stat_of(a).st_mode & 07777, 0640u);
    EXPECT_EQ(fs::last_write_time(a), a_time);
    EXPECT_EQ(docops::list_runs().at(0).state, docops::RunInfo::undone);
    EXPECT_THAT([] { undo(); }, ::testing::ThrowsMessage<docops::JournalError>(HasSubstr("no run to undo")));
}

TEST_F(JournalTest, AFileChangedSinceTheRunIsLeftAsItIsAndSaidSo)
{
    const fs::path a = at("T/a.docx"), b = at("T/b.docx");
    write(a, "original a");
    write(b, "original b");
    {
        docops::RunJournal journal("headers", {at("T")}, {{"template", "/t/moban.docx"}});
        // The empty second path says that this job touches no PDF.
        work_on(journal, {a, {}}, [&] { replace(a, "pasted a"); });
        work_on(journal, {b, {}}, [&] { replace(b, "pasted b"); });
    }
    write(b, "edited by hand after the run"); // in place
    const auto done = undo();
    EXPECT_EQ(done.files.at(a).what, docops::FileUndo::restored);
    EXPECT_EQ(done.files.at(b).what, docops::FileUndo::left);
    EXPECT_THAT(done.files.at(b).reason, HasSubstr("changed after the run"));
    // The file is not overwritten, so the reason has to tell the user where the original still
    // lies; only the journal's folder is compared, because the run's name depends on the time.
    EXPECT_THAT(done.files.at(b).reason, HasSubstr("original is kept at " + runs().string()));
    EXPECT_EQ(testsupport::file_bytes(a), "original a");
    EXPECT_EQ(testsupport::file_bytes(b), "edited by hand after the run");
}

TEST_F(JournalTest, ADocumentReachedThroughALinkIsRestoredWhereTheLinkPointsAndTheLinkStays)
{
    const fs::path real = at("elsewhere/real.docx"), link = at("T/link.docx");
    write(real, "original");
    fs::create_directories(link.parent_path());
    fs::create_symlink(real, link);
    {
        docops::RunJournal journal("format", {at("T")}, {});
        // The link is resolved first: a rename onto the link's own name would replace the link by
        // a file and leave the real document unchanged.
        work_on(journal, {link, {}}, [&] { replace(fs::canonical(link), "formatted"); });
    }
    const auto done = undo();
    ASSERT_EQ(done.files.count(real), 1u) << "the file the run changed";
    EXPECT_EQ(done.files.at(real).what, docops::FileUndo::restored);
    EXPECT_EQ(testsupport::file_bytes(real), "original");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), real);
}

TEST_F(JournalTest, OnTheDocumentsFileSystemTheOriginalItselfIsKeptByALinkAndComesBack)
{
    const fs::path a = at("T/a.docx");
    write(a, "original");
    // Equal bytes could also come from a copy. The inode number tells whether the kept file, and
    // later the restored one, is the original itself.
    const ino_t original = stat_of(a).st_ino;
    std::string kept_at;
    {
        docops::RunJournal journal("format", {a}, {});
        // The search runs inside the work because the journal must already hold the original at
        // that moment; after replace() the document's name leads to the new file.
        work_on(journal, {a, {}}, [&] {
            // Before the engine writes: the journal holds the very file.
            for (const auto& e : fs::directory_iterator(journal.folder()))
                if (e.path().filename().string().find("-document") != std::string::npos)
                    kept_at = e.path();
            replace(a, "formatted");
        });
    }
    ASSERT_FALSE(kept_at.empty());
    EXPECT_EQ(stat_of(kept_at).st_ino, original);
    EXPECT_EQ(testsupport::file_bytes(kept_at), "original");
    undo();
    EXPECT_EQ(stat_of(a).st_ino, original) << "the original file is back, not a copy";
    EXPECT_EQ(testsupport::file_bytes(a), "original");
}

TEST_F(JournalTest, OnAnotherFileSystemTheOriginalIsCopiedAndComesBackWithItsModeAndTime)
{
    // The documents lie on this disk and the journal on the one of the temporary folder. A hard
    // link cannot cross file systems, so the journal has to copy.
    SmallDisk disk(at("other"), 1024);
    SKIP_UNLESS_MOUNTED(disk);
    const fs::path a = at("other/a.docx");
    // 5008 bytes with the telling word at the very end, so a copy that was cut off would be
    // noticed.
    write(a, std::string(5000, 'x') + "original");
    ::chmod(a.c_str(), 0604);
    const auto when = fs::last_write_time(a) - std::chrono::hours(48);
    fs::last_write_time(a, when);
    const ino_t original = stat_of(a).st_ino;
    std::string kept_at;
    {
        docops::RunJournal journal("format", {a}, {});
        work_on(journal, {a, {}}, [&] {
            for (const auto& e : fs::directory_iterator(journal.folder()))
                if (e.path().filename().string().find("-document") != std::string::npos)
                    kept_at = e.path();
            replace(a, "formatted");
        });
    }
    ASSERT_FALSE(kept_at.empty());
    EXPECT_NE(stat_of(kept_at).st_dev, stat_of(a).st_dev);
    EXPECT_NE(stat_of(kept_at).st_ino, original);
    EXPECT_EQ(testsupport::file_bytes(kept_at), std::string(5000, 'x') + "original");
    EXPECT_EQ(stat_of(kept_at).st_mode & 07777, 0600u) << "the copy is the user's alone";
    const auto done = undo();
    EXPECT_EQ(done.files.at(a).what, docops::FileUndo::restored) << done.files.at(a).reason;
    EXPECT_EQ(testsupport::file_bytes(a), std::string(5000, 'x') + "original");
    // The kept copy has mode 0600, so 0604 cannot come from it; the journal must have noted the
    // document's own mode and time.
    EXPECT_EQ(stat_of(a).st_mode & 07777, 0604u);
    EXPECT_EQ(fs::last_write_time(a), when);
}

TEST_F(JournalTest, ADocumentTheJournalCannotKeepOnAFullDiskIsNotWorkedOn)
{
    // The journal's disk too small for the document, and one full to the last byte.
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full ? "a full disk" : "a disk too small for the document");
        testsupport::TempDir where;
        // Each round has a state folder of its own, so a full disk does not carry over. TearDown
        // puts the variable back.
        setenv("XDG_STATE_HOME", (where.path() / "state").c_str(), 1);
        SmallDisk disk(where.path() / "state", 64);
        SKIP_UNLESS_MOUNTED(disk);
        if (full) {
            std::ofstream filler(where.path() / "state" / "filler", std::ios::binary);
            const std::string block(4096, 'f');
            // Writes until a block no longer fits: the stream then turns false and the loop ends.
            while (filler.write(block.data(), block.size()))
                ;
        }
        const fs::path a = where.path() / "a.docx";
        // 200 * 1024 = 204800 bytes cannot fit on a disk of 65536, so the copy fails on the way.
        // The 100 bytes of the other round would fit, and fail only because of the filler.
        write(a, std::string(full ? 100 : 200 * 1024, 'o'));
        const std::string before = testsupport::file_bytes(a);
        docops::RunJournal journal("format", {a}, {});
        bool worked = false;
        try {
            work_on(journal, {a, {}}, [&] {
                worked = true;
                replace(a, "formatted");
            });
            ADD_FAILURE() << "kept on a full disk";
        } catch (const docops::JournalError& e) {
            EXPECT_THAT(e.reason(), HasSubstr("no space left on the device"));
            EXPECT_THAT(e.reason(), HasSubstr("left as it was"));
        }
        EXPECT_FALSE(worked);
        EXPECT_EQ(testsupport::file_bytes(a), before);
        // The path can be empty, when the disk was too full for the run to get a folder at all;
        // then there is nothing to look through.
        if (!journal.folder().empty()) {
            for (const auto& e : fs::directory_iterator(journal.folder())) {
                EXPECT_THAT(e.path().filename().string(), ::testing::AnyOf("manifest", "lock"))
                    << "nothing half-kept is left";
            }
        }
    }
}

TEST_F(JournalTest, TheJournalsFolderIsMadeForTheUserAloneAndRefusedWhenOthersCouldHaveMadeItOrWriteInIt)
{
    const fs::path a = at("a.docx");
    write(a, "original");
    {
        docops::RunJournal journal("pdf", {a}, {});
        // An export changes no document, so the first path is empty and only the PDF is named.
        work_on(journal, {{}, at("a.pdf")}, [&] { replace(at("a.pdf"), "pdf"); });
        for (const fs::path& folder : {state() / "quorvel", runs(), journal.folder()})
            EXPECT_EQ(stat_of(folder).st_mode & 07777, 0700u) << folder;
        // No bit for group or others on anything in the folder. a.pdf did not exist before, so no
        // original is linked here that would bring its own mode along.
        for (const auto& e : fs::directory_iterator(journal.folder()))
            EXPECT_EQ(stat_of(e.path()).st_mode & 077, 0u) << e.path();
    }

    const fs::path victim = at("victim");
    struct Case {
        const char* what;
        std::function<bool()> make; // false: this case cannot be made here
        const char* refusal;
    };
    const Case cases[] = {
        {"quorvel is a link",
         [&] {
             fs::create_directories(state());
             fs::create_directory_symlink(victim, state() / "quorvel");
             return true;
         },
         "symbolic link"},
        {"runs is a link",
         [&] {
             fs::create_directories(state() / "quorvel");
             fs::create_directory_symlink(victim, runs());
             return true;
         },
         "symbolic link"},
        {"quorvel is writable by all",
         [&] {
             fs::create_directories(runs());
             return ::chmod((state() / "quorvel").c_str(), 0777) == 0;
         },
         "every user may write it"},
        {"runs is writable by a group another user is in",
         [&] {
             fs::create_directories(runs());
             // nogroup, the group of the user nobody (root alone may give it).
             return ::chmod(runs().c_str(), 0770) == 0 && ::chown(runs().c_str(), uid_t(-1), 65534) == 0;
         },
         "its group may write it"},
        {"quorvel is a file",
         [&] {
             write(state() / "quorvel", "");
             return true;
         },
         "it is no folder"},
        {"runs belongs to another user",
         [&] {
             fs::create_directories(runs());
             // Any user but the one running the test; if that is 65534 itself, the number beside
             // it serves.
             const uid_t other = ::geteuid() == 65534 ? 65533 : 65534;
             return ::chown(runs().c_str(), other, other) == 0; // root alone may
         },
         "it belongs to "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the case before left. remove_all() deletes a symbolic link itself and does
        // not go through it, so the victim folder is removed separately.
        fs::remove_all(state());
        fs::remove_all(victim);
        fs::create_directories(victim);
        if (!c.make()) {
            std::printf("not tried here (needs root): %s\n", c.what);
            continue;
        }
        // Stands outside the try block: the constructor is expected not to throw even with a bad
        // folder. The refusal comes when the first document is to be kept, before any work on it.
        docops::RunJournal journal("format", {a}, {});
        bool worked = false;
        try {
            work_on(journal, {a, {}}, [&] { worked = true; });
            ADD_FAILURE() << "the folder was taken";
        } catch (const docops::JournalError& e) {
            EXPECT_THAT(e.reason(), HasSubstr(c.refusal));
        }
        EXPECT_FALSE(worked) << "the document is not worked on";
        EXPECT_TRUE(fs::is_empty(victim)) << "nothing written where the link leads";
        EXPECT_THROW(docops::list_runs(), docops::JournalError);
    }
}

TEST_F(JournalTest, ALinkInTheJournalsFolderIsNeverFollowed)
{
    const fs::path victim = at("victim");
    fs::create_directories(victim);
    // Shaped like a real first record, so that following one of the links would show up as an
    // extra run in list_runs().
    write(victim / "manifest", "run\t1\tformat\t0\n");
    const fs::path a = at("a.docx");
    write(a, "original");
    // Links under every name a run of this second and the next could take.
    fs::create_directories(runs());
    const std::time_t now = std::time(nullptr);
    // Three names, from now to now + 2, so that the clock may move on before the journal picks its
    // name. The name is built from local time, as in the journal's folders.
    for (std::time_t t = now; t <= now + 2; ++t) {
        char name[32];
        std::tm parts{};
        localtime_r(&t, &parts);
        std::strftime(name, sizeof name, "%Y%m%d-%H%M%S-format", &parts);
        fs::create_directory_symlink(victim, runs() / name);
    }
    {
        docops::RunJournal journal("format", {a}, {});
        work_on(journal, {a, {}}, [&] { replace(a, "formatted"); });
        EXPECT_FALSE(fs::is_symlink(journal.folder())) << journal.folder();
        EXPECT_EQ(journal.folder().parent_path(), runs());
    }
    EXPECT_EQ(docops::list_runs().size(), 1u) << "the links are no runs";
    undo();
    EXPECT_EQ(testsupport::file_bytes(a), "original");
    // The victim still holds one entry, its manifest, so the run wrote nothing through a link.
    EXPECT_EQ(std::distance(fs::directory_iterator(victim), fs::directory_iterator()), 1);
    EXPECT_EQ(testsupport::file_bytes(victim / "manifest"), "run\t1\tformat\t0\n");
    // Dropping old runs leaves a link and what it leads to alone too.
    docops::prune_runs({std::chrono::hours(0), 0});
    EXPECT_TRUE(fs::exists(victim / "manifest"));
}

TEST_F(JournalTest, ARunCutShortIsUndoneForTheDocumentsItFinishedAndLeavesTheOneInTheWorks)
{
    const fs::path a = at("T/a.docx"), b = at("T/b.docx"), c = at("T/c.docx");
    for (const auto& f : {a, b, c})
        write(f, "original " + f.filename().string());
    std::string name;
    {
        docops::RunJournal journal("format", {at("T")}, {});
        work_on(journal, {a, {}}, [&] { replace(a, "formatted"); });
        // b: kept, then the program ends in the middle of its work (no
        // record after it, no end of the run).
        journal.keep({b, {}});
        replace(b, "formatted");
        // Taken while the journal is alive. At the end of the block it records the end of the run,
        // and the folder would no longer look like that of a killed program, so the copy made here
        // replaces the finished folder afterwards.
        name = fs::path(journal.folder()).filename();
        // What a killed program leaves: the manifest as it was written so far.
        const std::string manifest = testsupport::file_bytes(journal.folder() / "manifest");
        fs::copy(journal.folder(), at("cut"));
        write(at("cut/manifest"), manifest);
    }
    fs::remove_all(runs() / name);
    fs::rename(at("cut"), runs() / name);
    ASSERT_EQ(docops::list_runs().at(0).state, docops::RunInfo::cut_short);
    const auto done = undo();
    EXPECT_EQ(done.files.at(a).what, docops::FileUndo::restored);
    EXPECT_EQ(testsupport::file_bytes(a), "original a.docx");
    // b was kept, but no record of its result follows. Undo cannot tell the run's change from a
    // later one and leaves the file alone.
    EXPECT_EQ(done.files.at(b).what, docops::FileUndo::left);
    EXPECT_THAT(done.files.at(b).reason, HasSubstr("ended while working on it"));
    EXPECT_EQ(testsupport::file_bytes(b), "formatted");
    EXPECT_EQ(done.files.count(c), 0u) << "never reached";
    EXPECT_EQ(testsupport::file_bytes(c), "original c.docx");
}

TEST_F(JournalTest, ARecordCutShortAtTheEndOfTheManifestIsNoRecord)
{
    // The start is given in milliseconds, the end record below in seconds: 1700000000000 and
    // 1700000100 are 100 seconds apart.
    const std::string head = docops::manifest::run_record("pdf", 1700000000000, {"/t"}, {});
    const auto whole = docops::manifest::parse(head + "end\t1700000100\n");
    EXPECT_TRUE(whole.readable);
    EXPECT_EQ(whole.ended, 1700000100);
    // Without the line break the number may be only the first digits of a longer one, so the
    // record does not count, while the records before it stay readable.
    const auto cut = docops::manifest::parse(head + "end\t1700000100");
    EXPECT_TRUE(cut.readable);
    EXPECT_FALSE(cut.ended);
    // Fields with tabs, line breaks and backslashes come back as they were.
    docops::manifest::Entry entry;
    entry.number = 1;
    docops::manifest::File file;
    file.role = "document";
    file.path = "/t/a\tb\nc\\d.docx";
    file.real = file.path;
    entry.files.push_back(file);
    const auto odd = docops::manifest::parse(head + docops::manifest::keep_record(entry));
    ASSERT_EQ(odd.entries.size(), 1u);
    EXPECT_EQ(odd.entries[0].files.at(0).path, file.path);
}

TEST_F(JournalTest, OldRunsGoAfterTheirDaysAndTheOldestFirstBeyondTheSizeButNeverARunInProgress)
{
    // Runs as earlier days left them: a manifest's first record and a kept file.
    auto old_run = [&](const std::string& name, std::int64_t started, std::size_t bytes) {
        // The age of a run is taken from this record and not from the folder's name: names dated
        // 2020 stand for runs 1 to 31 days old, and two of them survive.
        write(runs() / name / "manifest", docops::manifest::run_record("format", started * 1000, {"/t"}, {}));
        write(runs() / name / "000001-document.docx", std::string(bytes, 'k'));
        fs::permissions(runs() / name, fs::perms::owner_all, fs::perm_options::replace);
    };
    const std::int64_t now = std::time(nullptr);
    const std::int64_t day = 24 * 3600;
    fs::create_directories(runs());
    // create_directories() gives the modes the umask allows, and the journal refuses folders that
    // others could write in, so they are narrowed by hand.
    fs::permissions(state() / "quorvel", fs::perms::owner_all, fs::perm_options::replace);
    fs::permissions(runs(), fs::perms::owner_all, fs::perm_options::replace);
    old_run("20200101-000000-format", now - 31 * day, 10);
    old_run("20200102-000000-format", now - 20 * day, 3000);
    old_run("20200103-000000-format", now - 10 * day, 3000);
    old_run("20200104-000000-format", now - 1 * day, 3000);

    const fs::path a = at("a.docx");
    write(a, std::string(2000, 'a'));
    {
        // This run in progress is the newest; together they are over 7000 bytes.
        docops::RunJournal journal("format", {a}, {}, {std::chrono::hours(24 * 30), 7000});
        // The 31-day run goes because of its age. The other three hold 9000 bytes of kept files,
        // over the limit of 7000; without the oldest 6000 remain, which fits. The 2000 bytes kept
        // here for a.docx push no further run out.
        work_on(journal, {a, {}}, [&] { replace(a, "formatted"); });
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(runs()))
            left.push_back(e.path().filename());
        // A directory is read in no fixed order. The names begin with their date, so sorting puts
        // the oldest first and the run in progress last.
        std::sort(left.begin(), left.end());
        EXPECT_THAT(left, ElementsAre("20200103-000000-format", "20200104-000000-format",
                                      fs::path(journal.folder()).filename().string()))
            << "31 days old: gone; then the oldest until the rest fit";

        // However small the bounds, a run in progress stays.
        docops::prune_runs({std::chrono::hours(0), 0});
        EXPECT_TRUE(fs::exists(journal.folder()));
        EXPECT_EQ(docops::list_runs().back().state, docops::RunInfo::in_progress);
        // Undo refuses here, since it would otherwise put files back while the job may still be
        // changing them.
        EXPECT_THAT([] { undo(); }, ::testing::ThrowsMessage<docops::JournalError>(HasSubstr("in progress")));
    }
}

} // namespace
