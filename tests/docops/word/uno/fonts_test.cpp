// The font replacement table of the office's profile: each Chinese face the
// program offers comes out of the real office, in a PDF, as its stand-in (read
// with pdffonts), while the document keeps the name the user chose; how the
// table is written into a profile that the office has written before; and the
// office's version as the engine reports it (for the log of failed runs).
#include "app/state.h"
#include "engine_env.h"
#include "fontdir/fonts.h"
#include "docops/word/uno/office/fonts_profile.h"
#include "support/support.h"

#include <gmock/gmock.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using word::wdFormatPDF;

std::string read(const fs::path& file) { return testsupport::file_bytes(file); }

void write(const fs::path& file, const std::string& text)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

TEST(FontStandIns, EveryOfferedFaceHasOne)
{
    ASSERT_EQ(word::uno::font_stand_ins.size(), fonts::fonts.size());
    for (std::size_t i = 0; i < fonts::fonts.size(); ++i)
        EXPECT_EQ(word::uno::font_stand_ins[i].face, fonts::fonts[i]);
}

// The faces of this machine: none of the seven is installed under its own
// name here, so the office's table replaces them all.
TEST(FontStandIns, EachFaceComesOutOfTheOfficeAsItsStandInAndTheDocumentKeepsItsName)
{
    ASSERT_EQ(word::uno::missing_faces().size(), fonts::fonts.size())
        << "a face of the list is installed under its own name: this test expects stand-ins";
    struct Case {
        const char* face;
        const char* embedded; // the stand-in's name in the PDF
    };
    const Case cases[] = {
        {"宋体", "NotoSerifCJKsc-Regular"},
        {"黑体", "NotoSansCJKsc-Regular"},
        {"仿宋", "cwTeXFangSong"},
        {"楷体", "UKaiCN"},
        {"华文细黑", "NotoSansCJKsc-Light"},
        {"华文新魏", "LXGWWenKai-Regular"},
        {"华文隶书", "NotoSerifCJKsc-Black"},
    };
    testsupport::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.face);
        const fs::path doc = dir.path() / (std::string(c.face) + ".docx");
        const fs::path pdf = dir.path() / (std::string(c.face) + ".pdf");
        fs::copy_file(testsupport::data_dir() / "faces.docx", doc);
        auto document = app::w->Documents().Open(doc);
        document->Select();
        app::w->Selection().Font().Name(c.face);
        document->SaveAs(pdf, wdFormatPDF);
        document->Close();

        const auto embedded = testsupport::pdf_fonts(pdf);
        EXPECT_THAT(embedded, Contains(c.embedded));
        EXPECT_THAT(testsupport::pdf_text(pdf), HasSubstr("中文公文正文"));
        // The document names the face the user chose, not the stand-in.
        const std::string xml = testsupport::Docx(doc).raw("word/document.xml");
        EXPECT_THAT(xml, HasSubstr(std::string("w:eastAsia=\"") + c.face + "\""));
        for (const auto& s : word::uno::font_stand_ins)
            EXPECT_THAT(xml, Not(HasSubstr(std::string(s.stand_in)))) << "the stand-in reached the document";
    }
}

TEST(FontStandIns, TheProfileOfTheRunningOfficeHoldsTheTable)
{
    const std::string xcu = read(enginetest::office().profile / "user/registrymodifications.xcu");
    for (const auto& s : word::uno::font_stand_ins) {
        EXPECT_THAT(xcu, HasSubstr("<value>" + std::string(s.face) + "</value>"));
        EXPECT_THAT(xcu, HasSubstr("<value>" + std::string(s.stand_in) + "</value>"));
    }
}

TEST(Office, ReportsItsProductAndVersion)
{
    const std::string version = app::w->Version();
    EXPECT_TRUE(std::regex_match(version, std::regex("LibreOffice [0-9]+\\.[0-9]+(\\.[0-9]+)*"))) << version;
    // The installed package's upstream version, e.g. 25.2.3 of 4:25.2.3-2.
    std::string installed;
    if (FILE* pipe = popen("dpkg-query -W -f='${Version}' libreoffice-core 2>/dev/null", "r")) {
        char buffer[128] = {};
        if (fgets(buffer, sizeof buffer, pipe))
            installed = buffer;
        pclose(pipe);
    }
    std::smatch m;
    if (std::regex_search(installed, m, std::regex("^(?:[0-9]+:)?([0-9.]+)"))) {
        EXPECT_EQ(version.rfind("LibreOffice " + m[1].str(), 0), 0u) << version << " vs the package's " << installed;
    }
}

// ---------------------------------------------------------------------------
// Writing the table into a profile, without an office.

class ProfileTable : public ::testing::Test {
protected:
    fs::path xcu() const { return dir.path() / "user/registrymodifications.xcu"; }
    std::vector<word::uno::StandIn> all{word::uno::font_stand_ins.begin(), word::uno::font_stand_ins.end()};
    testsupport::TempDir dir;
};

