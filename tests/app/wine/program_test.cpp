// The real quorvel.exe, as a Windows user runs it, driven through its window
// from another process (under Wine on a private display: run.cmake): without
// Word, with the fake Word as an out-of-process server (every call crossing
// a process boundary as it does to a real Word), with a call that Word
// refuses in the middle of a run, and installed from its installer.
//
// The programs and the folder for the test's files come from the environment
// (paths as the host gives them): QUORVEL_EXE, QUORVEL_FAKE_WORD,
// QUORVEL_INSTALLER, QUORVEL_WORK.
#include "driver.h"
#include "environment.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace driver;
using namespace environment;
using testing::ElementsAreArray;

namespace {

// A folder of the test's own, made anew.
fs::path work_folder(const std::string& name)
{
    const fs::path folder = setting("QUORVEL_WORK") / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// A document for the fake Word, which reads nothing from it: the program
// only has to find it in its folder.
fs::path document(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
    return path;
}

// A file's bytes; empty if it is not there.
std::string contents(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The server's log: the calls it received, and its own events ("# ...").
struct Log {
    std::vector<std::string> calls;
    std::vector<std::string> events;
    DWORD server = 0;

    bool has_event(const std::string& event) const
    {
        return std::find(events.begin(), events.end(), event) != events.end();
    }
};

Log read_log(const fs::path& file)
{
    Log log;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("# ", 0) == 0) {
            log.events.push_back(line.substr(2));
            if (line.rfind("# started ", 0) == 0)
                log.server = static_cast<DWORD>(std::stoul(line.substr(10)));
        } else {
            log.calls.push_back(line);
        }
    }
    return log;
}

// How the backend calls Word, as the fake's log shows it: the one place to
// change when the backend's calls change.
std::string open_call(const fs::path& path)
{
    return "Application.Documents.Open(FileName:=BSTR \"" + u(path) +
           "\", ConfirmConversions:=BOOL false, ReadOnly:=BOOL false, AddToRecentFiles:=BOOL false, "
           "PasswordDocument:=BSTR \"#no-password#\", PasswordTemplate:=BSTR \"#no-password#\", "
           "Revert:=BOOL false, WritePasswordDocument:=BSTR \"#no-password#\", "
           "WritePasswordTemplate:=BSTR \"#no-password#\", Visible:=BOOL true, OpenAndRepair:=BOOL false, "
           "NoEncodingDialog:=BOOL true)";
}
std::string close_call(const fs::path& path, bool changed)
{
    return "Document[" + u(path.filename()) + "].Close(SaveChanges:=I4 " + (changed ? "-1" : "0") +
           ", OriginalFormat:=I4 1)";
}
std::string export_call(const fs::path& path, const fs::path& pdf)
{
    return "Document[" + u(path.filename()) + "].ExportAsFixedFormat(OutputFileName:=BSTR \"" + u(pdf) +
           "\", ExportFormat:=I4 17, OpenAfterExport:=BOOL false)";
}
const std::vector<std::string> start_calls = {
    "Application.AutomationSecurity = I4 3",
    "Application.Visible = BOOL false",
    "Application.DisplayAlerts = I4 0",
};
// The program's end: Word quits, with nothing of its own to save.
const std::vector<std::string> end_calls = {"Application.Quit(SaveChanges:=I4 0)"};
const std::string refused = "  # refused";

// The main calls of a whole session: the program's start, `runs` in order,
// its end.
std::vector<std::string> session(std::initializer_list<std::vector<std::string>> runs)
{
    std::vector<std::string> out = start_calls;
    for (const auto& run : runs)
        out.insert(out.end(), run.begin(), run.end());
    out.insert(out.end(), end_calls.begin(), end_calls.end());
    return out;
}

// The calls of a PDF written from a document that stays as it was.
std::vector<std::string> pdf_calls(const fs::path& path, const fs::path& pdf)
{
    return {open_call(path), export_call(path, pdf), close_call(path, false)};
}

// Parts of the calls of one format run (each found in a call, in this order)
// with bold on and the body size "小四", the other options as they start.
std::vector<std::string> format_parts(const fs::path& path)
{
    return {open_call(path),
            ".PaperSize = I4 7",
            ".Orientation = I4 0",
            ".LineSpacing = R4 18",
            ".Font.Bold = BOOL true",
            ".Font.Name = BSTR \"宋体\"",
            ".Font.NameFarEast = BSTR \"宋体\"",
            ".Font.Name = BSTR \"Times New Roman\"",
            ".Font.Size = R4 12",
            "BSTR \"\\1。\"",
            ".Font.Name = BSTR \"黑体\"",
            ".Font.NameFarEast = BSTR \"黑体\"",
            ".Font.Size = R4 16",
            ".Alignment = I4 1",
            ".Replacement.Font.Name = BSTR \"Times New Roman\"",
            close_call(path, true)};
}

// The call that writes header or footer `position` (Word's numbering, from
// 1) of section `section` of a document from the template.
std::string copy_into(const fs::path& path, int section, const char* headers_or_footers, int position)
{
    return "Document[" + u(path.filename()) + "].Sections(" + std::to_string(section) + ")." + headers_or_footers +
           "(" + std::to_string(position) + ").Range.FormattedText = DISPATCH";
}

// The calls that matter for the order of a run: the application's settings,
// and opening, exporting, saving and closing documents.
std::vector<std::string> main_calls(const Log& log)
{
    static const std::vector<std::string> members = {".AutomationSecurity = ",
                                                     ".Visible = ",
                                                     ".DisplayAlerts = ",
                                                     ".Documents.Open(",
                                                     ".ExportAsFixedFormat(",
                                                     ".SaveAs(",
                                                     ".SaveAs2(",
                                                     ".Save(",
                                                     ".Close(",
                                                     ".Quit("};
    std::vector<std::string> out;
    for (const auto& call : log.calls)
        for (const auto& member : members)
            if (call.find(member) != std::string::npos) {
                out.push_back(call);
                break;
            }
    return out;
}

// Whether each of `parts` is found in a call, in this order (other calls
// between them), starting at the call `from`.
testing::AssertionResult in_order(const Log& log, const std::vector<std::string>& parts, size_t from = 0)
{
    size_t at = from;
    for (const auto& part : parts) {
        while (at < log.calls.size() && log.calls[at].find(part) == std::string::npos)
            ++at;
        if (at == log.calls.size())
            return testing::AssertionFailure() << "no call with \"" << part << "\" (in order) after call " << from;
        ++at;
    }
    return testing::AssertionSuccess();
}

size_t index_of(const Log& log, const std::string& call)
{
    return static_cast<size_t>(std::find(log.calls.begin(), log.calls.end(), call) - log.calls.begin());
}

// The program with its main window.
class Window {
public:
    // `output`: a file for what the program writes to standard error.
    explicit Window(const fs::path& output = {}) : program_(quoted(setting("QUORVEL_EXE").wstring()), output)
    {
        frame_ = wait_frame(program_.id()).value_or(nullptr);
    }

