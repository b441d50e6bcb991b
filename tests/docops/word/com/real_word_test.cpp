// What a real Word does where it differs from a simple model, as the fake
// models it, and that the jobs stay right there: an export that updates
// fields, linked headers, a user's document in our Word, a second Open of a
// document left changed, and the end of the program.
#include "com_fixture.h"

#include "docops/jobs.h"
#include "docops/paths.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace fs = std::filesystem;

namespace {

// A folder of real files for a test, removed afterwards.
class Files {
public:
    explicit Files(const char* name)
        : root_(fs::temp_directory_path() / (std::string(name) + "-" + std::to_string(::GetCurrentProcessId())))
    {
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    ~Files() { fs::remove_all(root_); }
    const fs::path& root() const { return root_; }

    // Writes `bytes` to the relative path; returns its full path as Word gets it.
    std::string put(const char* relative, const std::string& bytes) const
    {
        const fs::path p = root_ / docops::path_from_utf8(relative);
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
        return native(relative);
    }
    std::string native(const char* relative) const
    {
        return docops::path_to_utf8(docops::convert_path(root_ / docops::path_from_utf8(relative)));
    }
    std::string bytes(const char* relative) const
    {
        std::ifstream in(root_ / docops::path_from_utf8(relative), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    fs::path root_;
};

std::vector<std::string> lines_with(const fake::Word& w, const std::string& part)
{
    std::vector<std::string> out;
    for (const auto& line : w.lines())
        if (line.find(part) != std::string::npos)
            out.push_back(line);
    return out;
}

// What a section's header or footer shows: a linked one the section before's.
std::string shown(const fake::Document& d, size_t section, bool footer, size_t position)
{
    const auto linked = [&](size_t s) {
        return (footer ? d.stories[s].footers_linked : d.stories[s].headers_linked)[position];
    };
    while (section > 0 && linked(section))
        --section;
    return (footer ? d.stories[section].footers : d.stories[section].headers)[position];
}

} // namespace

// Exporting updates fields (page numbers, a table of contents), which clears
// Word's Saved: the sources must still come back byte for byte, unsaved.
TEST_F(ComTest, PdfRunNeverRewritesASourceWhoseFieldsTheExportUpdated)
{
    const Files files("quorvel-pdf");
    const std::string a = files.put("a.docx", "PK a with PAGE fields");
    const std::string b = files.put("sub/b.doc", std::string("\xD0\xCF\x11\xE0 b with a TOC", 17));
    msword.with_fields(a);
    msword.with_fields(b);
    app::open_dir2 = files.root();
    ASSERT_TRUE(app::guarded(app::pdf_run));

    EXPECT_EQ(files.bytes("a.docx"), "PK a with PAGE fields");
    EXPECT_EQ(files.bytes("sub/b.doc"), std::string("\xD0\xCF\x11\xE0 b with a TOC", 17));
    EXPECT_THAT(lines_with(msword, ".Save("), IsEmpty());
    EXPECT_THAT(lines_with(msword, "SaveChanges:=I4 -1"), IsEmpty());
    for (const std::string& source : {a, b}) {
        SCOPED_TRACE(source);
        const fake::Document* d = msword.document(source);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->writes, 0);
        EXPECT_THAT(d->closed_with, ElementsAre(0));
    }
    EXPECT_EQ(files.bytes("a.pdf"), "%PDF PK a with PAGE fields");
    EXPECT_THAT(messages, ElementsAre("转换完毕"));
}

// A linked header shows (and, written to, changes) the section before's. The
// target's sections take the template's links and first-page setting before
// the content is copied, so each ends as the template's shows, and no copy
// lands in another section.
TEST_F(ComTest, LinkedSectionsAreCopiedAsTheTemplateShowsThem)
{
    fake::SectionStories t1, t2, x1, x2;
    t1.headers = {"T1-H", "T1-HF", "T1-HE"};
    t1.footers = {"T1-F", "T1-FF", "T1-FE"};
    t2.headers = {"(unused)", "T2-HF", "(unused)"};
    t2.headers_linked = {true, false, true};
    t2.footers = {"T2-F", "T2-FF", "T2-FE"};
    t2.different_first_page = true;
    x1.headers = {"X1-H", "X1-HF", "X1-HE"};
    x1.footers = {"X1-F", "X1-FF", "X1-FE"};
    x2.headers = {"X2-H", "X2-HF", "X2-HE"};
    x2.footers = {"(x2 own, hidden)", "", ""};
    x2.footers_linked = {true, true, true};
    msword.stories("C:\\t\\t.docx", {t1, t2});
    msword.stories("C:\\d\\x.docx", {x1, x2});
    app::choose_template("C:\\t\\t.docx");
    app::open_file1 = "C:\\d\\x.docx";
    ASSERT_TRUE(app::guarded(app::copy_run));

    const fake::Document& t = *msword.document("C:\\t\\t.docx");
    const fake::Document& x = *msword.document("C:\\d\\x.docx");
    for (size_t s = 0; s < 2; ++s)
        for (const bool footer : {false, true})
            for (size_t p = 0; p < 3; ++p) {
                SCOPED_TRACE(testing::Message() << "section " << s + 1 << (footer ? " footer " : " header ") << p);
                EXPECT_EQ(shown(x, s, footer, p), shown(t, s, footer, p));
            }
    EXPECT_EQ(x.stories[0].footers, t1.footers) << "the second section's footers did not land in the first's";
    EXPECT_EQ(x.stories[1].headers_linked, t2.headers_linked);
    EXPECT_EQ(x.stories[1].footers_linked, (std::array<bool, 3>{}));
    EXPECT_TRUE(x.stories[1].different_first_page);
    EXPECT_FALSE(x.stories[0].different_first_page);
    EXPECT_EQ(x.writes, 1);
    EXPECT_EQ(t.writes, 0);
    EXPECT_EQ(t.stories[1].headers_linked, t2.headers_linked) << "the template is only read from";
}

// A target section whose header (or footer) is linked to the section before
// shows the one before's: written as it stands, the copy would land in the
// section before. Each position of the second section linked in turn: where
// the template's is its own, the target's becomes its own copy of it and the
// first section keeps the template's first; where the template's is linked
// too, the target's stays linked and is not written (that would write the
// section before's).
TEST_F(ComTest, ATargetSectionLinkedToThePreviousGetsItsOwnCopyAndThePreviousKeepsItsOwn)
{
    for (const bool template_linked : {false, true})
        for (const bool footer : {false, true})
            for (size_t p = 0; p < 3; ++p) {
                SCOPED_TRACE(testing::Message() << (footer ? "footer " : "header ") << p << " of section 2 linked"
                                                << (template_linked ? " in both" : " in the target"));
                fake::SectionStories t1, t2, x1, x2;
                t1.headers = {"T1-H", "T1-HF", "T1-HE"};
                t1.footers = {"T1-F", "T1-FF", "T1-FE"};
                t2.headers = {"T2-H", "T2-HF", "T2-HE"};
                t2.footers = {"T2-F", "T2-FF", "T2-FE"};
                x1.headers = {"X1-H", "X1-HF", "X1-HE"};
                x1.footers = {"X1-F", "X1-FF", "X1-FE"};
                x2.headers = {"X2-H", "X2-HF", "X2-HE"};
                x2.footers = {"X2-F", "X2-FF", "X2-FE"};
                (footer ? x2.footers_linked : x2.headers_linked)[p] = true;
                if (template_linked)
                    (footer ? t2.footers_linked : t2.headers_linked)[p] = true;
                msword.stories("C:\\t\\t.docx", {t1, t2});
                msword.stories("C:\\d\\x.docx", {x1, x2});
                app::choose_template("C:\\t\\t.docx");
                msword.forget_calls();
                app::open_file1 = "C:\\d\\x.docx";
                ASSERT_TRUE(app::guarded(app::copy_run));

                const fake::Document& t = *msword.document("C:\\t\\t.docx");
                const fake::Document& x = *msword.document("C:\\d\\x.docx");
                EXPECT_EQ(x.stories[0].headers, t1.headers);
                EXPECT_EQ(x.stories[0].footers, t1.footers);
                for (const bool f : {false, true})
                    for (size_t q = 0; q < 3; ++q)
                        EXPECT_EQ(shown(x, 1, f, q), shown(t, 1, f, q)) << (f ? "footer " : "header ") << q;
                EXPECT_EQ(x.stories[1].headers_linked, t2.headers_linked);
                EXPECT_EQ(x.stories[1].footers_linked, t2.footers_linked);
                const std::string linked_one = "Document[x.docx].Sections(2)." +
                                               std::string(footer ? "Footers(" : "Headers(") + std::to_string(p + 1) +
                                               ").Range.FormattedText = DISPATCH";
                if (template_linked)
                    EXPECT_THAT(msword.effects(), Not(Contains(linked_one)));
                else
                    EXPECT_THAT(msword.effects(), Contains(linked_one));
            }
}

// Word answers OddAndEvenPagesHeaderFooter as a Long: -1, 0, or wdUndefined
// (9999999) where the sections of the document differ, which read as a flag
// would be "on". A template that mixes sections gives the target its first
// section's setting.
TEST_F(ComTest, OddAndEvenSettingIsReadAsWordsLongAndAMixedTemplateGivesItsFirstSections)
{
    struct Case {
        const char* what;
        bool document;                                 // the template's own setting
        std::vector<std::optional<bool>> section_owns; // where a section differs
        bool target_before;
        bool expected;
    };
    const Case cases[] = {
        {"on throughout", true, {{}, {}}, false, true},
        {"off throughout", false, {{}, {}}, true, false},
        {"off, the second section on (wdUndefined)", false, {{}, true}, true, false},
        {"on, the first section off (wdUndefined)", true, {false, {}}, true, false},
        {"off, the first section on (wdUndefined)", false, {true, {}}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<fake::SectionStories> sections(c.section_owns.size());
        for (size_t s = 0; s < sections.size(); ++s)
            sections[s].odd_and_even = c.section_owns[s];
        msword.layout("C:\\t\\mixed.docx", 2, c.document);
        msword.stories("C:\\t\\mixed.docx", sections);
        msword.layout("C:\\d\\x.docx", 2, c.target_before);
        app::choose_template("C:\\t\\mixed.docx");
        app::open_file1 = "C:\\d\\x.docx";
        ASSERT_TRUE(app::guarded(app::copy_run));
        const fake::Document* x = msword.document("C:\\d\\x.docx");
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(x->odd_and_even, c.expected);
        EXPECT_THAT(msword.effects(), Contains("Document[x.docx].PageSetup.OddAndEvenPagesHeaderFooter = BOOL " +
                                               std::string(c.expected ? "true" : "false")));
    }
}

// The user starts Word during a run and their Word joins our hidden one: their
// document becomes Word's active one, with the application's Selection. The
// run goes on in our document's own window; theirs receives no call, and a
// run that meets it among its targets leaves it alone.
TEST_F(ComTest, UsersOwnDocumentInOurWordReceivesNoCall)
{
    const std::string mine = "C:\\users\\me\\mine.docx";
    msword.user_opens("Document[a.docx].PageSetup.Orientation", 1, mine);
    app::open_file = "C:\\in\\a.docx";
    ASSERT_TRUE(app::guarded(app::format_run));
    EXPECT_EQ(msword.document("C:\\in\\a.docx")->writes, 1);

    // Their document among the targets: refused, not formatted.
    app::open_file = u8(mine);
    messages.clear();
    EXPECT_FALSE(app::guarded(app::format_run));
    EXPECT_THAT(messages, IsEmpty());
    try {
        docops::formate_doc(u8(mine));
        ADD_FAILURE() << "no word::Error";
    } catch (const word::Error& e) {
        EXPECT_THAT(e.reason(), HasSubstr("open in this Word by its user"));
    }
    EXPECT_THROW(app::w->ActiveDocument(), word::Error) << "none of ours is open";

    // The program ends: ours are closed, their Word stays as it is.
    app::w.reset();
    const fake::Document* theirs = msword.document(mine);
    ASSERT_NE(theirs, nullptr);
    EXPECT_TRUE(theirs->open);
    EXPECT_TRUE(theirs->saved);
    EXPECT_EQ(msword.quits(), 0) << "a Word its user works in is not asked to quit";
    for (const auto& call : msword.calls())
        EXPECT_NE(call.document, mine) << call.line();
}

// A failed run leaves its document open and changed; a second Open of that
// file hands back that changed copy. The backend reads the file again, so the
// next run works on the file as it is on disk.
TEST_F(ComTest, DocumentLeftChangedIsReadAgainFromItsFile)
{
    const Files files("quorvel-reopen");
    const std::string a = files.put("a.docx", "PK original");
    msword.refuse("Document[a.docx].ActiveWindow.Selection.Find.Execute", 1, "Find failed.");
    app::open_file = u8(a);
    EXPECT_FALSE(app::guarded(app::format_run));
    ASSERT_TRUE(msword.document(a)->open);
    ASSERT_FALSE(msword.document(a)->saved);

    msword.forget_calls();
    app::open_file2 = u8(a);
    ASSERT_TRUE(app::guarded(app::pdf_run));
    EXPECT_THAT(effects_from(), ElementsAreArray(std::vector<std::string>{
                                    "Application.Documents.Count",
                                    open_line(a),
                                    "Document[a.docx].Saved",
                                    open_line(a, true),
                                    "Document[a.docx].Saved",
                                    "Document[a.docx].ExportAsFixedFormat(OutputFileName:=BSTR \"" +
                                        files.native("a.pdf") + "\", ExportFormat:=I4 17, OpenAfterExport:=BOOL false)",
                                    "Document[a.docx].Saved",
                                    "Document[a.docx].Saved",
                                    "Document[a.docx].Close(SaveChanges:=I4 0, OriginalFormat:=I4 1)",
                                }));
    EXPECT_EQ(files.bytes("a.pdf"), "%PDF PK original") << "the PDF is of the file, without the failed run's changes";
    EXPECT_EQ(files.bytes("a.docx"), "PK original");
    EXPECT_EQ(msword.document(a)->reverts, 1);

    // And a format run now formats the file from disk, writing it once.
    msword.forget_calls();
    ASSERT_TRUE(app::guarded(app::format_run));
    EXPECT_EQ(msword.document(a)->writes, 1);
    const std::string written = files.bytes("a.docx");
    EXPECT_EQ(written.rfind("PK original\n[", 0), 0u) << written;
    const auto first = written.find("PageSetup.PaperSize]");
    ASSERT_NE(first, std::string::npos) << written;
    EXPECT_EQ(written.find("PageSetup.PaperSize]", first + 1), std::string::npos)
        << "the failed run's changes are not in it: " << written;
}

// At the end of the program the documents of ours still open (a failed run's,
// the template) are closed without saving, and our Word quits.
TEST_F(ComTest, ProgramEndClosesOurDocumentsUnsavedAndQuits)
{
    app::choose_template(u8("C:\\t\\模板.docx"));
    msword.refuse("Document[a.docx].ActiveWindow.Selection.Font.Size", 1, "refused");
    app::open_file = "C:\\in\\a.docx";
    EXPECT_FALSE(app::guarded(app::format_run));
    msword.forget_calls();
    app::w.reset();

    EXPECT_THAT(msword.effects(), ElementsAre("Document[模板.docx].Close(SaveChanges:=I4 0, OriginalFormat:=I4 1)",
                                              "Document[a.docx].Close(SaveChanges:=I4 0, OriginalFormat:=I4 1)",
                                              "Application.Documents.Count", "Application.Quit(SaveChanges:=I4 0)"));
    EXPECT_EQ(msword.quits(), 1);
    EXPECT_EQ(msword.document("C:\\in\\a.docx")->writes, 0);
    EXPECT_FALSE(app::doc_moban->IsOpen());
}
