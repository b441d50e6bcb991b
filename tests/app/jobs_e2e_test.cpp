// The three jobs end to end: the real main window, the real document engine,
// real .doc and .docx files; what the runs wrote is read back without the
// engine (the .docx XML, pdftotext of the PDFs, the bytes of the sources).
#include "app/MyApp.h"
#include "app/MyFrame.h"
#include "app/state.h"
#include "docops/paths.h"
#include "support/support.h"

#include "gui_support.h"

#include <gmock/gmock.h>

#include <wx/uiaction.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using gui::settle;
using gui::utf8;
using testsupport::Docx;
using testsupport::find_all;
using testsupport::find_first;

namespace {

// Decodes as UTF-8 whatever the locale is, which the Chinese literals need when the tests run
// under LC_ALL=C.
wxString wx(const std::string& text) { return wxString::FromUTF8(text); }

// The cast is unchecked. It holds because main() installs a MyApp as the application object and
// runs the tests only after CallOnInit() has succeeded.
MyFrame& frame() { return *static_cast<MyApp*>(wxTheApp)->frame; }

// What a run of text in the saved document looks like.
struct Run {
    std::string text;
    std::string east_asia, ascii;
    // In w:sz units, so 21 means 10.5 points; 0 means that the run has no size of its own.
    int half_points = 0;
    bool bold = false, italic = false;
};

// Collects the runs with text in document order, joining the w:t pieces of each. Only formatting
// written on the run itself is read, so a value that comes from a style shows up as empty, 0 or
// whatever toggle_on() gives for the run's own properties.
std::vector<Run> runs(const pugi::xml_node& paragraph)
{
    std::vector<Run> out;
    for (const auto& r : find_all(paragraph, "w:r")) {
        Run run;
        for (const auto& t : find_all(r, "w:t"))
            run.text += t.text().get();
        // A run without text, such as one holding only a break or a field mark, shows no letters
        // whose font could be checked.
        if (run.text.empty())
            continue;
        // A missing w:rPr needs no test: pugixml gives a null node, whose children and attributes
        // read as "" and 0.
        const auto props = r.child("w:rPr");
        run.east_asia = props.child("w:rFonts").attribute("w:eastAsia").as_string();
        run.ascii = props.child("w:rFonts").attribute("w:ascii").as_string();
        run.half_points = props.child("w:sz").attribute("w:val").as_int();
        run.bold = testsupport::toggle_on(props, "w:b");
        run.italic = testsupport::toggle_on(props, "w:i");
        out.push_back(run);
    }
    return out;
}

// Looks at single bytes. That works on UTF-8, where each byte of a Chinese character lies outside
// ASCII and cannot pass for a letter. Digits and punctuation do not count.
bool has_latin_letter(const std::string& text)
{
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

// Drops the spaces, line ends and form feeds that pdftotext puts in by page layout, so that a
// sentence wrapped over two lines is still found. An expected text that contains spaces must be
// squeezed as well.
std::string squeeze(std::string text)
{
    text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\n' || c == '\f'; }),
               text.end());
    return text;
}

// The options of a format run, as the saved document must show them.
struct Style {
    // These values are what a run must produce after app::set_defaults(); a test changes just the
    // fields whose options it changed. The title has no bold or italic field because
    // expect_formatted() wants it plain in either case, apart from its letters.
    std::string body_font = "宋体";
    int body_half_points = 21;
    bool bold = false;
    bool italic = false;
    std::string title_font = "黑体";
    int title_half_points = 32;
    std::string english_font = "Times New Roman";
};

// Checks a formatted .docx: page, body, full stops, title, letters.
void expect_formatted(const fs::path& file, const std::vector<std::string>& texts, const Style& style)
{
    SCOPED_TRACE(file.string());
    const Docx docx(file);
    const auto document = docx.document();
    const auto size = find_first(document, "w:pgSz");
    // The page size is in twentieths of a point: 11906 / 20 = 595.3 and 16838 / 20 = 841.9 points,
    // which is A4 upright. A missing w:orient reads as "" and passes, since portrait is the
    // default.
    EXPECT_EQ(size.attribute("w:w").as_int(), 11906);
    EXPECT_EQ(size.attribute("w:h").as_int(), 16838);
    EXPECT_NE(std::string(size.attribute("w:orient").as_string()), "landscape");

    const auto paragraphs = docx.paragraphs(document);
    // Empty paragraphs are left out of this comparison, but the loop below still checks their
    // paragraph format.
    std::vector<std::string> got;
    for (const auto& p : paragraphs)
        if (const std::string t = Docx::text(p); !t.empty())
            got.push_back(t);
    EXPECT_EQ(got, texts) << "full stops become \"。\", decimal points stay";

    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
        const auto& p = paragraphs[i];
        // The title is the very first paragraph, even if it were empty; it is not the first one
        // with text.
        const bool title = i == 0;
        SCOPED_TRACE((title ? "title: " : "body: ") + Docx::text(p));
        const auto spacing = p.child("w:pPr").child("w:spacing");
        const auto jc = p.child("w:pPr").child("w:jc");
        if (title) {
            EXPECT_EQ(std::string(jc.attribute("w:val").as_string()), "center");
            EXPECT_NE(std::string(spacing.attribute("w:lineRule").as_string()), "exact")
                << "the title's paragraph format is reset";
        } else {
            // With the rule "exact" the line height is in twentieths of a point: 360 / 20 = 18
            // points.
            EXPECT_EQ(spacing.attribute("w:line").as_int(), 360);
            EXPECT_EQ(std::string(spacing.attribute("w:lineRule").as_string()), "exact");
        }
        for (const Run& r : runs(p)) {
            SCOPED_TRACE("run \"" + r.text + "\"");
            EXPECT_EQ(r.east_asia, title ? style.title_font : style.body_font);
            EXPECT_EQ(r.half_points, title ? style.title_half_points : style.body_half_points);
            EXPECT_EQ(r.bold, title ? false : style.bold);
            // One Latin letter puts the whole run under the letter rule: italic and in the English
            // font, whatever the italic option says. So Chinese text sharing a run with a letter
            // must be italic too, while a run of digits such as "3.14" follows the option.
            if (has_latin_letter(r.text)) {
                EXPECT_TRUE(r.italic) << "every letter is italic";
                EXPECT_EQ(r.ascii, style.english_font);
            } else {
                EXPECT_EQ(r.italic, title ? false : style.italic);
            }
        }
    }
}

