// main() of the window tests: the application object is the program's own
// MyApp, started as the program starts it (the locale from the environment,
// then OnInit makes and shows the main window), on the display that with-xvfb
// provides.
#include "app/MyApp.h"
#include "app/MyFrame.h"
#include "app/locale.h"
#include "app/startup.h"
#include "app/state.h"

#include "gui_support.h"

#include <wx/init.h>

#include <dlfcn.h>

#include <string>
#include <vector>

// Warnings and criticals of GTK, GDK, GLib and the others, as the toolkit
// logs them on standard error: each counts against the whole run. (GLib's
// logging is found at run time too.)
namespace toolkit_log {

// GLib's structured logging, as its header declares it.
struct Field {
    const char* key;
    const void* value;
    long length; // -1: a nul-terminated text
};
using Writer = int (*)(int level, const Field* fields, std::size_t n, void* data);
constexpr int warning_or_critical = (1 << 3) | (1 << 4); // G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING
std::vector<std::string> complaints;
Writer glib_default = nullptr;

std::string field(const Field* fields, std::size_t n, const char* key)
{
    for (std::size_t i = 0; i < n; ++i)
        if (std::string(fields[i].key) == key && fields[i].value)
            return fields[i].length < 0 ? std::string(static_cast<const char*>(fields[i].value))
                                        : std::string(static_cast<const char*>(fields[i].value), fields[i].length);
    return {};
}

int record(int level, const Field* fields, std::size_t n, void* data)
{
    if (level & warning_or_critical)
        complaints.push_back(field(fields, n, "GLIB_DOMAIN") + ": " + field(fields, n, "MESSAGE"));
    return glib_default ? glib_default(level, fields, n, data) : 1;
}

void install()
{
    auto set_writer =
        reinterpret_cast<void (*)(Writer, void*, void (*)(void*))>(dlsym(RTLD_DEFAULT, "g_log_set_writer_func"));
    glib_default = reinterpret_cast<Writer>(dlsym(RTLD_DEFAULT, "g_log_writer_default"));
    if (!set_writer || !glib_default) {
        fprintf(stderr, "GLib logging API not found\n");
        return;
    }
    set_writer(record, nullptr, nullptr);
}

class NoComplaints : public testing::Environment {
    void TearDown() override
    {
        EXPECT_TRUE(complaints.empty()) << complaints.size() << " toolkit warning(s), the first: "
                                        << (complaints.empty() ? std::string() : complaints.front());
    }
};

} // namespace toolkit_log

int main(int argc, char** argv)
{
    // As the program starts: the locale first, from the environment.
    app::use_utf8_character_type();
    app::use_the_desktops_locale();
    testing::InitGoogleTest(&argc, argv);
    testing::AddGlobalTestEnvironment(new toolkit_log::NoComplaints);
    app::install_informer();
    app::set_defaults();
    toolkit_log::install();
    wxApp::SetInstance(new MyApp);
    if (!wxEntryStart(argc, argv)) {
        fprintf(stderr, "cannot start wxWidgets: no display?\n");
        return 1;
    }
    gui::choosers_start_in_the_current_folder();
    int status = 1;
    if (wxTheApp->CallOnInit()) {
        gui::settle(300);
        status = RUN_ALL_TESTS();
    }
    wxTheApp->OnExit();
    wxEntryCleanup();
    return status;
}
