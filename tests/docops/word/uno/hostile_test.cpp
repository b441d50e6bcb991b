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
// namespace of its own; those about the office's bounds in a child program
// whose bounds are set small. The scenes with links count, from outside the
// office, the connections to a loopback listener the documents link to and
// the opens of the local files they link to.
#include "engine_fixture.h"
#include "scenes.h"

#include "app/state.h"
#include "docops/jobs.h"
#include "support/reach.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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
    // The format job also writes the document's PDF (app::w2pdf).
    bool with_pdf = false;
    // What another program does to the document while the job has it open
    // (called once the engine has opened it); returns the document's bytes
    // as that program left them.
    std::function<std::string(const fs::path& doc)> meanwhile = nullptr;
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

// A symbolic link at the PDF's name, to `target` beside the document (made
// first when `make_target`).
std::function<std::shared_ptr<void>(const fs::path&)> link_at_pdf(std::string target, bool make_target)
{
    return [=](const fs::path& doc) -> std::shared_ptr<void> {
        if (make_target)
            write_file(doc.parent_path() / target, "secret=1\n");
        fs::create_symlink(target, docops::pdf_path(doc));
        return nullptr;
    };
}

// The document's file holds these bytes instead.
std::function<std::shared_ptr<void>(const fs::path&)> bytes_instead(std::string bytes)
{
    return [=](const fs::path& doc) -> std::shared_ptr<void> {
        write_file(doc, bytes);
        return nullptr;
    };
}

std::shared_ptr<void> fifo_at_pdf(const fs::path& doc)
{
    EXPECT_EQ(mkfifo(docops::pdf_path(doc).c_str(), 0644), 0);
    return nullptr;
}

// What another program saves over a document: another document of its kind.
std::string other_document(const fs::path& doc)
{
    return file_bytes(data_dir() / (doc.extension() == ".doc" ? "template.doc" : "single.docx"));
}

// Another program saves the document in place (the same file, new content).
std::string saved_in_place(const fs::path& doc)
{
    const std::string other = other_document(doc);
    write_file(doc, other);
    return other;
}

// Another program saves the document as a new file renamed over it.
std::string replaced(const fs::path& doc)
{
    const std::string other = other_document(doc);
    const fs::path temporary = doc.parent_path() / ".saving";
    write_file(temporary, other);
    fs::rename(temporary, doc);
    return other;
}

