// The program's own checks of the files Word writes, made before Word is
// asked: no PDF where a folder stands at its name, none of a changed document
// that Word holds read-only, and neither a write-back nor a PDF of a file that
// another program changed since Word opened it. (Links at a PDF's name are
// refused by the same check; Wine shows Unix links as plain files, so they
// are not tested here.)
#include "com_fixture.h"

#include "docops/jobs.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace {

namespace fs = std::filesystem;

class Files : public ComTest {
protected:
    void SetUp() override
    {
        ComTest::SetUp();
        root = fs::temp_directory_path() / ("quorvel-com-files-" + std::to_string(::GetCurrentProcessId()));
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override
    {
        ComTest::TearDown();
        fs::remove_all(root);
    }
    fs::path file(const char* name, const std::string& bytes)
    {
        const fs::path p = root / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    static std::string bytes_of(const fs::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool exported() const
    {
        for (const auto& line : msword.effects())
            if (line.find("ExportAsFixedFormat") != std::string::npos)
                return true;
        return false;
    }
    std::string reason_of(const std::function<void()>& call)
    {
        try {
            call();
        } catch (const word::Error& e) {
            return e.reason();
        }
        return "(no failure)";
    }

    fs::path root;
};

TEST_F(Files, APdfNameHoldingAFolderIsRefusedBeforeWordIsAsked)
{
    const fs::path doc = file("a.docx", "a document");
    fs::create_directory(root / "a.pdf");
    EXPECT_THAT(reason_of([&] { docops::doc2pdf(doc); }), StartsWith("a folder stands at that name"));
    EXPECT_FALSE(exported());
    EXPECT_TRUE(fs::is_directory(root / "a.pdf"));
    app::w->ActiveDocument()->Close();
}

TEST_F(Files, AChangedDocumentWordHoldsReadOnlyGetsNoPdf)
{
    msword.opens_read_only("C:\\in\\ro.docx");
    app::w2pdf = true;
    EXPECT_THAT(reason_of([] { docops::formate_doc(u8("C:/in/ro.docx")); }),
                AllOf(HasSubstr("Word holds the file read-only"), HasSubstr("no PDF")));
    EXPECT_FALSE(exported());
    const fake::Document* doc = msword.document("C:\\in\\ro.docx");
    ASSERT_NE(doc, nullptr);
    EXPECT_THAT(doc->exports, IsEmpty());
    EXPECT_EQ(doc->writes, 0);
}

TEST_F(Files, AFileChangedByAnotherProgramIsNeitherWrittenBackNorExported)
{
    {
        SCOPED_TRACE("a changed document");
        const fs::path path = file("b.docx", "the original");
        auto doc = app::w->Documents().Open(path);
        doc->Select();
        app::w->Selection().Font().Bold(true);
        std::ofstream(path, std::ios::binary) << "saved by someone else meanwhile";
        EXPECT_THAT(reason_of([&] { doc->Close(); }), StartsWith("changed by another program since it was opened"));
        EXPECT_EQ(bytes_of(path), "saved by someone else meanwhile");
        EXPECT_EQ(msword.document(docops::path_to_utf8(path))->writes, 0);
        EXPECT_THAT(reason_of([&] { doc->SaveAs(root / "b.pdf", word::wdFormatPDF); }),
                    StartsWith("changed by another program since it was opened"));
        EXPECT_FALSE(exported());
    }
    {
        SCOPED_TRACE("an unchanged document, exported");
        const fs::path path = file("c.docx", "the original");
        auto doc = app::w->Documents().Open(path);
        std::ofstream(path, std::ios::binary) << "saved by someone else meanwhile";
        EXPECT_THAT(reason_of([&] { doc->SaveAs(root / "c.pdf", word::wdFormatPDF); }),
                    StartsWith("changed by another program since it was opened"));
        EXPECT_FALSE(exported());
        EXPECT_FALSE(fs::exists(root / "c.pdf"));
        doc->Close(); // unchanged: nothing is written
        EXPECT_EQ(bytes_of(path), "saved by someone else meanwhile");
    }
}

} // namespace