    HWND frame() const { return frame_; }
    DWORD id() const { return program_.id(); }
    Program& program() { return program_; }

    // Presses the button labelled `label` on page `page` (from 0).
    testing::AssertionResult press_on(int page, const std::wstring& label)
    {
        show_page(frame_, page);
        const HWND button = control(frame_, label);
        if (!button)
            return testing::AssertionFailure() << "no control \"" << utf8(label) << "\"";
        press(button);
        return testing::AssertionSuccess();
    }

    // The next message box: caption "Tips", text `expected`; answered.
    testing::AssertionResult message(const std::wstring& expected)
    {
        const auto box = wait_message(program_.id());
        if (!box)
            return testing::AssertionFailure() << "no message \"" << utf8(expected) << "\"";
        const bool right = box->caption == L"Tips" && box->text == expected;
        answer(*box);
        if (!right)
            return testing::AssertionFailure() << "message \"" << utf8(box->text) << "\" captioned \""
                                               << utf8(box->caption) << "\", not \"" << utf8(expected) << "\"";
        return testing::AssertionSuccess();
    }

    // A choose button, the chooser filled with `path`, and its message.
    testing::AssertionResult choose_with(int page, const std::wstring& label, const fs::path& path,
                                         const std::wstring& confirmation)
    {
        if (auto pressed = press_on(page, label); !pressed)
            return pressed;
        if (!choose(program_.id(), path.wstring()))
            return testing::AssertionFailure() << "no chooser after \"" << utf8(label) << "\"";
        return message(confirmation);
    }