// The texts of notice.docx after a format run. Full stops change in English sentences too, and
// three in a row become three "。", while 3.14, 10.5 and 9.30 keep their points.
const std::vector<std::string> notice_formatted = {
    "关于Quorvel的通知。",
    "会议定于3.14日召开。 预算增长10.5个百分点。",
    "Sales grew。 The meeting starts at 9.30 today。",
    "中文与English混排。。。结束。",
};
// Serves for memo.doc and memo.docx alike.
const std::vector<std::string> memo_formatted = {"备忘录 Memo。", "请于2.5小时内回复。 Reply soon。"};

// The main window and the options in app:: are shared by all tests of the process, while the
// fixture object and its folder are new for each test. Tests place copies of documents with
// fixture(), set a choice directly or through a chooser, and press the real buttons. A control
// must be on the page shown before it can be clicked.
class Jobs : public testing::Test {
protected:
    void SetUp() override
    {
        // An earlier test may have left other options or another page; button_16 and the option
        // controls are clicked without a show_page() call, so they rely on page 0 being selected
        // here.
        app::set_defaults();
        frame().notebook->SetSelection(0);
        settle(100);
    }
    // googletest calls this even after a failed ASSERT, so changed options do not reach the next
    // test.
    void TearDown() override { app::set_defaults(); }

    // Gives the test its own copy of a document, since the runs write into the files they are
    // given. The name `as` may contain folders, which are created as needed.
    fs::path fixture(const std::string& name, const std::string& as)
    {
        const fs::path to = dir.path() / as;
        fs::create_directories(to.parent_path());
        fs::copy_file(testsupport::data_dir() / "jobs" / name, to, fs::copy_options::overwrite_existing);
        return to;
    }

    void show_page(size_t page)
    {
        frame().notebook->SetSelection(page);
        // Waits at least 150 ms, then up to settle()'s 5 seconds for the page to appear. A page
        // that stays hidden is reported by the check in click().
        settle(150, [&] { return frame().notebook->GetPage(page)->IsShownOnScreen(); });
    }