// Another program writes the same bytes again: only the time changes.
std::string touched(const fs::path& doc)
{
    const std::string same = file_bytes(doc);
    fs::last_write_time(doc, fs::last_write_time(doc) + std::chrono::seconds(2));
    return same;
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

// Runs a scene's job in this binary's office: its failure's reason, if any.
// What another program does meanwhile becomes what the document should hold.
std::optional<std::string> run_here(Scene& s)
{
    app::set_defaults();
    app::w2pdf = s.job == Job::format && s.c->with_pdf;
    std::optional<std::string> failure;
    auto job = [&] {
        if (s.job == Job::format)
            docops::formate_doc(s.doc);
        else
            docops::doc2pdf(s.doc);
    };
    try {
        if (s.c->meanwhile)
            with_opened([&](const fs::path& doc) { s.before[doc.filename()] = s.c->meanwhile(doc); }, job);
        else
            job();
    } catch (const word::Error& e) {
        EXPECT_EQ(e.path(), s.doc);
        failure = e.reason();
    }
    app::set_defaults();
    return failure;
}

std::string job_arg(const Scene& s, const fs::path& doc)
{
    return (s.job == Job::pdf ? "pdf:" : s.c->with_pdf ? "format-pdf:" : "format:") + doc.string();
}

// What the job of a scene left in `folder` (the scene's folder, or a copy of it).
void check(const Scene& s, const std::optional<std::string>& failure, const fs::path& folder)
{
    SCOPED_TRACE(std::string(s.c->what) + (s.job == Job::pdf ? ", PDF job"
                                           : s.c->with_pdf   ? ", format job with PDF"
                                                             : ", format job"));
    const std::string& fails = s.job == Job::format ? s.c->format_fails : s.c->pdf_fails;
    const bool writes_pdf = s.job == Job::pdf || s.c->with_pdf;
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
        }
        if (writes_pdf) {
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
        // Plainly no document, whatever the office's detection would make of it.
        {"a PDF named .docx", "basic.docx", "scan.docx", bytes_instead("%PDF-1.7\n%\xe2\xe3\xcf\xd3\n"),
         "not a Word document: it is a PDF file", "not a Word document: it is a PDF file"},
        {"a PNG named .docx", "basic.docx", "photo.docx",
         bytes_instead(std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)), "not a Word document: it is a PNG image",
         "not a Word document: it is a PNG image"},
        {"a JPEG named .doc", "basic.doc", "photo.doc", bytes_instead("\xFF\xD8\xFF\xE0\0\x10JFIF"),
         "not a Word document: it is a JPEG image", "not a Word document: it is a JPEG image"},
        {"a backslash in the name", "basic.docx", "a\\b.docx", nullptr, "", ""},
        {"a name that is not valid UTF-8", "basic.doc", "\xff\xfe\xe6\x8a\xa5.doc", nullptr, "", ""},
        {"a line break in the name", "basic.docx", "a\nb.docx", nullptr, "", ""},
        {"a tab and an escape character in the name", "basic.doc", "tab\tescape\x1b[0m.doc", nullptr, "", ""},
        {"a previous PDF", "basic.docx", "again.docx", previous_pdf(fs::perms(0644)), "", ""},
        // In a shared folder anyone may choose which file the PDF would overwrite.
        {"a link at the PDF's name, to a file beside it", "basic.docx", "report.docx", link_at_pdf("victim.conf", true),
         "", "a symbolic link stands at that name"},
        {"a link at the PDF's name, formatted with its PDF", "basic.docx", "report.docx",
         link_at_pdf("victim.conf", true), "a symbolic link stands at that name", "a symbolic link stands at that name",
         true},
        {"a dangling link at the PDF's name", "basic.docx", "dangling.docx", link_at_pdf("made.conf", false), "",
         "a symbolic link stands at that name"},
        {"a FIFO at the PDF's name", "basic.docx", "fifo.docx", fifo_at_pdf, "", "a FIFO stands at that name"},
        // A document that cannot be written gets no PDF of what was never saved.
        {"locked by another user, formatted with its PDF", "basic.docx", "锁定.docx",
         libreoffice_lock("张三", "zhangsan", "pc-7", "file:///home/zhangsan/.config/libreoffice/4"), "locked by 张三",
         "", true},
        {"open in Word, formatted with its PDF", "basic.doc", "memo.doc",
         word_owner_file("~$memo.doc", "zhao", u"zhao"), "locked by zhao", "", true},
        {"a password to modify, formatted with its PDF", "hostile/write-protected.docx", "pw.docx", nullptr,
         "write-protected: a password is needed to modify it", "", true},
        {"read-only recommended, formatted with its PDF", "hostile/read-only-recommended.docx", "ro.docx", nullptr,
         "write-protected: it is marked to be opened read-only", "", true},
        // Saved by someone else while the job works on it: their work stays.
        {"saved by another program while the job has it open", "basic.docx", "saved.docx", nullptr,
         "changed by another program since it was opened", "changed by another program since it was opened", false,
         saved_in_place},
        {"a .doc saved by another program while the job has it open", "basic.doc", "saved.doc", nullptr,
         "changed by another program since it was opened", "changed by another program since it was opened", false,
         saved_in_place},
        {"replaced by another program's new file while the job has it open", "basic.docx", "replaced.docx", nullptr,
         "changed by another program since it was opened", "changed by another program since it was opened", false,
         replaced},
        {"written again unchanged by another program while the job has it open", "basic.docx", "touched.docx", nullptr,
         "changed by another program since it was opened", "changed by another program since it was opened", false,
         touched},
        {"saved by another program, formatted with its PDF", "basic.docx", "saved-pdf.docx", nullptr,
         "changed by another program since it was opened", "changed by another program since it was opened", true,
         saved_in_place},
    };
    TempDir root;
    for (auto& s : prepare(cases, root.path()))
        check(s, run_here(s), s.doc.parent_path());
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

