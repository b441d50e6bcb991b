// Start-up when the engine cannot be had: no main window, a message box that
// says why, the reason on standard error and a non-zero exit status. Each
// case runs in a process of its own (ctest runs this binary once per case).
#include "app/MyFrame.h"
#include "app/startup.h"
#include "app/state.h"

#include "gui_support.h"

#ifdef QUORVEL_WITH_UNO_ENGINE
#include "docops/word/uno/application.h"

#include <unistd.h>

#include <filesystem>
#endif

#include <string>

namespace {

char program_name[] = "quorvel";
char* no_arguments[] = {program_name, nullptr};

// An engine that is created but refuses to be set up.
class RefusingEngine : public word::Application {
public:
    void Visible(bool) override { throw word::Error({}, "cannot hide the office window"); }
    void DisplayAlerts(int) override {}
    word::Documents& Documents() override { throw word::Error({}, "unused"); }
    std::shared_ptr<word::Document> ActiveDocument() override { throw word::Error({}, "unused"); }
    word::Selection& Selection() override { throw word::Error({}, "unused"); }
};

struct Case {
    const char* name;
    app::EngineFactory factory;
    std::string reason;
};

void expect_failed_start(const Case& c)
{
    bool frame_seen = false;
    gui::Dialogs dialogs;
    dialogs.expect([&](wxDialog* dialog) {
        for (wxWindow* window : wxTopLevelWindows)
            frame_seen = frame_seen || dynamic_cast<MyFrame*>(window);
        return gui::message(app::engine_failure_message(c.reason))(dialog);
    });
    testing::internal::CaptureStderr();
    const int status = app::start(1, no_arguments, c.factory);
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_NE(status, 0);
    EXPECT_TRUE(dialogs.done()) << "the message box was not shown";
    EXPECT_FALSE(frame_seen) << "a main window was made";
    EXPECT_NE(err.find(c.reason), std::string::npos) << err;
    EXPECT_EQ(app::w, nullptr);
    EXPECT_EQ(wxTheApp, nullptr) << "the application object outlived start";
}

TEST(StartUp, AnEngineThatCannotBeCreatedShowsNoWindow)
{
    expect_failed_start(
        {"cannot be created",
         []() -> std::unique_ptr<word::Application> { throw word::Error({}, "soffice.bin 不在 /opt/办公/program"); },
         "soffice.bin 不在 /opt/办公/program"});
}

TEST(StartUp, AnEngineThatCannotBeHiddenShowsNoWindow)
{
    expect_failed_start(
        {"cannot be hidden", [] { return std::make_unique<RefusingEngine>(); }, "cannot hide the office window"});
}

#ifdef QUORVEL_WITH_UNO_ENGINE
// The real engine, told to find LibreOffice in a folder without Writer's
// interface files: refused at start-up, with the reason what to install.
TEST(StartUp, AnOfficeWithoutWritersInterfaceFilesShowsNoWindow)
{
    const std::filesystem::path install =
        std::filesystem::temp_directory_path() / ("quorvel-no-writer-" + std::to_string(getpid()));
    std::filesystem::create_directories(install / "share/config/soffice.cfg/modules/swriter/ui");
    std::string reason;
    try {
        word::uno::check_writer(install);
    } catch (const word::Error& e) {
        reason = e.reason();
    }
    EXPECT_NE(reason.find("libreoffice-writer"), std::string::npos) << reason;
    expect_failed_start(
        {"no Writer interface files", [&] { return word::uno::start_application(nullptr, install); }, reason});
    std::filesystem::remove_all(install);
}
#endif

TEST(StartUp, TheFailureMessageIsOneChineseSentenceWithTheReason)
{
    const std::string text = gui::utf8(app::engine_failure_message("no office"));
    EXPECT_EQ(text, "无法启动文档引擎（no office），程序将退出。");
}

} // namespace
