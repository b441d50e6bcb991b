// main() of the end-to-end tests: the program as it starts — the real engine
// first, then MyApp with its main window — on the display that with-xvfb gives.
#include "app/MyApp.h"
#include "app/MyFrame.h"
#include "app/startup.h"
#include "app/state.h"

#include "gui_support.h"

#include <wx/init.h>

#include <iostream>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    try {
        app::w = word::create_application();
        app::w->Visible(false);
        app::w->DisplayAlerts(word::wdAlertsNone);
    } catch (const word::Error& e) {
        std::cerr << "the document engine could not be started: " << e.what() << std::endl;
        return 1;
    }
    app::install_informer();
    app::set_defaults();

    wxApp::SetInstance(new MyApp);
    int status = 1;
    if (wxEntryStart(argc, argv)) {
        if (wxTheApp->CallOnInit()) {
            gui::settle(300);
            status = RUN_ALL_TESTS();
        }
        wxTheApp->OnExit();
        wxEntryCleanup();
    } else {
        std::cerr << "cannot start wxWidgets: no display?" << std::endl;
    }
    app::doc_moban.reset();
    app::w.reset();
    return status;
}
