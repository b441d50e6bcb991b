// The window of "撤销上次处理" under a private display: the journal's runs,
// newest first, in Chinese; the chosen run undone after a confirmation that
// says what will be done, and a message that says what was; a file changed
// since the run named and left as it is; Cancel changes nothing.
#include "app/undo_frame.h"
#include "docops/journal.h"
#include "support/support.h"

#include "gui_support.h"

#include <wx/uiaction.h>

#include <gmock/gmock.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include <unistd.h>

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

// The length is passed along, so the conversion takes the whole string as UTF-8 whatever the
// locale; the expected texts mix Chinese literals with cell contents and paths.
wxString wx(const std::string& text) { return wxString::FromUTF8(text.data(), text.size()); }

// Read in binary, so no byte is translated. A file that cannot be opened gives an empty string,
// which differs from every content the tests expect.
std::string bytes_of(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// As an engine writes: a new file renamed over the old one.
void replace(const fs::path& file, const std::string& bytes)
{
    // In the same folder as the target, so the rename stays within one file system and can replace
    // the file in one step.
    const auto temporary = file.parent_path() / ".~engine.tmp";
    // The unnamed stream is destroyed at the end of this statement, so the bytes are flushed and
    // the file closed before the rename.
    std::ofstream(temporary, std::ios::binary) << bytes;
    fs::rename(temporary, file);
}

// The confirmation: its question checked, answered "撤销" (yes) or "取消".
class ExpectQuestion : public wxExpectModalBase<wxMessageDialog, ExpectQuestion> {
public:
    ExpectQuestion(const wxString& text, bool yes) : text_(text), yes_(yes) {}

protected:
    // Called by the wxTEST_DIALOG hook in place of showing the box; the value returned is what the
    // window's own code gets from ShowModal.
    int OnInvoked(wxMessageDialog* box) const override
    {
        EXPECT_EQ(gui::utf8(box->GetMessage()), gui::utf8(text_));
        EXPECT_EQ(gui::utf8(box->GetTitle()), "撤销上次处理");
        // Only the button bits are compared, so an icon or default-button flag does not matter,
        // but an extra OK or Cancel button fails.
        EXPECT_EQ(box->GetMessageDialogStyle() & (wxOK | wxCANCEL | wxYES_NO), wxYES_NO);
        EXPECT_EQ(gui::utf8(box->GetYesLabel()), "撤销");
        EXPECT_EQ(gui::utf8(box->GetNoLabel()), "取消");
        return yes_ ? wxID_YES : wxID_NO;
    }
    // Names this expectation in the failure report when the box never comes up.
    wxString GetDefaultDescription() const override { return "the question \"" + text_ + "\""; }

private:
    wxString text_;
    bool yes_;
};

class UndoWindow : public testing::Test {
protected:
    void SetUp() override
    {
        if (const char* state = std::getenv("XDG_STATE_HOME"))
            state_before_ = state;
        // Set before any run or window is made, so that state kept under this variable lands in
        // the test's temporary folder, not the user's.
        setenv("XDG_STATE_HOME", (root.path() / "state").c_str(), 1);
        for (const char* name : {"a.docx", "b.doc"})
            std::ofstream(root.path() / name, std::ios::binary) << "original " << name;
    }
    void TearDown() override
    {
        // Null when a test ended before open_window. Destroy only queues a top-level window for
        // deletion, so the settling below lets the event loop carry it out.
        if (frame)
            frame->Destroy();
        gui::settle(50);
        if (state_before_)
            setenv("XDG_STATE_HOME", state_before_->c_str(), 1);
        else
            unsetenv("XDG_STATE_HOME");
    }

    fs::path at(const char* name) const { return root.path() / name; }

    // A run of `job` as the jobs make it: each document kept, then written anew.
    void run(const char* job, bool documents, bool pdfs)
    {
        docops::RunJournal journal(job, {root.path()}, {});
        // The journal is a local of this function: the previous one must be put back before it
        // goes out of scope, or the global pointer would dangle.
        docops::RunJournal* previous = docops::set_journal(&journal);
        for (const char* name : {"a.docx", "b.doc"}) {
            const fs::path doc = at(name), pdf = docops::pdf_path(doc);
            // The files about to be written are named up front, with nullopt for a kind this run
            // leaves alone; the replacing itself happens inside the callback.
            docops::journaled({documents ? std::optional(doc) : std::nullopt, pdfs ? std::optional(pdf) : std::nullopt},
                              [&] {
                                  // The job's name goes into the bytes, so a test can tell which
                                  // run's PDF is on disk: "pdf of the pdf run" against "pdf of the
                                  // format run".
                                  if (pdfs)
                                      replace(pdf, std::string("pdf of the ") + job + " run");
                                  if (documents)
                                      replace(doc, "changed");
                              });
        }
        docops::set_journal(previous);
        // Each run in a millisecond of its own.
        usleep(5000);
    }

    void open_window()
    {
        frame = new UndoFrame;
        frame->Show();
        frame->Raise();
        ASSERT_TRUE(gui::settle(200, [&] { return frame->IsShownOnScreen(); }));
    }

    // Columns as the tests read them: 0 time, 1 job, 2 folder, 3 counts of documents and PDFs, 4
    // whether it can be undone.
    std::string cell(long row, int column) const { return gui::utf8(frame->runs->GetItemText(row, column)); }
    // Searching from -1 includes row 0; the result is -1 when no row is selected.
    long selected() const { return frame->runs->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); }

    // A click of the mouse on the button, as a user does it, and what it brings up.
    void press_undo()
    {
        ASSERT_TRUE(frame->undo_button->IsShownOnScreen());
        wxUIActionSimulator sim;
        sim.MouseMove(frame->undo_button->GetScreenRect().GetPosition() + frame->undo_button->GetSize() / 2);
        gui::settle(30);
        sim.MouseClick();
        // The simulated click is only handled once events are dispatched, so the question and the
        // closing message come up during this wait, inside the caller's wxTEST_DIALOG.
        gui::settle(300);
    }

    testsupport::TempDir root;
    UndoFrame* frame = nullptr;

private:
    // Empty when the variable was not set, which TearDown restores by unsetting it rather than
    // setting it to an empty string.
    std::optional<std::string> state_before_;
};