// ---------------------------------------------------------------------------
// Documents that link to what lies outside them.

constexpr char tiny_png[] = "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00"
                            "\x00\x02\x08\x02\x00\x00\x00\xfd\xd4\x9a\x73\x00\x00\x00\x10\x49\x44\x41\x54\x78\x9c"
                            "\x63\x38\x21\x27\x07\x44\x0c\x10\x0a\x00\x1f\x26\x04\x11\xa2\x8f\x22\xaf\x00\x00\x00"
                            "\x00\x49\x45\x4e\x44\xae\x42\x60\x82";

struct Link {
    std::string id, type, target; // type: the last word of the relationship type
};

const std::string relationships = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

std::string relationship_part(const std::vector<Link>& links)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><Relationships "
                      "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (const auto& l : links)
        xml += "<Relationship Id=\"" + l.id + "\" Type=\"" + relationships + l.type + "\" Target=\"" + l.target + "\"" +
               (l.type == "settings" ? "" : " TargetMode=\"External\"") + "/>";
    return xml + "</Relationships>";
}

// A .docx with a title and `content`, whose relationships `links` lead
// outside the package; with `settings`, a settings part with relationships
// of its own.
std::string linked_docx(const std::string& content, const std::vector<Link>& links, const std::string& settings = {},
                        const std::vector<Link>& settings_links = {})
{
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
    const std::string ns = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" xmlns:r=\"" +
                           relationships.substr(0, relationships.size() - 1) +
                           "\" xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
                           "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                           "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"";
    const std::string main = "application/vnd.openxmlformats-officedocument.wordprocessingml.";
    std::vector<Link> document_links = links;
    if (!settings.empty())
        document_links.push_back({"rIdSettings", "settings", "settings.xml"});
    std::vector<std::pair<std::string, std::string>> parts{
        {"[Content_Types].xml",
         head +
             "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default "
             "Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
             "<Default Extension=\"xml\" ContentType=\"application/xml\"/><Override PartName=\"/word/document.xml\" "
             "ContentType=\"" +
             main + "document.main+xml\"/><Override PartName=\"/word/settings.xml\" ContentType=\"" + main +
             "settings+xml\"/></Types>"},
        {"_rels/.rels", relationship_part({{"rId1", "officeDocument", "word/document.xml"}})},
        {"word/_rels/document.xml.rels", relationship_part(document_links)},
        {"word/document.xml",
         head + "<w:document " + ns + "><w:body><w:p><w:r><w:t>链接.标题</w:t></w:r></w:p>" + content +
             "<w:p><w:r><w:t>正文.Text.</w:t></w:r></w:p><w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/></w:sectPr>"
             "</w:body></w:document>"},
    };
    std::string bytes;
    if (!settings.empty()) {
        parts.push_back({"word/settings.xml", head + "<w:settings " + ns + ">" + settings + "</w:settings>"});
        parts.push_back({"word/_rels/settings.xml.rels", relationship_part(settings_links)});
    }
    TempDir scratch;
    testsupport::write_zip(scratch / "linked.docx", parts);
    return file_bytes(scratch / "linked.docx");
}

// A picture whose data is linked (r:link), not embedded.
std::string linked_picture(const std::string& id, int n)
{
    const std::string size = "cx=\"457200\" cy=\"457200\"";
    return "<w:p><w:r><w:drawing><wp:inline><wp:extent " + size + "/><wp:docPr id=\"" + std::to_string(n) +
           "\" name=\"p\"/><a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
           "<pic:pic><pic:nvPicPr><pic:cNvPr id=\"" +
           std::to_string(n) + "\" name=\"p\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip r:link=\"" + id +
           "\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext " +
           size +
           "/></a:xfrm><a:prstGeom prst=\"rect\"/></pic:spPr></pic:pic></a:graphicData></a:graphic>"
           "</wp:inline></w:drawing></w:r></w:p>";
}