    // Leaves by the button "退出"; the exit status.
    std::optional<DWORD> quit()
    {
        if (!press_on(0, L"退出"))
            return std::nullopt;
        return program_.wait(30s);
    }

private:
    Program program_;
    HWND frame_ = nullptr;
};

// The fake Word's process is gone within a bound, and it saw every reference
// given back.
void expect_server_ended(const fs::path& log_file)
{
    const Log before = read_log(log_file);
    ASSERT_NE(before.server, 0u) << "the fake Word never started";
    EXPECT_TRUE(ended(before.server, 20s)) << "the fake Word still runs after the program ended";
    const Log log = read_log(log_file);
    EXPECT_TRUE(log.has_event("exit"));
    for (const auto& event : log.events) {
        EXPECT_EQ(event.rfind("unbalanced", 0), std::string::npos) << event;
        EXPECT_EQ(event.rfind("gave up", 0), std::string::npos) << event;
    }
}

} // namespace

TEST(WithoutWord, TheStartUpMessageSaysWhyInChineseAndTheProgramExitsWith1)
{
    ASSERT_TRUE(unregister_fake());
    Program program(quoted(setting("QUORVEL_EXE").wstring()));
    const auto box = wait_message(program.id());
    ASSERT_TRUE(box) << "no message box";
    // No main window, before or with the message.
    for (HWND w : windows_of(program.id()))
        EXPECT_NE(text(w).rfind(L"Quorvel--", 0), 0u) << "a main window was shown";
    EXPECT_EQ(box->caption, L"Tips");
    const std::string said = utf8(box->text);
    EXPECT_EQ(said.rfind("无法启动文档引擎（", 0), 0u) << said;
    EXPECT_NE(said.find("\"Word.Application\" is not registered"), std::string::npos) << said;
    EXPECT_NE(said.find("0x800401F3"), std::string::npos) << said;
    EXPECT_TRUE(said.ends_with("），程序将退出。")) << said;
    ASSERT_TRUE(answer(*box));
    EXPECT_EQ(program.wait(30s), std::optional<DWORD>(1));
}

