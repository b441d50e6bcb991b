// main() of the window tests: the application object is the program's own
// MyApp, started as the program starts it (OnInit makes and shows the main
// window), on the display that with-xvfb provides.
#include "app/MyApp.h"
#include "app/MyFrame.h"
#include "app/startup.h"
#include "app/state.h"

#include "gui_support.h"

#include <wx/init.h>

#include <dlfcn.h>

// A user setting of the file choosers: open in the current folder rather than
// in "Recent", where a typed folder cannot be confirmed. Set through GLib's
// settings API as wxGTK has loaded it (found at run time: the tests build
// without the GTK headers); the settings live in memory (GSETTINGS_BACKEND).
static void choosers_start_in_the_current_folder()
{
    auto settings_new = reinterpret_cast<void* (*)(const char*)>(dlsym(RTLD_DEFAULT, "g_settings_new"));
    auto set_string = reinterpret_cast<int (*)(void*, const char*, const char*)>(
        dlsym(RTLD_DEFAULT, "g_settings_set_string"));
    auto unref = reinterpret_cast<void (*)(void*)>(dlsym(RTLD_DEFAULT, "g_object_unref"));
    if (!settings_new || !set_string || !unref) {
        fprintf(stderr, "GLib settings API not found\n");
        return;
    }
    void* settings = settings_new("org.gtk.Settings.FileChooser");
    set_string(settings, "startup-mode", "cwd");
    unref(settings);
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    app::install_informer();
    app::set_defaults();
    wxApp::SetInstance(new MyApp);
    if (!wxEntryStart(argc, argv)) {
        fprintf(stderr, "cannot start wxWidgets: no display?\n");
        return 1;
    }
    choosers_start_in_the_current_folder();
    int status = 1;
    if (wxTheApp->CallOnInit()) {
        gui::settle(300);
        status = RUN_ALL_TESTS();
    }
    wxTheApp->OnExit();
    wxEntryCleanup();
    return status;
}
