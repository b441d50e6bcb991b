// A document's PDF export and its Close: what is written and what stays.
#include "engine_fixture.h"

#include "docops/jobs.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace enginetest {
namespace {

TEST(Export, PdfLeavesTheDocumentByteIdentical)
{
    TempDir dir;
    for (const char* name : {"basic.docx", "basic.doc", "template.docx"}) {
        SCOPED_TRACE(name);
        const fs::path file = dir.copy(data_dir() / name);
        const std::string before = file_bytes(file);
        const fs::path pdf = dir / (std::string(name) + ".pdf");
        docops::doc2pdf(file);
        EXPECT_EQ(file_bytes(file), before);
        const fs::path written = docops::pdf_path(file);
        ASSERT_TRUE(fs::exists(written));
        EXPECT_FALSE(testsupport::pdf_text(written).empty());
    }
    auto doc = w().Documents().Open(dir / "basic.docx");
    EXPECT_THROW(doc->SaveAs(dir / "x.docx", 16), word::Error);
    EXPECT_THROW(doc->SaveAs(dir / "basic.docx" / "x.pdf", word::wdFormatPDF), word::Error)
        << "a file stands where the folder should be";
    doc->Close();
}

TEST(Close, KeepsPermissionsAndRefusesAfterwards)
{
    TempDir dir;
    const fs::path file = dir.copy(data_dir() / "basic.docx");
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    // Root writes another user's document: it stays theirs.
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
    }
    auto doc = w().Documents().Open(file);
    doc->Select();
    w().Selection().Font().Bold(true);
    doc->Close();
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
    }
    EXPECT_EQ(file_bytes(file).substr(0, 2), "PK");
    EXPECT_THROW(doc->Close(), word::Error);
    EXPECT_THROW(doc->Paragraphs(1), word::Error);
    EXPECT_THROW(doc->PageSetup().PaperSize(word::wdPaperA4), word::Error);
    EXPECT_THROW(doc->Sections().Count(), word::Error);
}

TEST(Close, AFailedRenameLeavesTheOriginalAndNoTemporaryFile)
{
    TempDir dir;
    const fs::path file = dir.copy(data_dir() / "basic.docx");
    auto doc = w().Documents().Open(file);
    doc->Select();
    w().Selection().Font().Bold(true);
    // The document's name now belongs to a folder that cannot be replaced.
    fs::rename(file, dir / "moved.docx");
    fs::create_directory(file);
    std::ofstream(file / "keep.txt") << "x";
    try {
        doc->Close();
        ADD_FAILURE() << "Close() succeeded";
    } catch (const word::Error& e) {
        EXPECT_EQ(e.path(), file);
        EXPECT_FALSE(e.reason().empty());
    }
    EXPECT_TRUE(fs::is_directory(file));
    EXPECT_TRUE(fs::exists(file / "keep.txt"));
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename().string().find(".~quorvel-"), std::string::npos) << e.path();
    // The document stays open; it gets no PDF of changes that cannot be saved.
    EXPECT_EQ(doc->Paragraphs(1)->Range() != nullptr, true);
    EXPECT_THROW(doc->SaveAs(dir / "still.pdf", word::wdFormatPDF), word::Error);
    EXPECT_FALSE(fs::exists(dir / "still.pdf"));
}

// A document opened through a link is written to the file the link led to,
// and only to it: a link pointed elsewhere meanwhile does not send the
// changes to another file.
TEST(Close, WritesTheFileItLoadedThroughALinkThatLeadsElsewhereSince)
{
    TempDir dir;
    const fs::path real = dir.copy(data_dir() / "basic.docx", "real.docx");
    const fs::path other = dir.copy(data_dir() / "single.docx", "other.docx");
    const std::string real_before = file_bytes(real), other_before = file_bytes(other);
    const fs::path link = dir / "link.docx";
    fs::create_symlink("real.docx", link);
    auto doc = w().Documents().Open(link);
    fs::remove(link);
    fs::create_symlink("other.docx", link);
    doc->Select();
    w().Selection().Font().Bold(true);
    doc->Close();
    EXPECT_EQ(file_bytes(other), other_before) << "the changes went to the file the link leads to now";
    EXPECT_NE(file_bytes(real), real_before) << "the file loaded was not written";
    EXPECT_TRUE(testsupport::toggle_on(run_props(Docx(real).document(), "会议于"), "w:b"));
    EXPECT_EQ(fs::read_symlink(link), "other.docx");
}

} // namespace
} // namespace enginetest