    // A click in the middle of a control, as a user does it; waits until the
    // dialogs expected have all been answered (a run ends with its message).
    void click(wxWindow* control, gui::Dialogs& dialogs, int max_ms = 60000)
    {
        // The simulator clicks a place on the screen, not a control, so a hidden control would
        // send the click to whatever lies there. A failure here leaves click() only; the calling
        // test goes on.
        ASSERT_TRUE(control->IsShownOnScreen());
        wxUIActionSimulator sim;
        // The middle in screen coordinates: a control of 80 by 30 at (100, 200) is clicked at
        // (140, 215).
        sim.MouseMove(control->GetScreenRect().GetPosition() + control->GetSize() / 2);
        settle(30);
        sim.MouseClick();
        // The click takes effect while settle() handles events. With no dialogs expected, done()
        // holds at once and this lasts about 100 ms. The limit is looked at between rounds of
        // event handling, so it does not interrupt a handler that is still running.
        EXPECT_TRUE(settle(
            100, [&] { return dialogs.done(); }, max_ms))
            << "the run did not end in time";
    }
    // A click that must show exactly these messages, in order.
    void press(wxWindow* control, const std::vector<std::string>& messages, int max_ms = 60000)
    {
        // Its destructor reports messages that never came, and its hook reports any dialog beyond
        // the list, so an empty list means that no dialog may appear.
        gui::Dialogs dialogs;
        for (const auto& m : messages)
            dialogs.expect(gui::message(wx(m)));
        click(control, dialogs, max_ms);
    }
    // A tick of a check box by the mouse.
    void tick(wxCheckBox* box)
    {
        // Without steps, any dialog that the tick brings up is a failure. The click flips the box,
        // so a second tick() undoes the first.
        gui::Dialogs none;
        click(box, none);
        settle(100);
    }
    // Selecting an entry of a combo box's list, with the event that the
    // control sends for it.
    void select(wxComboBox* box, const std::string& entry)
    {
        const int n = box->FindString(wx(entry), true);
        ASSERT_NE(n, wxNOT_FOUND) << entry;
        box->SetSelection(n);
        // SetSelection() sends no event by itself, so without this one the program would not learn
        // of the choice. ProcessEvent() returns after the handler has run, and the option can be
        // checked right away.
        wxCommandEvent event(wxEVT_COMBOBOX, box->GetId());
        event.SetEventObject(box);
        event.SetInt(n);
        event.SetString(box->GetString(n));
        box->GetEventHandler()->ProcessEvent(event);
    }
    // The template choice through its real file dialog.
    void choose_template(const fs::path& path)
    {
        gui::Dialogs dialogs;
        // The chooser step keeps a reference to `dialogs` and hands it the keyboard thread, so
        // both have to live in this scope until the click is over.
        dialogs.expect(gui::chooser(dialogs, false, &frame(), docops::path_to_utf8(path)));
        dialogs.expect(gui::message(wxS("模板选择完成")));
        click(frame().button_1, dialogs);
    }

    testsupport::TempDir dir;
};

TEST_F(Jobs, FormatRunWithTheDefaultsOverAFolderTree)
{
    const auto notice = fixture("notice.docx", "T/notice.docx");
    const auto deep = fixture("notice.docx", "T/子目录/深处/通知.docx");
    const auto memo = fixture("memo.doc", "T/子目录/memo.doc");
    const auto memo_bytes = testsupport::file_bytes(memo);
    // Sets the choice without the chooser; EveryJobChoosesAndWorksOnChineseNames takes the way
    // through the dialog.
    app::open_dir = dir.path() / "T";

    press(frame().button_16, {"处理完毕"});

    expect_formatted(notice, notice_formatted, Style{});
    expect_formatted(deep, notice_formatted, Style{});
    const auto memo_after = testsupport::file_bytes(memo);
    EXPECT_NE(memo_after, memo_bytes) << "the .doc was formatted";
    // A .docx saved under the old name would be a zip archive and begin with "PK", so the first
    // bytes tell the formats apart.
    EXPECT_EQ(memo_after.substr(0, 8), std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8))
        << "and stays a Word 97 file";
    EXPECT_FALSE(fs::exists(dir.path() / "T/notice.pdf")) << "no PDF unless asked";
    EXPECT_EQ(app::open_dir, dir.path() / "T") << "the choice stays";
}