// A field whose code reaches out (INCLUDEPICTURE, INCLUDETEXT), with its last result.
std::string field(const std::string& code)
{
    return "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\"> " + code +
           " </w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>旧结果</w:t></w:r>"
           "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>";
}

std::function<std::shared_ptr<void>(const fs::path&)> holding(std::string bytes)
{
    return [=](const fs::path& doc) -> std::shared_ptr<void> {
        write_file(doc, bytes);
        return nullptr;
    };
}

// While either job works, no document reaches the network or a file outside
// itself: linked pictures and fields are neither fetched nor updated, and a
// file that is no Word document (an HTML page, an RTF file named .doc) is
// refused before the office loads it, so that it fetches nothing either.
TEST(Hostile, LinkedPicturesFieldsAndPagesReachNothingOutsideTheDocumentInBothJobs)
{
    testsupport::Listener server;
    TempDir outside;
    const fs::path picture = outside / "local.png", text = outside / "local.txt";
    write_file(picture, std::string(tiny_png, sizeof tiny_png - 1));
    write_file(text, "本地文件的内容。Local text.\n");
    const std::string picture_url = "file://" + picture.string(), text_path = text.string();
    const std::string page = "<html><head><meta charset=\"utf-8\"><link rel=\"stylesheet\" href=\"" +
                             server.url("page.css") + "\"><script src=\"" + server.url("page.js") +
                             "\"></script></head><body><p>网页.Page.</p><img src=\"" + server.url("page.png") +
                             "\"><img src=\"" + picture_url + "\"><iframe src=\"" + server.url("frame.html") +
                             "\"></iframe></body></html>";
    const std::string rtf = "{\\rtf1\\ansi{\\field{\\*\\fldinst{ INCLUDEPICTURE \"" + server.url("rtf.png") +
                            "\" \\\\d }}{\\fldrslt{old}}}\\par{\\field{\\*\\fldinst{ INCLUDETEXT \"" + text_path +
                            "\" }}{\\fldrslt{old}}}\\par}";
    const std::vector<Case> cases = {
        {"a picture linked to a web address", "basic.docx", "web-picture.docx",
         holding(linked_docx(linked_picture("rIdWeb", 1), {{"rIdWeb", "image", server.url("linked.png")}})), "", "",
         true},
        {"a picture linked to a local file", "basic.docx", "local-picture.docx",
         holding(linked_docx(linked_picture("rIdFile", 1), {{"rIdFile", "image", picture_url}})), "", "", true},
        {"an INCLUDEPICTURE field with a web address", "basic.docx", "include-picture.docx",
         holding(linked_docx(field("INCLUDEPICTURE \"" + server.url("field.png") + "\" \\d"), {})), "", "", true},
        {"an INCLUDETEXT field with a local file", "basic.docx", "include-text.docx",
         holding(linked_docx(field("INCLUDETEXT \"" + text_path + "\""), {})), "", "", true},
        {"a template at a web address", "basic.docx", "template.docx",
         holding(linked_docx({}, {}, "<w:attachedTemplate r:id=\"rIdT\"/>",
                             {{"rIdT", "attachedTemplate", server.url("template.dotx")}})),
         "", "", true},
        {"an HTML page named .doc with a stylesheet, a script, pictures and a frame", "basic.doc", "page.doc",
         holding(page), "not a Word document", "not a Word document", true},
        {"an RTF file named .doc with fields that include a picture and a file", "basic.doc", "fields.doc",
         holding(rtf), "not a Word document", "not a Word document", true},
    };
    testsupport::FileOpens opens({picture, text});
    TempDir root;
    for (auto& s : prepare(cases, root.path())) {
        const int connections = server.connections(), opened = opens.count();
        const std::size_t asked_before = server.requests().size();
        check(s, run_here(s), s.doc.parent_path());
        std::string asked;
        const auto requests = server.requests();
        for (std::size_t i = asked_before; i < requests.size(); ++i)
            asked += "\n  " + requests[i];
        EXPECT_EQ(server.connections() - connections, 0)
            << s.c->what << (s.job == Job::pdf ? ", PDF job" : ", format job") << ": connections" << asked;
        EXPECT_EQ(opens.count() - opened, 0)
            << s.c->what << (s.job == Job::pdf ? ", PDF job" : ", format job") << ": opens of the linked local files";
    }
}