TEST_F(UndoWindow, ListsTheRunsNewestFirstAndUndoesTheChosenOneAfterAConfirmation)
{
    run("pdf", false, true);
    run("format", true, true);
    open_window();
    EXPECT_EQ(gui::utf8(frame->GetTitle()), "撤销上次处理");
    ASSERT_EQ(frame->runs->GetItemCount(), 2);
    const std::string folder = root.path().string();
    EXPECT_EQ(cell(0, 1), "格式化文件");
    EXPECT_EQ(cell(0, 2), folder);
    EXPECT_EQ(cell(0, 3), "2 个文档，2 个PDF");
    EXPECT_EQ(cell(0, 4), "可撤销");
    EXPECT_EQ(cell(1, 1), "转化PDF");
    EXPECT_EQ(cell(1, 3), "2 个PDF");
    EXPECT_THAT(cell(0, 0), testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}"));
    EXPECT_EQ(selected(), 0) << "the last run, chosen";
    EXPECT_TRUE(frame->undo_button->IsEnabled());

    // Taken before the undo, since the question must quote the time shown in the list for this
    // run.
    const std::string when = cell(0, 0);
    // The format run replaced the PDFs the PDF run had written: they come back.
    wxTEST_DIALOG(press_undo(),
                  ExpectQuestion(wx("确定要撤销这次“格式化文件”（" + when + "）吗？\n\n将恢复 4 个文件。"), true),
                  gui::ExpectMessage(wxS("撤销完毕：已恢复 4 个文件。")));
    for (const char* name : {"a.docx", "b.doc"})
        EXPECT_EQ(bytes_of(at(name)), std::string("original ") + name);
    EXPECT_EQ(bytes_of(at("a.pdf")), "pdf of the pdf run");
    EXPECT_EQ(cell(0, 4), "已撤销");
    EXPECT_EQ(selected(), 1) << "the next one that can be undone";

    // No PDFs existed before the first run, so undoing it deletes both instead of restoring
    // anything.
    wxTEST_DIALOG(press_undo(),
                  ExpectQuestion(wx("确定要撤销这次“转化PDF”（" + cell(1, 0) + "）吗？\n\n将删除 2 个由它新建的PDF。"),
                                 true),
                  gui::ExpectMessage(wxS("撤销完毕：删除 2 个PDF。")));
    EXPECT_FALSE(fs::exists(at("a.pdf")));
    EXPECT_FALSE(fs::exists(at("b.pdf")));
    EXPECT_EQ(selected(), -1);
    EXPECT_FALSE(frame->undo_button->IsEnabled()) << "nothing left to undo";
}

TEST_F(UndoWindow, AFileChangedSinceTheRunIsNamedAndLeftAndCancelChangesNothing)
{
    run("headers", true, false);
    // Written outside any journaled call, so b.doc no longer holds the "changed" the run left; of
    // the two files only a.docx can be restored.
    std::ofstream(at("b.doc"), std::ios::binary) << "edited after the run";
    open_window();
    const std::string question = "确定要撤销这次“替换页眉页脚”（" + cell(0, 0) +
                                 "）吗？\n\n将恢复 1 个文件。\n有 1 个文件在处理之后又被改动过，将保持不变。";
    // Only the question is expected: a message box after 取消 would be an unexpected dialog and fail
    // the test.
    wxTEST_DIALOG(press_undo(), ExpectQuestion(wx(question), false));
    EXPECT_EQ(bytes_of(at("a.docx")), "changed") << "取消: nothing changed";
    EXPECT_EQ(cell(0, 4), "可撤销");

    // The same question text serves again, as the cancelled attempt left the files and the run's
    // state as they were.
    wxTEST_DIALOG(press_undo(), ExpectQuestion(wx(question), true),
                  gui::ExpectMessage(
                      wx("撤销完毕：已恢复 1 个文件。\n\n以下 1 个文件在处理之后又被改动过，保持不变：\n" +
                         at("b.doc").string())));
    EXPECT_EQ(bytes_of(at("a.docx")), "original a.docx");
    EXPECT_EQ(bytes_of(at("b.doc")), "edited after the run");
}

TEST_F(UndoWindow, WithoutRunsItSaysSoAndOffersNoUndo)
{
    // No run was made and the state folder is new to this test, so the list has nothing to show.
    open_window();
    EXPECT_EQ(frame->runs->GetItemCount(), 0);
    EXPECT_EQ(gui::utf8(frame->intro->GetLabel()), "还没有可以撤销的处理。");
    EXPECT_FALSE(frame->undo_button->IsEnabled());
    EXPECT_EQ(gui::utf8(frame->close_button->GetLabel()), "关闭");
}

} // namespace
