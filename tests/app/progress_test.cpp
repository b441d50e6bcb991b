// Long runs as a user meets them in the real window: the progress dialog that
// comes up after about a second, its count and current document, Cancel, a
// run that fails while the dialog is up, and a window that starts nothing
// else meanwhile. The engine is the recording one, slowed down so that a
// folder run takes a couple of seconds; what a test does "during" the run it
// does from the engine's calls, on the UI thread, as a user's clicks arrive
// while the engine works.
#include "app/MyApp.h"
#include "app/MyFrame.h"
#include "app/log.h"
#include "app/run_progress.h"
#include "app/state.h"
#include "docops/paths.h"
#include "docops/word/recording.h"

#include "gui_support.h"
#include "window_fixture.h"

#include <gmock/gmock.h>
#include <wx/uiaction.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using gui::settle;
using gui::utf8;
using ::testing::HasSubstr;

namespace {

constexpr int documents = 24;
constexpr auto per_document = std::chrono::milliseconds(70);

// The progress dialog on the screen, if there is one.
ProgressDialog* shown_dialog()
{
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* dialog = dynamic_cast<ProgressDialog*>(window))
            if (dialog->IsShown() && !dialog->IsBeingDeleted())
                return dialog;
    return nullptr;
}

// What the dialog showed when a document was opened.
struct Seen {
    int opened; // the document being opened, counted from 1
    std::string count, document;
    bool frame_enabled;
};

class Progress : public FreshWindow {
protected:
    void SetUp() override
    {
        own_size = false; // the progress dialogs of earlier tests were shown
        FreshWindow::SetUp();
        if (HasFatalFailure())
            return;
        auto owned = std::make_unique<recording::Engine>();
        engine = owned.get();
        app::w = std::move(owned);
        engine->on_call = [this](const std::string& member) {
            if (member != "Documents.Open")
                return;
            const int n = int(engine->calls_of("Documents.Open").size());
            if (ProgressDialog* dialog = shown_dialog())
                seen.push_back(
                    {n, utf8(dialog->count->GetLabel()), utf8(dialog->document->GetLabel()), frame->IsEnabled()});
            if (during)
                during(n);
            if (slow)
                std::this_thread::sleep_for(per_document);
        };
        char pattern[] = "/tmp/quorvel-progress-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        base = pattern;
        folder = base / fs::path(u8"公文 批次");
        fs::create_directories(folder / "sub");
        for (int i = 1; i <= documents; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "通知%02d.docx", i);
            std::ofstream(folder / (i % 3 ? fs::path(name) : fs::path("sub") / name)) << "x";
        }
    }
    void TearDown() override
    {
        if (engine)
            engine->on_call = nullptr;
        FreshWindow::TearDown();
        fs::remove_all(base);
    }

    void click(wxWindow* control) { click_on(control); }
    // Presses a start button and waits for the dialogs expected.
    void press(wxButton* button, gui::Dialogs& dialogs)
    {
        click(button);
        EXPECT_TRUE(settle(
            100, [&] { return dialogs.done(); }, 30000))
            << "the run did not end in time";
        settle(100);
    }
    // The run's closing message; the progress dialog must be gone by then.
    static gui::Dialogs::Step closing_message(const char* text)
    {
        return [step = gui::message(wxString::FromUTF8(text))](wxDialog* dialog) {
            EXPECT_EQ(shown_dialog(), nullptr) << "the progress dialog is still up at the message";
            return step(dialog);
        };
    }
    std::string opened_name(int n) const { return engine->opened.at(n - 1)->path.filename().string(); }

    recording::Engine* engine = nullptr;
    std::function<void(int opened)> during;
    bool slow = true;
    std::vector<Seen> seen;
    fs::path base, folder;
};