TEST_F(Jobs, FormatRunWithChangedOptionsWritesThePdfsToo)
{
    const auto notice = fixture("notice.docx", "T/notice.docx");
    const auto memo = fixture("memo.doc", "T/sub/memo.doc");
    app::open_dir = dir.path() / "T";

    tick(frame().checkbox_8);  // 粗体
    tick(frame().checkbox_10); // 同时转换PDF
    select(frame().combo_box_3, "小四");
    select(frame().combo_box_1, "楷体");
    select(frame().combo_box_2, "仿宋");
    // Stops here if the controls did not reach the options, as the run would then be judged
    // against the wrong style.
    ASSERT_TRUE(app::bl && app::w2pdf);
    ASSERT_EQ(app::size1, "12");

    press(frame().button_16, {"处理完毕"});

    Style style;
    style.body_font = "楷体";
    // Twice the 12 points of size1, because w:sz counts half points.
    style.body_half_points = 24;
    style.bold = true;
    style.title_font = "仿宋";
    expect_formatted(notice, notice_formatted, style);

    // The PDF is read next, so a missing one has to end the test here.
    ASSERT_TRUE(fs::exists(dir.path() / "T/notice.pdf"));
    // The faces chosen, drawn in the Kai and FangSong faces that stand in for them.
    const auto fonts = testsupport::pdf_fonts(dir.path() / "T/notice.pdf");
    EXPECT_THAT(fonts, testing::Contains("UKaiCN")) << "楷体";
    EXPECT_THAT(fonts, testing::Contains("cwTeXFangSong")) << "仿宋";
    const std::string pdf = squeeze(testsupport::pdf_text(dir.path() / "T/notice.pdf"));
    for (const auto& line : notice_formatted)
        EXPECT_NE(pdf.find(squeeze(line)), std::string::npos) << "the PDF shows \"" << line << "\"";
    ASSERT_TRUE(fs::exists(dir.path() / "T/sub/memo.pdf"));
    // memo.doc cannot be read with Docx, so its formatted text is checked through its PDF.
    const std::string memo_pdf = squeeze(testsupport::pdf_text(dir.path() / "T/sub/memo.pdf"));
    for (const auto& line : memo_formatted)
        EXPECT_NE(memo_pdf.find(squeeze(line)), std::string::npos) << "the PDF shows \"" << line << "\"";
    EXPECT_TRUE(fs::exists(memo));

    // The window outlives this test: a box left ticked would be cleared, not set, by the next
    // tick.
    tick(frame().checkbox_8);
    tick(frame().checkbox_10);
    EXPECT_FALSE(app::bl || app::w2pdf);
}

TEST_F(Jobs, PdfRunOverANestedFolderLeavesTheSourcesAlone)
{
    const std::vector<fs::path> sources = {
        fixture("notice.docx", "P/notice.docx"),
        fixture("memo.doc", "P/a/memo.doc"),
        fixture("memo.docx", "P/a/b/c/备忘.docx"),
    };
    std::vector<std::string> before;
    for (const auto& s : sources)
        before.push_back(testsupport::file_bytes(s));
    // The PDF job has its own folder choice, apart from the open_dir of the format job.
    app::open_dir2 = dir.path() / "P";
    show_page(1);

    press(frame().button_7, {"转换完毕"});

    for (std::size_t i = 0; i < sources.size(); ++i) {
        EXPECT_EQ(testsupport::file_bytes(sources[i]), before[i]) << sources[i] << " must stay byte for byte";
        const fs::path pdf = docops::pdf_path(sources[i]);
        ASSERT_TRUE(fs::exists(pdf)) << pdf;
        const std::string text = squeeze(testsupport::pdf_text(pdf));
        // The full stop is the plain "." here: this job converts without formatting, so the text
        // must not show "。".
        EXPECT_NE(text.find(i == 0 ? "会议定于3.14日召开." : "请于2.5小时内回复."), std::string::npos) << text;
    }
    // 3 + 3 + 3 = 9. The folders are a, a/b and a/b/c; the iterator does not count P itself.
    EXPECT_EQ(std::distance(fs::recursive_directory_iterator(dir.path() / "P"), {}), 9)
        << "three sources, three PDFs, three folders and nothing else (no temporary file left)";
}