const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
                         "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
                         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n";
const std::string other = "<item oor:path=\"/org.openoffice.Setup/Product\"><prop oor:name=\"ooSetupLastVersion\" "
                          "oor:op=\"fuse\"><value>25.2</value></prop></item>\n";

TEST_F(ProfileTable, ANewProfileGetsAFileWithTheTableAlone)
{
    word::uno::write_font_replacements(dir.path(), all);
    const std::string text = read(xcu());
    EXPECT_EQ(text.rfind(head, 0), 0u) << text;
    EXPECT_THAT(text, HasSubstr("<prop oor:name=\"Replacement\" oor:op=\"fuse\"><value>true</value></prop>"));
    EXPECT_THAT(text, HasSubstr("<prop oor:name=\"ReplaceFont\" oor:op=\"fuse\"><value>楷体</value></prop>"
                                "<prop oor:name=\"SubstituteFont\" oor:op=\"fuse\"><value>AR PL UKai CN</value>"));
    EXPECT_EQ(text.substr(text.size() - 13), "</oor:items>\n");
    EXPECT_FALSE(fs::exists(xcu().string() + ".quorvel-new"));
}

TEST_F(ProfileTable, AnOfficeWrittenFileKeepsItsOtherSettingsAndGetsTheTableOnce)
{
    // What the office wrote: another setting, and a table of an older
    // program with its properties in the office's own order.
    const std::string old_pair =
        "<item oor:path=\"/org.openoffice.Office.Common/Font/Substitution/FontPairs\"><node oor:name=\"_0\" "
        "oor:op=\"replace\"><prop oor:name=\"Always\" oor:op=\"fuse\"><value>true</value></prop><prop "
        "oor:name=\"ReplaceFont\" oor:op=\"fuse\"><value>宋体</value></prop><prop oor:name=\"OnScreenOnly\" "
        "oor:op=\"fuse\"><value>false</value></prop><prop oor:name=\"SubstituteFont\" oor:op=\"fuse\"><value>"
        "Old Serif</value></prop></node></item>\n";
    write(xcu(), head + old_pair + other + "</oor:items>\n");

    word::uno::write_font_replacements(dir.path(), all);
    const std::string text = read(xcu());
    EXPECT_THAT(text, HasSubstr(other));
    EXPECT_THAT(text, Not(HasSubstr("Old Serif")));
    EXPECT_THAT(text, HasSubstr("<value>Noto Serif CJK SC</value>"));
    EXPECT_EQ(text.find("<value>宋体</value>"), text.rfind("<value>宋体</value>")) << "one pair for each face";

    // The same table as the office writes it back (its own order of the
    // parts): the file is left as it is.
    std::string reordered;
    for (std::size_t i = 0; i < all.size(); ++i)
        reordered += "<item oor:path=\"/org.openoffice.Office.Common/Font/Substitution/FontPairs\"><node "
                     "oor:name=\"quorvel_" +
                     std::to_string(i) +
                     "\" oor:op=\"replace\"><prop oor:name=\"Always\" "
                     "oor:op=\"fuse\"><value>true</value></prop><prop oor:name=\"SubstituteFont\" oor:op=\"fuse\">"
                     "<value>" +
                     std::string(all[i].stand_in) +
                     "</value></prop><prop oor:name=\"OnScreenOnly\" "
                     "oor:op=\"fuse\"><value>false</value></prop><prop oor:name=\"ReplaceFont\" oor:op=\"fuse\">"
                     "<value>" +
                     std::string(all[i].face) + "</value></prop></node></item>\n";
    const std::string office_order =
        head + other + reordered +
        "<item oor:path=\"/org.openoffice.Office.Common/Font/Substitution\"><prop oor:name=\"Replacement\" "
        "oor:op=\"fuse\"><value>true</value></prop></item>\n</oor:items>\n";
    write(xcu(), office_order);
    word::uno::write_font_replacements(dir.path(), all);
    EXPECT_EQ(read(xcu()), office_order);

    // A face that became installed drops out of the table.
    std::vector<word::uno::StandIn> fewer(all.begin() + 1, all.end());
    word::uno::write_font_replacements(dir.path(), fewer);
    EXPECT_THAT(read(xcu()), Not(HasSubstr("<value>宋体</value>")));
    EXPECT_THAT(read(xcu()), HasSubstr("<value>黑体</value>"));
    EXPECT_THAT(read(xcu()), HasSubstr(other));
}

TEST_F(ProfileTable, AFileTheOfficeDidNotFinishIsLeftAlone)
{
    const std::string cut = head + other.substr(0, 40);
    write(xcu(), cut);
    word::uno::write_font_replacements(dir.path(), all);
    EXPECT_EQ(read(xcu()), cut);
}

} // namespace