// ---------------------------------------------------------------------------
// Documents too large or too slow for the office.

// A .docx of `megabytes` MB of one-letter paragraphs: a few dozen KB of zip.
std::string paragraphs_docx(std::size_t megabytes)
{
    const std::string paragraph = "<w:p><w:r><w:t>x</w:t></w:r></w:p>";
    std::string body;
    body.reserve((megabytes << 20) + paragraph.size());
    while (body.size() < (megabytes << 20))
        body += paragraph;
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
    TempDir scratch;
    testsupport::write_zip(
        scratch / "large.docx",
        {{"[Content_Types].xml",
          head + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default "
                 "Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                 "<Default Extension=\"xml\" ContentType=\"application/xml\"/><Override PartName=\"/word/"
                 "document.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml."
                 "document.main+xml\"/></Types>"},
         {"_rels/.rels", relationship_part({{"rId1", "officeDocument", "word/document.xml"}})},
         {"word/document.xml", head +
                                   "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/"
                                   "2006/main\"><w:body>" +
                                   body + "<w:sectPr/></w:body></w:document>"}});
    return file_bytes(scratch / "large.docx");
}

// One call's bounds, set small for the test in a child program of its own
// (the program's own are generous: office/bounds.h), end an office that
// passes them: the document fails as too large or too slow for the office,
// and a fresh office does the next one.
TEST(Hostile, ADocumentTooLargeOrTooSlowForTheOfficeFailsAndTheNextOneWorks)
{
    const std::string bomb = paragraphs_docx(16), slow = paragraphs_docx(64);
    const std::string bomb_what =
        "a zip bomb (16 MB of paragraphs in a .docx of " + std::to_string(bomb.size() / 1024) + " KB)";
    const Case after{"an ordinary document after it", "basic.docx", "after.docx", nullptr, "", "", true};
    struct Bounds {
        const char* what;
        std::string megabytes, milliseconds;
        std::vector<Case> cases;
    };
    const std::vector<Bounds> runs = {
        {"a memory bound of 320 MB",
         "320",
         "600000",
         {{bomb_what.c_str(), "basic.docx", "bomb.docx", holding(bomb),
           "too large or too slow for the office (it used more than 320 MB of memory during one call",
           "too large or too slow for the office (it used more than 320 MB of memory during one call", true},
          after}},
        {"a time bound of 3 s",
         "65536",
         "3000",
         {{"a document the office does not load within the bound (64 MB of paragraphs)", "basic.docx", "slow.docx",
           holding(slow), "too large or too slow for the office (one call took longer than 3 s",
           "too large or too slow for the office (one call took longer than 3 s", true}}},
    };
    for (const auto& bounds : runs) {
        SCOPED_TRACE(bounds.what);
        TempDir root, home;
        const auto scenes = prepare(bounds.cases, root.path());
        std::vector<std::string> args{"jobs",     "--home",         home.path().string(),
                                      "--bounds", bounds.megabytes, bounds.milliseconds};
        for (const auto& s : scenes)
            args.push_back(job_arg(s, s.doc));
        const JobsRun run = run_jobs(args);
        ASSERT_GT(run.office, 0) << "the child did not start: " << run.first;
        ASSERT_EQ(run.results.size(), scenes.size());
        for (std::size_t i = 0; i < scenes.size(); ++i)
            check(scenes[i], run.results[i], scenes[i].doc.parent_path());
        EXPECT_TRUE(gone_within(run.office, 10));
    }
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
        {"a document of mode 444, formatted with its PDF", "basic.docx", "ro-pdf.docx", mode(fs::perms(0444)),
         "permission denied: the file cannot be written", "", true},
    };
    TempDir root, home;
    fs::permissions(root.path(), fs::perms(0755));
    // The ordinary user's own home: the engine keeps its profiles in no folder another user may change.
    if (geteuid() == 0) {
        ASSERT_EQ(lchown(home.path().c_str(), 65534, 65534), 0);
    }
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