TEST_F(Jobs, HeaderAndFooterCopyFromATwoSectionTemplate)
{
    const auto moban = fixture("moban2.docx", "moban.docx");
    const auto moban_bytes = testsupport::file_bytes(moban);
    const auto two = fixture("target2.docx", "targets/two.docx");
    const auto one = fixture("target1.docx", "single/one.docx");
    show_page(2);

    // Into a target of two sections.
    choose_template(moban);
    app::open_file1 = two;
    press(frame().button_4, {"COPY完毕"});

    EXPECT_EQ(testsupport::file_bytes(moban), moban_bytes) << "the template is only read";
    {
        const Docx docx(two);
        EXPECT_TRUE(find_first(docx.settings(), "w:evenAndOddHeaders")) << "odd and even pages apart, as the template";
        // The text of the header or footer of section s with w:type type.
        auto text = [](const std::vector<Docx::Story>& stories, int s, const std::string& type) {
            for (const auto& story : stories)
                if (story.section == s && story.type == type)
                    return story.text;
            // A missing header or footer gives a text that no expectation accepts, and the failure
            // message tells it from an empty one.
            return std::string("(none)");
        };
        for (int s = 0; s < 2; ++s) {
            // Sections count from 0 in Docx but from 1 in the template's texts, so s = 0 looks for
            // "模板第1节".
            const std::string n = std::to_string(s + 1);
            SCOPED_TRACE("section " + n);
            // Only the beginning is compared where the story may hold more than this line, such as
            // a table or a page number.
            EXPECT_THAT(text(docx.headers(), s, "default"), testing::StartsWith("模板第" + n + "节首要页眉"));
            EXPECT_EQ(text(docx.headers(), s, "even"), "模板第" + n + "节偶数页页眉");
            EXPECT_THAT(text(docx.footers(), s, "default"), testing::StartsWith("模板第" + n + "节首要页脚"));
            EXPECT_THAT(text(docx.footers(), s, "even"), testing::StartsWith("模板第" + n + "节偶数页页脚"));
        }
        // The table of the second section's header and the page fields came along.
        bool table = false;
        int page_fields = 0;
        for (const auto& story : docx.headers())
            table |= bool(find_first(docx.xml(story.part), "w:tbl"));
        for (const auto& story : docx.footers()) {
            const std::string xml = docx.raw(story.part);
            // A field is stored either as instrText or in a w:instr attribute, and both forms
            // count. The \b keeps PAGEREF out, and NUMPAGES does not match because PAGE must come
            // first. Each footer adds at most 1, so the 4 expected below are the default and even
            // footers of two sections.
            page_fields += std::regex_search(xml, std::regex(R"((instrText[^>]*>\s*PAGE\b)|(w:instr="\s*PAGE\b))"));
        }
        EXPECT_TRUE(table) << "a table in a header is copied";
        EXPECT_GE(page_fields, 4) << "page number fields stay fields";
    }
    // This is why the template is chosen again for the next target, and why the last press below
    // is asked for one.
    EXPECT_FALSE(app::doc_moban) << "the run lets the template go";

    // Into a target of one section: only the odd-and-even setting changes.
    choose_template(moban);
    app::open_file1 = one;
    // Two sections against one: the run reports the difference, leaves the header and footer texts
    // alone, and still ends with its usual message.
    press(frame().button_4, {"节数不同，copy将不会进行", "COPY完毕"});
    {
        const Docx docx(one);
        EXPECT_TRUE(find_first(docx.settings(), "w:evenAndOddHeaders"));
        for (const auto& h : docx.headers()) {
            if (h.type == "default") {
                EXPECT_EQ(h.text, "旧页眉1");
            }
        }
        for (const auto& f : docx.footers()) {
            if (f.type == "default") {
                EXPECT_EQ(f.text, "旧页脚1");
            }
        }
    }

    // A second run without a new template.
    const auto one_bytes = testsupport::file_bytes(one);
    // The target is still chosen, but without a template the job has to stop before it writes
    // anything.
    press(frame().button_4, {"请选择模板"});
    EXPECT_EQ(testsupport::file_bytes(one), one_bytes);
}

