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
#include "fake_log.h"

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
using namespace fakelog;
using testing::ElementsAreArray;

namespace {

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
// no message, the window stays usable and the next run goes through.
TEST(WithTheFakeWord, ACallWordRefusesEndsTheRunSilentlyAndTheNextRunCompletes)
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

    // The refusal reaches the program; then the run is over and nothing is shown.
    const std::string refusal = export_call(b, pdf(b)) + refused;
    const auto was_refused = [&] {
        const Log log = read_log(log_file);
        return index_of(log, refusal) < log.calls.size();
    };
    for (int i = 0; i < 300 && !was_refused(); ++i)
        Sleep(50);
    ASSERT_TRUE(was_refused()) << "no refused call";
    ASSERT_TRUE(responsive(window.frame()));
    EXPECT_FALSE(wait_message(window.id(), 2s)) << "a message after a failed run";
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

// The program's Word ends with the program, also when the program crashes,
// unless the user's own Word has joined it and shows a document of theirs:
// that Word, and their document, outlive the crash.
TEST(WithTheFakeWord, ACrashEndsTheProgramsWordButNotOneItsUserWorksIn)
{
    const fs::path work = work_folder("crash");
    {
        const fs::path log_file = work / "calls.log";
        ASSERT_TRUE(register_fake(log_file));
        Window window;
        ASSERT_TRUE(window.frame()) << "no main window";
        const Log log = read_log(log_file);
        ASSERT_NE(log.server, 0u);
        window.program().kill();
        EXPECT_TRUE(ended(log.server, 10s)) << "the program's Word outlived its crash";
    }
    {
        const fs::path log_file = work / "calls-user.log";
        ASSERT_TRUE(
            register_fake(log_file, {L"--user-opens", L"Application.DisplayAlerts:1:1:C:\\users\\me\\mine.docx"}));
        Window window;
        ASSERT_TRUE(window.frame()) << "no main window";
        const DWORD server = read_log(log_file).server;
        ASSERT_NE(server, 0u);
        bool shown = false;
        for (int i = 0; i < 100 && !shown; ++i) {
            for (HWND w : windows_of(server))
                shown = shown || text(w) == L"mine.docx - Word";
            Sleep(50);
        }
        ASSERT_TRUE(shown) << "the user's document is not on screen";
        Sleep(2500); // the program looks for its user's windows every second
        window.program().kill();
        Sleep(3000);
        EXPECT_TRUE(running(server)) << "the crash took the user's Word (and their document) with it";
        EXPECT_TRUE(end_process(server));
    }
}
