/*
 * Checks how document paths are converted, named and found. The path rules are pure functions, run
 * over tables of inputs and expected outputs. The folder scan works on real files: a fixture makes
 * a temporary tree for the test, the scan hands paths to a callback one at a time, and the
 * collected sequence is compared with what the tree should give. Since the file system decides
 * listing order, expectations are either built from a separate listing of the same directory or
 * compared as sets. One scan runs in a forked child that has given up root, because root could
 * read the folder meant to be closed.
 */
#include "docops/paths.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;
using docops::Path;

namespace {

// ---------------------------------------------------------------- convert_path

TEST(ConvertPath, ReplacesTheOtherSeparatorOnly)
{
    struct Case {
        const char* in;
        char platform;
        const char* out;
    };
    // The separator is passed in as data, so both the backslash and the slash rules run on
    // whichever system builds the tests. Doubled separators and ".." come out as they went in: the
    // conversion swaps characters and does not normalise the path.
    const Case cases[] = {
        // Windows: slashes become backslashes.
        {"C:/Users/a/report.doc", '\\', "C:\\Users\\a\\report.doc"},
        {"D:\\work/sub\\x.docx", '\\', "D:\\work\\sub\\x.docx"},
        {"D:\\work\\x.docx", '\\', "D:\\work\\x.docx"},
        {"//server/share//a/../b/", '\\', "\\\\server\\share\\\\a\\..\\b\\"},
        {"C:/", '\\', "C:\\"},
        // A slash platform: a backslash is a character of a name and stays.
        {"C:\\Users\\a\\report.doc", '/', "C:\\Users\\a\\report.doc"},
        {"/home/a\\b/c.doc", '/', "/home/a\\b/c.doc"},
        {"/home/a/b.doc", '/', "/home/a/b.doc"},
        {"relative\\.\\x", '/', "relative\\.\\x"},
        {"", '/', ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(docops::detail::convert_separators(std::string(c.in), c.platform), c.out) << c.in;
}

TEST(ConvertPath, KeepsChineseTextAndWorksOnWideText)
{
    EXPECT_EQ(docops::detail::convert_separators(std::wstring(L"D:/文件/报告.doc"), L'\\'), L"D:\\文件\\报告.doc");
    EXPECT_EQ(docops::detail::convert_separators(std::string("D:/文件/报告.doc"), '\\'), "D:\\文件\\报告.doc");
}

TEST(ConvertPath, UsesThisPlatformsSeparator)
{
#ifdef _WIN32
    EXPECT_EQ(docops::convert_path(Path(L"C:/tmp\\a/b.doc")), Path(L"C:\\tmp\\a\\b.doc"));
#else
    // A file whose name holds backslashes is found under its own name.
    EXPECT_EQ(docops::convert_path(Path("/tmp\\a\\b.doc")), Path("/tmp\\a\\b.doc"));
    // The byte 0xff never occurs in valid UTF-8, so this fails if the conversion ever decodes the
    // name as text instead of passing its bytes through.
    EXPECT_EQ(docops::convert_path(Path("/tmp/\xe6\x8a\xa5\xff.doc")), Path("/tmp/\xe6\x8a\xa5\xff.doc"));
#endif
    EXPECT_EQ(docops::convert_path(docops::path_from_utf8("/tmp/中文/b.doc")),
              docops::path_from_utf8("/tmp/中文/b.doc"));
}

// ---------------------------------------------------------------- PDF name rule

TEST(PdfPath, ReplacesTheWordEndingAndKeepsTheRest)
{
    struct Case {
        const char* doc;
        const char* pdf;
    };
    // Just the last ending of the file name changes: "a.doc.docx" gives "a.doc.pdf", and the
    // ".doc" inside a folder name stays. A bare "/d/.doc" counts as a Word ending and gives
    // "/d/.pdf", whereas "/d/.hidden" has no extension to replace, so ".pdf" is appended.
    const Case cases[] = {
        {"D:\\docs\\report.doc", "D:\\docs\\report.pdf"},
        {"D:\\docs\\report.docx", "D:\\docs\\report.pdf"},
        {"D:\\old.doc files\\memo.doc", "D:\\old.doc files\\memo.pdf"},
        {"D:\\x\\a.doc.docx", "D:\\x\\a.doc.pdf"},
        {"/d/报告.docx", "/d/报告.pdf"},
        {"/d/.doc", "/d/.pdf"},
        // Not ending in ".doc" or ".docx": the last extension gives way to ".pdf".
        {"/d/REPORT.DOC", "/d/REPORT.pdf"},
        {"/d/report.Docx", "/d/report.pdf"},
        {"/d/report.rtf", "/d/report.pdf"},
        {"/d/notes", "/d/notes.pdf"},
        {"/d/a.b/notes", "/d/a.b/notes.pdf"},
        {"/d/.hidden", "/d/.hidden.pdf"},
        // ... unless that would be the document itself, ignoring case.
        {"/d/x.pdf", "/d/x.pdf.pdf"},
        {"/d/x.PDF", "/d/x.PDF.pdf"},
        {"/d/x.Pdf", "/d/x.Pdf.pdf"},
    };
    for (const auto& c : cases) {
        const Path pdf = docops::pdf_path(docops::path_from_utf8(c.doc));
        EXPECT_EQ(docops::path_to_utf8(pdf), c.pdf) << c.doc;
        // Holds for every row: a PDF path equal to the document's path would let an export
        // overwrite its source.
        EXPECT_NE(pdf, docops::path_from_utf8(c.doc));
    }
}

TEST(Qualifies, ExactLowerCaseEndingsOfTheNameAlone)
{
    for (const char* yes : {"a.doc", "b.docx", "/x/y.docx/a.doc", ".doc", "报告.doc", ".hidden.docx"})
        EXPECT_TRUE(docops::qualifies(docops::path_from_utf8(yes))) << yes;
    // "f.doc/" fails because the trailing slash leaves the path with an empty file name; "doc"
    // fails because the dot is part of the ending.
    for (const char* no : {"A.DOC", "b.Docx", "c.docm", "d.dotx", "e.doc.bak", "f.doc/", "doc", "a.do"})
        EXPECT_FALSE(docops::qualifies(docops::path_from_utf8(no))) << no;
}

// ---------------------------------------------------------------- folder scan

class Tree : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the generated name over the X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/quorvel-scan-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
    }
    void TearDown() override
    {
        std::error_code ec;
        // Permissions come back before the removal, since a test may leave a folder with none and
        // its entries could then not be listed or deleted. The root is opened first so that the
        // iterator can read it; inside the loop each entry is opened before the iterator advances
        // into it.
        fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
        for (auto& p : fs::recursive_directory_iterator(root, ec))
            fs::permissions(p.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(root, ec);
    }
    Path file(const std::string& relative)
    {
        const Path p = root / docops::path_from_utf8(relative);
        fs::create_directories(p.parent_path());
        // The temporary stream is closed at the end of this statement, so the file is complete on
        // disk before the path is returned.
        std::ofstream(p) << "x";
        return p;
    }
    Path dir(const std::string& relative)
    {
        const Path p = root / docops::path_from_utf8(relative);
        fs::create_directories(p);
        return p;
    }
    std::vector<Path> scan(const Path& folder)
    {
        std::vector<Path> seen;
        // Paths are appended as the callback receives them, so the vector's order is the scan's
        // own order and tests can compare it directly.
        docops::scan_folder(folder, [&](const Path& p) { seen.push_back(p); });
        return seen;
    }
    // The directory's entries in the order the system lists them, read
    // independently of the code under test.
    static std::vector<std::string> listing(const Path& directory)
    {
        std::vector<std::string> names;
        DIR* d = opendir(directory.c_str());
        if (!d)
            return names;
        while (dirent* e = readdir(d))
            if (std::string n = e->d_name; n != "." && n != "..")
                names.push_back(n);
        closedir(d);
        return names;
    }

    // Temporary directory of the running test; the helpers take paths relative to it, and TearDown
    // removes it with everything below.
    Path root;
};

TEST_F(Tree, HandsOnAFoldersOwnDocumentsBeforeEachSubtreeInListingOrder)
{
    file("T/S1/s1.doc");
    file("T/S1/S1a/deep.docx");
    file("T/S2/s2.docx");
    file("T/x.doc");
    file("T/y.docx");
    file("T/S1/S1a/S1b/S1c/deepest.doc");
    const Path t = root / "T";

    // Two passes over the same listing: first the documents directly in T, then the subtrees. If
    // the system lists S2, y.docx, S1, x.doc, the expected order is y.docx, x.doc, s2.docx,
    // s1.doc, deep.docx, deepest.doc. Below S1 each level has a single subfolder, so that part is
    // fixed.
    std::vector<Path> expected;
    for (const auto& name : listing(t))
        if (name == "x.doc" || name == "y.docx")
            expected.push_back(t / name);
    for (const auto& name : listing(t)) {
        if (name == "S1") {
            expected.push_back(t / "S1" / "s1.doc");
            expected.push_back(t / "S1" / "S1a" / "deep.docx");
            expected.push_back(t / "S1" / "S1a" / "S1b" / "S1c" / "deepest.doc");
        } else if (name == "S2") {
            expected.push_back(t / "S2" / "s2.docx");
        }
    }
    EXPECT_EQ(scan(t), expected);
}

TEST_F(Tree, QualifiesByExactEndingAndScansAFolderNamedLikeADocument)
{
    for (const char* name : {"a.doc", "b.docx", "A.DOC", "b.Docx", "c.docm", "d.dotx", "e.doc.bak", ".hidden.doc"})
        file(std::string("T/") + name);
    file("T/f.doc/inner.doc");
    const auto seen = scan(root / "T");

    // Must be fatal: the iterator arithmetic below needs at least three elements. Those three are
    // compared as a set because their order is the file system's, while inner.doc must be last, as
    // it lies in a subfolder.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(std::set<Path>(seen.begin(), seen.begin() + 3),
              (std::set<Path>{root / "T/a.doc", root / "T/b.docx", root / "T/.hidden.doc"}));
    EXPECT_EQ(seen.back(), root / "T/f.doc/inner.doc");
}

TEST_F(Tree, DoesNotEnterLinkedFoldersButHandsOnLinkedFiles)
{
    file("T/sub/inside.doc");
    file("outside/target.doc");
    file("outside/elsewhere.doc");
    fs::create_directory_symlink(root / "outside", root / "T/linked-folder");
    // This link has a qualifying name but leads to a folder, so it is neither handed on as a
    // document nor entered. The dangling link below leads to no folder and is handed on by its
    // name.
    fs::create_directory_symlink(root / "T/sub", root / "T/loop.doc");
    fs::create_symlink(root / "outside/target.doc", root / "T/link.doc");
    fs::create_symlink(root / "missing.doc", root / "T/dangling.doc");

    const auto seen = scan(root / "T");
    const std::set<Path> got(seen.begin(), seen.end());
    // Linked files are reported under the link's own path, not the target's, and inside.doc
    // appears once although loop.doc leads to its folder as well.
    EXPECT_EQ(got, (std::set<Path>{root / "T/link.doc", root / "T/dangling.doc", root / "T/sub/inside.doc"}));
    EXPECT_EQ(seen.back(), root / "T/sub/inside.doc");
}

TEST_F(Tree, EmptyMissingOrNonFolderGivesNothingAndNoFailure)
{
    dir("empty");
    file("plain/readme.txt");
    file("a-file.doc");
    EXPECT_TRUE(scan(root / "empty").empty());
    EXPECT_TRUE(scan(root / "plain").empty());
    EXPECT_TRUE(scan(root / "does-not-exist").empty());
    EXPECT_TRUE(scan(root / "a-file.doc").empty());
}

TEST_F(Tree, JoinsWithOneSeparatorAndKeepsChineseNames)
{
    file("T/中文目录/报告.doc");
    const Path with_slash = Path((root / "T").native() + "/");
    EXPECT_EQ(scan(with_slash), std::vector<Path>{Path((root / "T").native() + "/" + "中文目录/报告.doc")});
}

TEST_F(Tree, SkipsASubfolderRemovedAfterItsParentWasListed)
{
    file("T/first.doc");
    file("T/gone/lost.doc");
    file("T/kept/found.doc");
    std::vector<Path> seen;
    docops::scan_folder(root / "T", [&](const Path& p) {
        seen.push_back(p);
        // first.doc lies directly in T, so this runs before either subfolder is visited. The
        // removal therefore falls between the listing of T and the attempt to open "gone", and
        // "kept" must still be reached.
        if (p.filename() == "first.doc")
            fs::remove_all(root / "T/gone");
    });
    EXPECT_EQ(seen, (std::vector<Path>{root / "T/first.doc", root / "T/kept/found.doc"}));
}

// The documents a scan of folder hands on, as an ordinary user (root reads
// everything), scanned in a child process; one path a line.
std::vector<std::string> scan_as_ordinary_user(const Path& folder)
{
    int channel[2];
    if (pipe(channel) != 0)
        throw std::runtime_error("pipe failed");
    // A separate process is needed because giving up root cannot be undone; the test process keeps
    // its own rights.
    const pid_t child = fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        close(channel[0]);
        // Groups go first and the user id last: once the user id is no longer 0, the process may
        // not change its groups any more.
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            _exit(3);
        std::string out;
        docops::scan_folder(folder, [&](const Path& p) { out += p.native() + "\n"; });
        if (write(channel[1], out.data(), out.size()) != ssize_t(out.size()))
            _exit(4);
        // _exit skips the exit handlers and buffered output that the child inherited as a copy
        // from the test process.
        _exit(0);
    }
    // The parent has to close its copy of the write end, or read would never report end of file
    // and the loop below would wait forever.
    close(channel[1]);
    std::string got;
    char buffer[4096];
    for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;)
        got.append(buffer, std::size_t(n));
    close(channel[0]);
    int status = 0;
    // Waiting comes after the pipe is drained; a child with more output than the pipe holds would
    // otherwise block in write while the parent blocked here.
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("scanning child ended with status " + std::to_string(status));
    std::vector<std::string> lines;
    // Each path ends in a newline, so "a\nb\n" gives "a" from 0 to 1 and "b" from 2 to 3, and the
    // search from 4 finds nothing and stops.
    for (std::size_t from = 0, nl; (nl = got.find('\n', from)) != std::string::npos; from = nl + 1)
        lines.push_back(got.substr(from, nl - from));
    return lines;
}