TEST_F(Jobs, AFileThatIsNoWordDocumentEndsTheFolderRunWithItsMessageAndTheNextRunWorks)
{
    const auto first = fixture("memo.docx", "F/first.docx");
    const auto bad = dir.path() / "F/z/broken.docx";
    fs::create_directories(bad.parent_path());
    // Begins like a zip archive, as a .docx does, but has no archive behind it. The 29 characters
    // and the literal's closing nul make 30 bytes. The temporary stream closes at the end of this
    // statement, so the file is complete before the run.
    std::ofstream(bad, std::ios::binary) << std::string("PK\x03\x04 this is no Word document", 30);
    // The expected count of 1 relies on a folder's own files being taken before its subfolders:
    // first.docx, then z/broken.docx, and this one last.
    const auto after = fixture("memo.docx", "F/z/deeper/after.docx");
    const auto after_bytes = testsupport::file_bytes(after);
    app::open_dir = dir.path() / "F";

    const auto start = std::chrono::steady_clock::now();
    // No completion message: the failure's, naming the file and the office's reason.
    press(frame().button_16,
          {"处理中止：已完成 1 个文件，其余文件未处理。\n出错的文件：" + bad.string() + "\n原因：文件已损坏"});
    // Far below the 60 seconds that press() allows, so a run that hangs on the broken file for a
    // while before reporting it fails too.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    expect_formatted(first, memo_formatted, Style{});
    EXPECT_EQ(testsupport::file_bytes(after), after_bytes) << "documents after the failure are not visited";
    EXPECT_EQ(app::open_dir, dir.path() / "F") << "the choice stays";
    EXPECT_TRUE(frame().IsShown());

    // The same folder without the broken file: the run must work in the same process after the
    // failure, and now reach the document it had not visited.
    fs::remove(bad);
    press(frame().button_16, {"处理完毕"});
    expect_formatted(after, memo_formatted, Style{});
}

// Chinese names chosen through the real choosers and worked on by every job;
// ctest runs this also under LC_ALL=C and POSIX, where it must go the same.
TEST_F(Jobs, EveryJobChoosesAndWorksOnChineseNames)
{
    const auto notice = fixture("notice.docx", "公文/通知.docx");
    const auto memo = fixture("memo.doc", "公文/备忘录.doc"); // no subfolder: the chooser would take it
    const auto single = fixture("memo.docx", "单个/备忘.docx");
    const auto moban = fixture("moban2.docx", "模板/模板.docx");
    const auto target = fixture("target2.docx", "目标/两节.docx");
    // One choice through a real chooser: the dialog opened by `button`, the path entered by
    // keyboard, then the program's message. The button's page must be shown first.
    const auto choose = [&](wxButton* button, bool folder, const fs::path& path, const char* message) {
        gui::Dialogs dialogs;
        dialogs.expect(gui::chooser(dialogs, folder, &frame(), docops::path_to_utf8(path)));
        dialogs.expect(gui::message(wxString::FromUTF8(message)));
        click(button, dialogs);
    };

    choose(frame().button_15, true, dir.path() / "公文", "选择文件夹完成");
    // Compares the path itself, so a name changed by a conversion through the locale would differ.
    EXPECT_EQ(app::open_dir, dir.path() / "公文") << "the name as the file system has it";
    press(frame().button_16, {"处理完毕"});
    expect_formatted(notice, notice_formatted, Style{});
    EXPECT_EQ(testsupport::file_bytes(memo).substr(0, 4), "\xD0\xCF\x11\xE0");

    show_page(1);
    choose(frame().button_5, false, single, "选择文件完成");
    EXPECT_EQ(app::open_file2, single);
    press(frame().button_7, {"转换完毕"});
    // Again the plain ".", as a converted document is not formatted.
    EXPECT_NE(squeeze(testsupport::pdf_text(docops::pdf_path(single))).find("请于2.5小时内回复."), std::string::npos);

    show_page(2);
    choose_template(moban);
    choose(frame().button_3, true, dir.path() / "目标", "选择文件夹完成");
    press(frame().button_4, {"COPY完毕"});
    bool copied = false;
    // rfind() with position 0 matches at the beginning only; one such header in any section is
    // enough.
    for (const auto& story : Docx(target).headers())
        copied |= story.text.rfind("模板第1节首要页眉", 0) == 0;
    EXPECT_TRUE(copied) << "the template's header is in the target";
}