TEST_F(Progress, AFolderRunShowsTheDialogWithAGrowingCountThenTheCompletionMessage)
{
    frame->notebook->SetSelection(1);
    settle(150);
    app::open_dir2 = folder;
    const wxSize size_before = frame->GetSize();
    const auto start = std::chrono::steady_clock::now();
    gui::Dialogs dialogs;
    dialogs.expect(closing_message("转换完毕"));
    press(frame->button_7, dialogs);
    EXPECT_GE(std::chrono::steady_clock::now() - start, documents * per_document);

    ASSERT_EQ(engine->calls_of("Documents.Open").size(), size_t(documents));
    ASSERT_FALSE(seen.empty()) << "no progress dialog during a run of " << documents << " documents";
    // It came up after about a second, not at once ...
    const int first = seen.front().opened;
    EXPECT_GE(first, 1000 / int(per_document.count()) - 1);
    EXPECT_LE(first, 1000 / int(per_document.count()) + 4);
    // ... and from then on showed every document with the count before it.
    EXPECT_EQ(seen.back().opened, documents);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE("document " + std::to_string(seen[i].opened));
        EXPECT_EQ(seen[i].opened, first + int(i));
        EXPECT_EQ(seen[i].count, "已完成 " + std::to_string(seen[i].opened - 1) + " 个文件");
        EXPECT_EQ(seen[i].document, "正在处理：" + opened_name(seen[i].opened));
        EXPECT_FALSE(seen[i].frame_enabled) << "the main window takes no input meanwhile";
    }
    EXPECT_EQ(shown_dialog(), nullptr);
    EXPECT_TRUE(frame->IsEnabled());
    EXPECT_EQ(frame->GetSize(), size_before) << "the main window keeps its size";
}

TEST_F(Progress, TheDialogIsTheProgramsOwnInChinese)
{
    app::open_dir2 = folder;
    frame->notebook->SetSelection(1);
    settle(150);
    bool checked = false;
    during = [&](int) {
        if (ProgressDialog* dialog = shown_dialog(); dialog && !checked) {
            checked = true;
            EXPECT_EQ(dialog->GetParent(), frame);
            EXPECT_EQ(utf8(dialog->GetTitle()), "处理中");
            EXPECT_EQ(utf8(dialog->cancel->GetLabel()), "取消");
            EXPECT_TRUE(dialog->cancel->IsEnabled());
            EXPECT_TRUE(dialog->IsShownOnScreen());
            // Over the main window.
            EXPECT_TRUE(frame->GetScreenRect().Contains(dialog->GetScreenRect().GetPosition()));
        }
    };
    gui::Dialogs dialogs;
    dialogs.expect(closing_message("转换完毕"));
    press(frame->button_7, dialogs);
    EXPECT_TRUE(checked);
}

TEST_F(Progress, CancelStopsTheRunOnceTheCurrentDocumentIsClosed)
{
    app::open_dir = folder;
    app::font1 = "仿宋";
    constexpr int pressed_at = 18;
    during = [this](int opened) {
        if (opened != pressed_at)
            return;
        ProgressDialog* dialog = shown_dialog();
        ASSERT_NE(dialog, nullptr);
        // The user presses Cancel while the engine works on this document.
        wxUIActionSimulator sim;
        sim.MouseMove(dialog->cancel->GetScreenRect().GetPosition() + dialog->cancel->GetSize() / 2);
        sim.MouseClick();
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    };
    gui::Dialogs dialogs;
    dialogs.expect(closing_message("已取消：已完成 18 个文件，其余文件未处理"));
    press(frame->button_16, dialogs);

    ASSERT_EQ(engine->opened.size(), size_t(pressed_at)) << "no document after the current one is opened";
    for (const auto& doc : engine->opened) {
        EXPECT_FALSE(doc->open) << doc->path;
        EXPECT_EQ(engine->writes[doc->path], 1) << "each document done is written once: " << doc->path;
    }
    EXPECT_EQ(app::open_dir, folder) << "the choice stays";
    EXPECT_EQ(app::font1, "仿宋");
    EXPECT_EQ(shown_dialog(), nullptr);
    EXPECT_TRUE(frame->IsEnabled());

    // The same run again goes through to the end.
    during = nullptr;
    engine->opened.clear();
    gui::Dialogs again;
    again.expect(closing_message("处理完毕"));
    press(frame->button_16, again);
    EXPECT_EQ(engine->opened.size(), size_t(documents));
}

