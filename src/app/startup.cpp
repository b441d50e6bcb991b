#include "app/startup.h"

#include "app/MyApp.h"
#include "app/MyFrame.h"
#include "app/log.h"
#include "app/state.h"
#include "docops/information.h"

#include <wx/init.h>

namespace app {

wxString engine_failure_message(const std::string& reason)
{
    return wxS("无法启动文档引擎（") + wxString::FromUTF8(reason) + wxS("），程序将退出。");
}

void install_informer()
{
    docops::set_informer([](const std::string& message) { MyFrame::information(wxString::FromUTF8(message)); });
}

namespace {

// Without an engine there is no main window: a bare application object serves
// the one message box, and is gone before start returns.
void tell_engine_failure(int argc, char** argv, const std::string& reason)
{
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv))
        return; // no display: standard error is all the user gets
    MyFrame::information(engine_failure_message(reason));
    wxEntryCleanup();
}

} // namespace

int start(int argc, char** argv, const EngineFactory& create_engine)
{
    // The engine comes first; nothing of the program is there before it.
    try {
        w = create_engine();
        w->Visible(false);
        w->DisplayAlerts(word::wdAlertsNone);
    } catch (const word::Error& e) {
        w.reset();
        log_line("the document engine could not be started: " + e.reason());
        tell_engine_failure(argc, argv, e.reason());
        return 1;
    }

    install_informer();
    set_defaults();

    wxApp::SetInstance(new MyApp);
    const int status = wxEntry(argc, argv);

    // The engine goes with the program's normal end, before static destruction.
    w.reset();
    return status;
}

} // namespace app