// A long folder run on the real office, stopped from its progress dialog as a
// user does: with the mouse, on 取消, while the office works.
TEST_F(Jobs, CancelInTheProgressDialogStopsTheRunAndLeavesTheRestUntouched)
{
    constexpr int count = 24;
    std::vector<fs::path> files;
    for (int i = 0; i < count; ++i)
        files.push_back(fixture("memo.docx", "C/备忘录" + std::to_string(i) + ".docx"));
    // All copies come from one fixture, so the bytes of the first stand for each of them.
    const std::string original = testsupport::file_bytes(files[0]);
    app::open_dir = dir.path() / "C";

    // The user, watching the screen: once the dialog is up, a click on its
    // button at the bottom right.
    std::thread user([] {
        // xdotool's search by name misses Chinese titles; its getwindowname reads them.
        const std::string find =
            gui::shell_quoted("for w in $(xdotool search --onlyvisible --maxdepth 2 --class ''); do "
                              "[ \"$(xdotool getwindowname $w)\" = 处理中 ] && echo $w; done");
        // This thread works the mouse because the main thread is inside click() while the run goes
        // on. shell() returns the first output line only, so `dialog` becomes the id of the first
        // window with the right title, or stays empty and is looked for again.
        std::string dialog;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (dialog.empty() && std::chrono::steady_clock::now() < deadline) {
            dialog = gui::shell("bash -c " + find);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Leaving without a click lets the run go to its end; its message then fails the pattern
        // below and `done` stays -1.
        if (dialog.empty())
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const std::string w = gui::shell("xdotool getwindowgeometry --shell " + dialog + " | grep WIDTH | cut -d= -f2");
        const std::string h =
            gui::shell("xdotool getwindowgeometry --shell " + dialog + " | grep HEIGHT | cut -d= -f2");
        if (w.empty() || h.empty())
            return;
        // Offsets from the window's top left corner: a dialog of 400 by 150 is clicked at (360,
        // 122).
        gui::shell("xdotool mousemove --window " + dialog + " " + std::to_string(std::stoi(w) - 40) + " " +
                   std::to_string(std::stoi(h) - 28) + " click 1");
    });
    int done = -1;
    {
        gui::Dialogs dialogs;
        // A step of its own instead of gui::message(), since the number of finished documents is
        // not known beforehand.
        dialogs.expect([&](wxDialog* d) {
            auto* box = dynamic_cast<wxMessageDialog*>(d);
            if (!box) {
                ADD_FAILURE() << "expected the message of a stopped run";
                return int(wxID_CANCEL);
            }
            std::smatch m;
            // The matches in `m` point into this string, so it needs a name and must live until
            // m[1] has been read.
            const std::string text = utf8(box->GetMessage());
            if (std::regex_match(text, m, std::regex("已取消：已完成 ([0-9]+) 个文件，其余文件未处理")))
                done = std::stoi(m[1].str());
            else
                ADD_FAILURE() << "message \"" << text << "\"";
            return int(wxID_OK);
        });
        click(frame().button_16, dialogs, 120000);
    }
    // Must come before the ASSERTs below: they return from the test on failure, and destroying a
    // thread that is not joined ends the whole program.
    user.join();
    std::printf("stopped after %d of %d documents\n", done, count);
    // Both bounds matter: with at least one finished and one unfinished document, the loop below
    // checks both kinds.
    ASSERT_GT(done, 0) << "the run was not stopped from its dialog";
    ASSERT_LT(done, count);

    // The documents in the order the run took them: the folder's listing.
    std::vector<fs::path> order;
    // Not sorted on purpose: the listing order is unspecified, and sorting by name would break the
    // match with the order in which the run took the files.
    for (const auto& entry : fs::directory_iterator(dir.path() / "C"))
        order.push_back(entry.path());
    ASSERT_EQ(order.size(), size_t(count));
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(order[i].filename().string());
        // With done = 5, documents 0 to 4 must be formatted and 5 to 23 must equal the original
        // byte for byte.
        if (i < done)
            expect_formatted(order[i], memo_formatted, Style{});
        else
            EXPECT_EQ(testsupport::file_bytes(order[i]), original) << "a document after the stop was touched";
        // The office marks an open document with a lock file of this name beside it; one left over
        // would mean that the stopped run did not close its document properly.
        EXPECT_FALSE(fs::exists(order[i].parent_path() / (".~lock." + order[i].filename().string() + "#")));
    }
    EXPECT_EQ(app::open_dir, dir.path() / "C");
}

} // namespace