// Whatever order the file system lists the subfolders in, an unreadable one
// listed first and one listed last are each skipped with their subtrees, and
// every readable sibling is still scanned.
TEST_F(Tree, SkipsAnUnreadableSubfolderWithItsSubtree)
{
    for (const bool listed_first : {true, false}) {
        const Path top = root / (listed_first ? "first" : "last");
        file(fs::relative(top / "top.doc", root).string());
        for (const char* sub : {"a", "b", "c", "d"}) {
            file(fs::relative(top / sub / "in.doc", root).string());
            file(fs::relative(top / sub / "below" / "deeper.doc", root).string());
        }
        std::vector<Path> listing;
        for (const auto& entry : fs::directory_iterator(top))
            if (entry.is_directory())
                listing.push_back(entry.path());
        ASSERT_EQ(listing.size(), 4u);
        const Path locked = listed_first ? listing.front() : listing.back();

        // mkdtemp makes the root accessible to its owner alone, so the ordinary user could not
        // even reach the folder to scan without this.
        fs::permissions(root, fs::perms::all);
        for (auto& p : fs::recursive_directory_iterator(top))
            fs::permissions(p.path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
        fs::permissions(top, fs::perms::all);
        // Comes after the loop above, which would open the folder again. With no permissions at
        // all it is closed to its owner too, so the test also works when it is not started as
        // root.
        fs::permissions(locked, fs::perms::none);

        // One document at the top plus two in each of the three readable subfolders makes seven
        // paths.
        std::vector<std::string> expected{(top / "top.doc").native()};
        for (const Path& sub : listing)
            if (sub != locked) {
                expected.push_back((sub / "in.doc").native());
                expected.push_back((sub / "below" / "deeper.doc").native());
            }
        const auto got = scan_as_ordinary_user(top);
        ASSERT_FALSE(got.empty()) << "unreadable folder listed " << (listed_first ? "first" : "last");
        EXPECT_EQ(got.front(), expected.front()) << "a folder's own documents come first";
        // A multiset ignores the order among siblings but still counts a path that is handed on
        // twice.
        EXPECT_EQ(std::multiset<std::string>(got.begin(), got.end()),
                  std::multiset<std::string>(expected.begin(), expected.end()))
            << "unreadable folder " << locked << " listed " << (listed_first ? "first" : "last");
        fs::permissions(locked, fs::perms::owner_all);
    }
}

TEST_F(Tree, AFailureEndsTheScanAndReachesTheCaller)
{
    for (const char* name : {"1.doc", "2.doc", "3.doc", "4.doc", "5.doc"})
        file(std::string("T/") + name);
    std::vector<Path> done;
    int calls = 0;
    // A type local to this test shows that the callback's own exception comes out of the scan, not
    // another error put in its place.
    struct Refused : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    EXPECT_THROW(docops::scan_folder(root / "T",
                                     [&](const Path& p) {
                                         if (++calls == 2)
                                             throw Refused("second document refused");
                                         done.push_back(p);
                                     }),
                 Refused);
    EXPECT_EQ(calls, 2) << "the three documents after the failure must not be visited";
    ASSERT_EQ(done.size(), 1u);
    // The first call stored its path and the second threw before storing, so the one entry must be
    // the first name listed; T holds nothing but documents.
    EXPECT_EQ(done[0], root / "T" / listing(root / "T").front());
}

} // namespace