TEST_F(Progress, AFailedRunClosesItsDialogThenSaysWhichDocumentFailedWhyAndHowFarItGot)
{
    app::open_dir = folder;
    constexpr int failing = 20;
    engine->reject("Documents.Open", failing, "damaged: the file is broken (not repaired)");
    std::string failed_document; // as the engine was asked to open it
    {
        gui::Dialogs dialogs;
        dialogs.expect([&](wxDialog* dialog) {
            const std::string call = engine->calls_of("Documents.Open").at(failing - 1);
            failed_document = call.substr(std::string("Documents.Open(").size());
            failed_document.pop_back();
            return closing_message(
                ("处理中止：已完成 19 个文件，其余文件未处理。\n出错的文件：" + failed_document + "\n原因：文件已损坏")
                    .c_str())(dialog);
        });
        press(frame->button_16, dialogs);
    }
    EXPECT_FALSE(seen.empty()) << "the dialog was up before the failure";
    EXPECT_THAT(failed_document, HasSubstr("公文 批次")) << "the whole path, Chinese and all";
    EXPECT_EQ(shown_dialog(), nullptr) << "no dialog left open";
    EXPECT_TRUE(frame->IsEnabled());
    EXPECT_EQ(engine->opened.size(), size_t(failing - 1));
    EXPECT_EQ(app::open_dir, folder);
    std::ifstream log(app::log_path());
    const std::string logged(std::istreambuf_iterator<char>(log), {});
    EXPECT_THAT(logged, HasSubstr("damaged: the file is broken (not repaired) (office: recording engine 1.0)"))
        << "the log line stays";
}

TEST_F(Progress, NothingElseStartsOrChangesWhileARunIsInProgress)
{
    app::open_dir = folder;
    int disturbed = 0;
    during = [&](int opened) {
        if (!shown_dialog() || disturbed)
            return;
        ++disturbed;
        // Clicks of the mouse on the main window, as a user tries ...
        wxUIActionSimulator sim;
        sim.MouseMove(frame->checkbox_8->GetScreenRect().GetPosition() + wxPoint(10, 10));
        sim.MouseClick();
        sim.MouseMove(frame->combo_box_3->GetScreenRect().GetPosition() + frame->combo_box_3->GetSize() / 2);
        sim.MouseClick();
        // ... and the controls' events themselves, as if they got through.
        auto send = [](wxWindow* control, wxEventType type, int selection) {
            wxCommandEvent event(type, control->GetId());
            event.SetEventObject(control);
            event.SetInt(selection);
            if (auto* box = dynamic_cast<wxComboBox*>(control))
                event.SetString(box->GetString(selection));
            control->GetEventHandler()->ProcessEvent(event);
        };
        send(frame->button_16, wxEVT_BUTTON, 0); // 格式化: a second run
        send(frame->button_15, wxEVT_BUTTON, 0); // 文件夹: a chooser
        send(frame->button_17, wxEVT_BUTTON, 0); // 退出
        send(frame->combo_box_1, wxEVT_COMBOBOX, 3);
        send(frame->checkbox_9, wxEVT_CHECKBOX, 1);
        EXPECT_FALSE(frame->Close()) << "the close box does nothing during a run";
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        (void)opened;
    };
    gui::Dialogs dialogs; // any chooser or extra message is a failure
    dialogs.expect(closing_message("处理完毕"));
    press(frame->button_16, dialogs);
    settle(500);

    EXPECT_EQ(disturbed, 1);
    EXPECT_EQ(engine->calls_of("Documents.Open").size(), size_t(documents)) << "one run, no second one";
    EXPECT_TRUE(frame->IsShown());
    EXPECT_FALSE(frame->checkbox_8->IsChecked());
    EXPECT_FALSE(app::bl);
    EXPECT_FALSE(app::It);
    EXPECT_EQ(app::font1, "宋体");
    EXPECT_EQ(app::size1, "10.5");
    EXPECT_EQ(app::open_dir, folder);
    EXPECT_FALSE(app::open_file);
}

TEST_F(Progress, AShortRunShowsNoDialog)
{
    slow = false; // a folder run of well under a second
    app::open_dir = folder;
    gui::Dialogs dialogs;
    dialogs.expect(closing_message("处理完毕"));
    press(frame->button_16, dialogs);
    EXPECT_EQ(engine->opened.size(), size_t(documents));
    EXPECT_TRUE(seen.empty());
}

} // namespace
