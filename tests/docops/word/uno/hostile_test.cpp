// Hostile and awkward documents through both jobs: each case is a scene (a
// document in a folder of its own, with what surrounds it), run once through
// the format job and once through the PDF job; the test asserts what the job
// did and what is left in the folder, file by file and byte by byte. A job
// that fails leaves every file as it was and adds none; one that succeeds
// changes its document or adds its PDF, and nothing else: no lock file and no
// temporary file ever appears beside a document.
//
// Most scenes run in this binary's office. Those about permissions run in a
// child program as an ordinary user: the tests' own user, or, when the tests
// run as root (whom file permissions do not stop), the user nobody; those
// about a full disk in a child program that mounts a small tmpfs in a mount
// namespace of its own.
#include "engine_fixture.h"
#include "scenes.h"

#include "app/state.h"
#include "docops/jobs.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace enginetest {
namespace {

enum class Job { format, pdf };

struct Case {
    const char* what;
    const char* fixture; // below tests/data
    std::string name;    // the document's name in its folder
    // The rest of the scene around the document; what it returns lives as
    // long as the scene.
    std::function<std::shared_ptr<void>(const fs::path& doc)> setup;
    // Empty: the job succeeds; else the start of its failure's reason.
    std::string format_fails;
    std::string pdf_fails;
};

struct Scene {
    const Case* c;
    Job job;
    fs::path doc;
    std::shared_ptr<void> keep;
    Snapshot before;
};

void write_file(const fs::path& file, const std::string& bytes)
{
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

std::string user_name()
{
    const passwd* pw = getpwuid(getuid());
    return pw ? pw->pw_name : std::to_string(getuid());
}

std::string host_name()
{
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    return name;
}

// LibreOffice's lock file beside a document, as its office writes it.
std::function<std::shared_ptr<void>(const fs::path&)> libreoffice_lock(std::string name, std::string user,
                                                                       std::string host, std::string profile)
{
    return [=](const fs::path& doc) -> std::shared_ptr<void> {
        write_file(doc.parent_path() / (".~lock." + doc.filename().string() + "#"),
                   name + "," + user + "," + host + ",18.12.2026 09:30," + profile + ";");
        return nullptr;
    };
}

// Word's owner file beside a document: the user's name in the ANSI code
// page after a length byte, padded to 54 bytes, then in UTF-16 after a
// length word, padded to 162 bytes.
std::function<std::shared_ptr<void>(const fs::path&)> word_owner_file(std::string owner_name, std::string ansi,
                                                                      std::u16string name)
{
    return [=](const fs::path& doc) -> std::shared_ptr<void> {
        std::string bytes(1, char(ansi.size()));
        bytes += ansi;
        bytes.resize(54, ' ');
        bytes += char(name.size() & 0xff);
        bytes += char(name.size() >> 8);
        for (const char16_t c : name) {
            bytes += char(c & 0xff);
            bytes += char(c >> 8);
        }
        while (bytes.size() < 162)
            bytes += std::string("\x20\x00", 2);
        write_file(doc.parent_path() / owner_name, bytes);
        return nullptr;
    };
}

// A process the process table shows as a LibreOffice of this user running on
// `profile` (a shell named soffice.bin with that profile on its command
// line; with none, on its default profile), for as long as the scene lives.
std::shared_ptr<void> office_process(const fs::path& doc, const std::string& profile)
{
    const fs::path bin = doc.parent_path() / "bin";
    fs::create_directory(bin);
    fs::create_symlink("/bin/sh", bin / "soffice.bin");
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        const std::string env = "-env:UserInstallation=" + profile;
        execl((bin / "soffice.bin").c_str(), "soffice.bin", "-c",
              "sleep 120; :", profile.empty() ? nullptr : env.c_str(), nullptr);
        _exit(127);
    }
    // The shell must be running before the job looks.
    for (int i = 0; i < 100 && !running(pid); ++i)
        usleep(10000);
    auto stop = [pid, bin](void*) {
        kill(-pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        std::error_code ec;
        fs::remove_all(bin, ec);
    };
    return std::shared_ptr<void>(nullptr, stop);
}

std::function<std::shared_ptr<void>(const fs::path&)> previous_pdf(fs::perms perms)
{
    return [=](const fs::path& doc) -> std::shared_ptr<void> {
        const fs::path pdf = docops::pdf_path(doc);
        write_file(pdf, "%PDF-1.4\n% the previous export\n%%EOF\n");
        fs::permissions(pdf, perms);
        return nullptr;
    };
}

std::function<std::shared_ptr<void>(const fs::path&)> mode(fs::perms perms, bool of_folder = false)
{
    return [=](const fs::path& doc) -> std::shared_ptr<void> {
        fs::permissions(of_folder ? doc.parent_path() : doc, perms);
        return nullptr;
    };
}

// Each case twice, once per job, in folders of their own below root.
std::vector<Scene> prepare(const std::vector<Case>& cases, const fs::path& root, bool for_nobody = false)
{
    std::vector<Scene> scenes;
    for (const auto& c : cases)
        for (const Job job : {Job::format, Job::pdf}) {
            const fs::path folder = root / (std::to_string(scenes.size()) + (job == Job::format ? "-format" : "-pdf"));
            fs::create_directory(folder);
            Scene s{&c, job, folder / c.name, nullptr, {}};
            fs::copy_file(data_dir() / c.fixture, s.doc);
            s.keep = c.setup ? c.setup(s.doc) : nullptr;
            if (for_nobody && geteuid() == 0) {
                // The ordinary user's own folder and files (the modes stay).
                lchown(folder.c_str(), 65534, 65534);
                for (const auto& e : fs::recursive_directory_iterator(folder))
                    lchown(e.path().c_str(), 65534, 65534);
            }
            s.before = snapshot(folder);
            scenes.push_back(std::move(s));
        }
    return scenes;
}

std::string job_arg(const Scene& s, const fs::path& doc)
{
    return (s.job == Job::format ? "format:" : "pdf:") + doc.string();
}

// What the job of a scene left in `folder` (the scene's folder, or a copy of it).
void check(const Scene& s, const std::optional<std::string>& failure, const fs::path& folder)
{
    SCOPED_TRACE(std::string(s.c->what) + (s.job == Job::format ? ", format job" : ", PDF job"));
    const std::string& fails = s.job == Job::format ? s.c->format_fails : s.c->pdf_fails;
    const Snapshot after = snapshot(folder);
    const fs::path doc = s.doc.filename();
    const fs::path pdf = docops::pdf_path(s.doc).filename();
    Snapshot expected_same = s.before;
    std::vector<fs::path> expected_new;
    if (!fails.empty()) {
        ASSERT_TRUE(failure.has_value()) << "the job succeeded";
        EXPECT_EQ(failure->rfind(fails, 0), 0u) << "reason: " << *failure;
    } else {
        ASSERT_FALSE(failure.has_value()) << "the job failed: " << *failure;
        if (s.job == Job::format) {
            ASSERT_TRUE(after.count(doc));
            EXPECT_NE(after.at(doc), s.before.at(doc)) << "the document was not written";
            if (doc.extension() == ".docx")
                EXPECT_EQ(xpath(Docx(folder / doc).document(), "(//w:pgSz)[1]/@w:w"), "11906") << "not A4";
            else
                EXPECT_EQ(after.at(doc).substr(0, 4), "\xD0\xCF\x11\xE0") << "not a Word 97 file";
            expected_same.erase(doc);
        } else {
            ASSERT_TRUE(after.count(pdf)) << "no PDF named " << pdf;
            EXPECT_FALSE(testsupport::pdf_text(folder / pdf).empty());
            if (s.before.count(pdf))
                EXPECT_NE(after.at(pdf), s.before.at(pdf)) << "the previous PDF stayed";
            else
                expected_new.push_back(pdf);
            expected_same.erase(pdf);
        }
    }
    EXPECT_EQ(added(s.before, after), expected_new) << "files added beside the document";
    for (const auto& [name, bytes] : expected_same) {
        const auto it = after.find(name);
        if (it == after.end())
            ADD_FAILURE() << name << " is gone";
        else
            EXPECT_TRUE(it->second == bytes) << name << " changed";
    }
}

TEST(Hostile, LockedProtectedAndOddlyNamedDocumentsInBothJobs)
{
    const std::string me = user_name(), here = host_name();
    const std::string own_profile = "file://" + (office().profile.parent_path() / "engine-profile-9").string();
    const std::vector<Case> cases = {
        {"locked by another user in LibreOffice", "basic.docx", "报告.docx",
         libreoffice_lock("张三", "zhangsan", "pc-7", "file:///home/zhangsan/.config/libreoffice/4"), "locked by 张三",
         ""},
        {"a .doc locked by another user (no name set)", "basic.doc", "memo.doc",
         libreoffice_lock("", "lisi", here, "file:///home/lisi/.config/libreoffice/4"), "locked by lisi", ""},
        {"locked by this user's LibreOffice, still running", "basic.docx", "live.docx",
         [&](const fs::path& doc) {
             libreoffice_lock("", me, here, "file:///tmp/quorvel-test-live-profile")(doc);
             return office_process(doc, "file:///tmp/quorvel-test-live-profile");
         },
         "locked by " + me, ""},
        {"locked by this user's LibreOffice on its default profile, still running", "basic.docx", "default.docx",
         [&](const fs::path& doc) {
             const char* config = std::getenv("XDG_CONFIG_HOME");
             const fs::path base = config && *config == '/' ? fs::path(config) : home() / ".config";
             libreoffice_lock("", me, here, "file://" + (base / "libreoffice/4").string())(doc);
             return office_process(doc, "");
         },
         "locked by " + me, ""},
        {"open in Word (its owner file beside it)", "basic.docx", "季度报告-2024.docx",
         word_owner_file("~$报告-2024.docx", "\xCD\xF5\xCE\xE5", u"王五"), "locked by 王五", ""},
        {"a short name open in Word", "basic.doc", "memo.doc", word_owner_file("~$memo.doc", "zhao", u"zhao"),
         "locked by zhao", ""},
        {"a stale lock of this user whose office is gone", "basic.docx", "stale.docx",
         libreoffice_lock("", me, here, "file:///tmp/quorvel-test-gone-profile"), "", ""},
        {"a lock left by an office of the engine's own", "basic.docx", "own.docx",
         libreoffice_lock("", me, here, own_profile), "", ""},
        {"a password to modify", "hostile/write-protected.docx", "pw.docx", nullptr,
         "write-protected: a password is needed to modify it", ""},
        {"read-only recommended", "hostile/read-only-recommended.docx", "ro.docx", nullptr,
         "write-protected: it is marked to be opened read-only", ""},
        {"editing restricted to reading", "hostile/editing-restricted.docx", "restricted.docx", nullptr,
         "write-protected: editing it is restricted to reading", ""},
        {"a backslash in the name", "basic.docx", "a\\b.docx", nullptr, "", ""},
        {"a name that is not valid UTF-8", "basic.doc", "\xff\xfe\xe6\x8a\xa5.doc", nullptr, "", ""},
        {"a line break in the name", "basic.docx", "a\nb.docx", nullptr, "", ""},
        {"a tab and an escape character in the name", "basic.doc", "tab\tescape\x1b[0m.doc", nullptr, "", ""},
        {"a previous PDF", "basic.docx", "again.docx", previous_pdf(fs::perms(0644)), "", ""},
    };
    app::set_defaults();
    TempDir root;
    for (auto& s : prepare(cases, root.path())) {
        std::optional<std::string> failure;
        try {
            if (s.job == Job::format)
                docops::formate_doc(s.doc);
            else
                docops::doc2pdf(s.doc);
        } catch (const word::Error& e) {
            EXPECT_EQ(e.path(), s.doc);
            failure = e.reason();
        }
        check(s, failure, s.doc.parent_path());
    }
}

TEST(Hostile, FolderRunsFindAndNameOddlyNamedDocuments)
{
    TempDir dir;
    const std::vector<std::string> names{"a\\b.docx", "\xff\xfe\xe6\x8a\xa5.doc", "c\\\\d\\.docx"};
    for (const auto& n : names)
        dir.copy(data_dir() / (n.ends_with(".doc") ? "basic.doc" : "basic.docx"), n);
    app::set_defaults();
    docops::formate_dir(dir.path());
    docops::doc2pdf_dir(dir.path());
    for (const auto& n : names) {
        SCOPED_TRACE(n);
        EXPECT_NE(file_bytes(dir / n), file_bytes(data_dir() / (n.ends_with(".doc") ? "basic.doc" : "basic.docx")));
        EXPECT_NE(testsupport::pdf_text(docops::pdf_path(dir / n)).find("通知"), std::string::npos);
    }
    EXPECT_EQ(snapshot(dir.path()).size(), 2 * names.size()) << "files beside the documents";
}

// File permissions, as an ordinary user in a child program: nobody when the
// tests run as root, else the tests' own user, whose files these are.
TEST(Hostile, PermissionsOfAnOrdinaryUserInBothJobs)
{
    const std::vector<Case> cases = {
        {"a document of mode 444", "basic.docx", "ro.docx", mode(fs::perms(0444)),
         "permission denied: the file cannot be written", ""},
        {"a .doc of mode 444", "basic.doc", "ro.doc", mode(fs::perms(0444)),
         "permission denied: the file cannot be written", ""},
        {"a folder that cannot be written", "basic.docx", "in-ro-folder.docx", mode(fs::perms(0555), true),
         "permission denied: the folder cannot be written", "permission denied: the folder cannot be written"},
        {"a document that cannot be read", "basic.docx", "secret.docx", mode(fs::perms::none),
         "permission denied (the file cannot be read)", "permission denied (the file cannot be read)"},
        {"a previous PDF of mode 444", "basic.docx", "old.docx", previous_pdf(fs::perms(0444)), "",
         "permission denied: the file cannot be written"},
    };
    TempDir root, home;
    fs::permissions(root.path(), fs::perms(0755));
    fs::permissions(home.path(), fs::perms(0777));
    const auto scenes = prepare(cases, root.path(), true);
    std::vector<std::string> args{"jobs", "--home", home.path().string(), "--user"};
    for (const auto& s : scenes)
        args.push_back(job_arg(s, s.doc));
    const JobsRun run = run_jobs(args);
    ASSERT_GT(run.office, 0) << "the child did not start: " << run.first;
    ASSERT_EQ(run.results.size(), scenes.size());
    for (std::size_t i = 0; i < scenes.size(); ++i)
        check(scenes[i], run.results[i], scenes[i].doc.parent_path());
    // The folders' owner may empty them again.
    for (const auto& s : scenes)
        fs::permissions(s.doc.parent_path(), fs::perms::owner_all, fs::perm_options::add);
}

// A full disk, for the document and for the PDF: a tmpfs filled to the last
// byte in a child program's own mount namespace.
TEST(Hostile, AFullDiskLeavesTheOriginalAndThePreviousPdf)
{
    const std::vector<Case> cases = {
        {"a full disk", "basic.docx", "full.docx", previous_pdf(fs::perms(0644)), "no space left on the device",
         "no space left on the device"},
        {"a full disk, .doc", "basic.doc", "full.doc", nullptr, "no space left on the device",
         "no space left on the device"},
    };
    TempDir from, mount, to;
    const auto scenes = prepare(cases, from.path());
    std::vector<std::string> args{
        "jobs", "--tmpfs", mount.path().string(), "256", from.path().string(), to.path().string()};
    for (const auto& s : scenes)
        args.push_back(job_arg(s, mount.path() / s.doc.lexically_relative(from.path())));
    const JobsRun run = run_jobs(args);
    if (run.first.rfind("no tmpfs:", 0) == 0)
        GTEST_SKIP() << "a private tmpfs needs root (or a user namespace): " << run.first;
    ASSERT_GT(run.office, 0) << "the child did not start: " << run.first;
    ASSERT_EQ(run.results.size(), scenes.size());
    for (std::size_t i = 0; i < scenes.size(); ++i)
        check(scenes[i], run.results[i], to.path() / scenes[i].doc.parent_path().lexically_relative(from.path()));
}

} // namespace
} // namespace enginetest