// A format run over a folder, a PDF run over a folder and a header and footer
// copy over a folder, through the window, then "退出".
TEST(WithTheFakeWord, EveryRunOfTheWindowReachesWordInOrderAndEverythingIsReleased)
{
    const fs::path work = work_folder("runs");
    const fs::path a = document(work / "format" / "a.docx");
    document(work / "format" / "notes.txt"); // not a Word document: left alone
    const fs::path b = document(work / "format" / "sub" / "b.doc");
    const fs::path c = document(work / "pdf" / "c.docx");
    const fs::path c_pdf = work / "pdf" / "c.pdf";
    const fs::path moban = document(work / "template" / "template.docx");
    const fs::path t1 = document(work / "copy" / "t1.docx");
    const fs::path log_file = work / "calls.log";
    ASSERT_TRUE(register_fake(log_file, {L"--layout", moban.wstring() + L":2:1", L"--layout", t1.wstring() + L":2:0"}));

    Window window;
    ASSERT_TRUE(window.frame()) << "no main window";

    // The Chinese labels are drawn in a CJK face (font linking): with empty
    // boxes for glyphs, "中文字体" and "标题字体" would look alike.
    {
        const HWND body = control(window.frame(), L"中文字体");
        const HWND title = control(window.frame(), L"标题字体");
        ASSERT_TRUE(body && title);
        Picture p1, p2;
        for (int i = 0; i < 100 && (p1.ink() < 20 || p2.ink() < 20); ++i) { // until drawn
            Sleep(50);
            p1 = capture(body);
            p2 = capture(title);
        }
        EXPECT_GT(p1.ink(), 20);
        EXPECT_FALSE(p1 == p2) << "the two labels are drawn alike: no Chinese glyphs";
    }

    // Page 1: bold, body size "小四", the folder, "格式化".
    show_page(window.frame(), 0);
    press(control(window.frame(), L"粗体"));
    const auto combos = combo_boxes(window.frame());
    ASSERT_GE(combos.size(), 2u);
    ASSERT_TRUE(select(combos[1], L"小四")); // the body size box
    ASSERT_TRUE(window.choose_with(0, L"文件夹", work / "format", L"选择文件夹完成"));
    ASSERT_TRUE(window.press_on(0, L"格式化"));
    ASSERT_TRUE(window.message(L"处理完毕"));

    // Page 2: the folder, "开始转换".
    ASSERT_TRUE(window.choose_with(1, L"打开文件夹", work / "pdf", L"选择文件夹完成"));
    ASSERT_TRUE(window.press_on(1, L"开始转换"));
    ASSERT_TRUE(window.message(L"转换完毕"));

    // Page 3: the template, the folder, "开始COPY".
    ASSERT_TRUE(window.choose_with(2, L"选择模板", moban, L"模板选择完成"));
    ASSERT_TRUE(window.choose_with(2, L"选择文件夹", work / "copy", L"选择文件夹完成"));
    ASSERT_TRUE(window.press_on(2, L"开始COPY"));
    ASSERT_TRUE(window.message(L"COPY完毕"));

    EXPECT_EQ(window.quit(), std::optional<DWORD>(0));
    ASSERT_NO_FATAL_FAILURE(expect_server_ended(log_file));

    const Log log = read_log(log_file);
    // The format run, the PDF run, the copy.
    const auto expected = session({{open_call(a), close_call(a, true), open_call(b), close_call(b, true)},
                                   pdf_calls(c, c_pdf),
                                   {open_call(moban), open_call(t1), close_call(t1, true), close_call(moban, false)}});
    EXPECT_THAT(main_calls(log), ElementsAreArray(expected));
    // Macros are off before any document is opened.
    EXPECT_LT(index_of(log, start_calls[0]), index_of(log, open_call(a)));

    // What the user finds in the folders (the fake Word writes a document's
    // changes to its file when it closes it with them, and a PDF it exports):
    // the formatted and the pasted-into documents written, the PDF beside its
    // document, nothing else touched.
    for (const auto& written : {a, b, t1})
        EXPECT_NE(contents(written), "x") << u(written) << " was not written";
    for (const auto& untouched : {c, moban, work / "format" / "notes.txt"})
        EXPECT_EQ(contents(untouched), "x") << u(untouched);
    EXPECT_EQ(contents(c_pdf).rfind("%PDF", 0), 0u) << u(c_pdf);
    EXPECT_FALSE(fs::exists(work / "format" / "a.pdf")) << "a PDF without 同时转换PDF";

    // What the format run set, as the options of the window gave it; texts
    // (Chinese ones too) reach Word as they are.
    EXPECT_TRUE(in_order(log, format_parts(a)));
    EXPECT_TRUE(in_order(log, format_parts(b)));
    // The copy: odd and even pages as in the template, every position of
    // both sections.
    EXPECT_TRUE(in_order(log, {open_call(t1), "Document[t1.docx].PageSetup.OddAndEvenPagesHeaderFooter = BOOL true",
                               copy_into(t1, 1, "Headers", 1), copy_into(t1, 2, "Footers", 3), close_call(t1, true)}));
}

// Word refuses a call in the middle of a folder run: the run ends there with
// one message that says where and why, the window stays usable and the next
// run goes through.
TEST(WithTheFakeWord, ACallWordRefusesEndsTheRunWithItsMessageAndTheNextRunCompletes)
{
    const fs::path work = work_folder("refusal");
    // One document per folder level: the order of the scan is fixed.
    const fs::path a = document(work / "pdf" / "a.docx");
    const fs::path b = document(work / "pdf" / "sub" / "b.docx");
    const fs::path c = document(work / "pdf" / "sub" / "deeper" / "c.docx");
    const auto pdf = [](const fs::path& p) { return fs::path(p).replace_extension(".pdf"); };
    const fs::path log_file = work / "calls.log";
    ASSERT_TRUE(
        register_fake(log_file,
                      {L"--refuse", L"Document[b.docx].ExportAsFixedFormat:1:The file is in use by another program."}));

    const fs::path errors = work / "standard-error.txt";
    Window window(errors);
    ASSERT_TRUE(window.frame()) << "no main window";
    ASSERT_TRUE(window.choose_with(1, L"打开文件夹", work / "pdf", L"选择文件夹完成"));
    ASSERT_TRUE(window.press_on(1, L"开始转换"));

    // The refusal reaches the program; then the run is over, and one message
    // says which document failed, why (Word's own words for a reason the
    // program does not know), and that the rest was not done.
    const std::string refusal = export_call(b, pdf(b)) + refused;
    const auto was_refused = [&] {
        const Log log = read_log(log_file);
        return index_of(log, refusal) < log.calls.size();
    };
    for (int i = 0; i < 300 && !was_refused(); ++i)
        Sleep(50);
    ASSERT_TRUE(was_refused()) << "no refused call";
    const auto box = wait_message(window.id());
    ASSERT_TRUE(box) << "no message after the failed run";
    const std::string told = utf8(box->text);
    EXPECT_EQ(box->caption, L"Tips");
    EXPECT_EQ(told.rfind("处理中止：已完成 1 个文件，其余文件未处理。", 0), 0u) << told;
    EXPECT_NE(told.find("出错的文件：" + u(b)), std::string::npos) << told;
    EXPECT_NE(told.find("The file is in use by another program."), std::string::npos) << told;
    ASSERT_TRUE(answer(*box));
    ASSERT_TRUE(responsive(window.frame()));
    EXPECT_FALSE(wait_message(window.id(), 2s)) << "a second message after the failed run";
    const size_t first_run = read_log(log_file).calls.size();
    EXPECT_TRUE(fs::exists(pdf(a)));
    EXPECT_FALSE(fs::exists(pdf(b)));
    EXPECT_FALSE(fs::exists(pdf(c))) << "the run went on after the refusal";

    // The same button again: the whole folder this time.
    ASSERT_TRUE(window.press_on(1, L"开始转换"));
    ASSERT_TRUE(window.message(L"转换完毕"));
    EXPECT_EQ(window.quit(), std::optional<DWORD>(0));
    ASSERT_NO_FATAL_FAILURE(expect_server_ended(log_file));

    const Log log = read_log(log_file);
    // The first run up to the refusal, then the whole folder.
    const auto expected = session({pdf_calls(a, pdf(a)),
                                   {open_call(b), export_call(b, pdf(b)) + refused},
                                   pdf_calls(a, pdf(a)),
                                   pdf_calls(b, pdf(b)),
                                   pdf_calls(c, pdf(c))});
    EXPECT_THAT(main_calls(log), ElementsAreArray(expected));
    EXPECT_GE(index_of(log, close_call(b, false)), first_run) << "the refused document was closed by the failed run";
    for (const auto& path : {a, b, c}) {
        EXPECT_EQ(contents(pdf(path)).rfind("%PDF", 0), 0u) << u(pdf(path));
        EXPECT_EQ(contents(path), "x") << u(path) << " changed";
    }

    // Word's own words crossed the process boundary with the refusal: the
    // program's record of the failed run (standard error) names them.
    const std::string said = contents(errors);
    EXPECT_NE(said.find(u(b) + ": Document.ExportAsFixedFormat: The file is in use by another program."),
              std::string::npos)
        << said;
}
