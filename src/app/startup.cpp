#include "app/startup.h"

#include "app/MyApp.h"
#include "app/MyFrame.h"
#include "app/about.h"
#include "app/locale.h"
#include "app/log.h"
#include "app/state.h"
#include "docops/information.h"
#include "docops/paths.h"

#include <wx/init.h>

#include <filesystem>
#include <iostream>
#include <system_error>

namespace app {

wxString engine_failure_message(const std::string& reason)
{
    return wxS("无法启动文档引擎（") + wxString::FromUTF8(reason) + wxS("），程序将退出。");
}

void install_informer()
{
    docops::set_informer([](const std::string& message) { MyFrame::information(wxString::FromUTF8(message)); });
}

const char* const usage = "Usage: quorvel [FILE]\n"
                          "Opens Quorvel's window (in Chinese): formatting (格式化文件), PDF export (转化PDF) and\n"
                          "header and footer copy (替换页眉页脚) of Word documents, .doc and .docx.\n"
                          "A FILE given is chosen on the first tab, as 单文件 chooses one (a folder as 文件夹\n"
                          "does); more than one: the first.\n"
                          "\n"
                          "  -h, --help   print this help and exit\n"
                          "  --version    print the program's version, its engine and the office's version\n"
                          "\n"
                          "The window needs a graphical desktop. For scripts and terminals: quorvel-cli.\n"
                          "See quorvel(1).\n";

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

// The toolkit's own options, which it takes from the command line itself;
// whether one takes the next argument as its value.
bool toolkit_option(const std::string& a, bool& takes_next)
{
    for (const char* name : {"--display", "--class", "--name", "--gtk-module", "--gdk-debug", "--gdk-no-debug",
                             "--gtk-debug", "--gtk-no-debug"})
        if (a == name || a.rfind(std::string(name) + "=", 0) == 0) {
            takes_next = a == name;
            return true;
        }
    takes_next = false;
    return a == "--g-fatal-warnings" || a == "--sync";
}

} // namespace

std::optional<int> read_command_line(int argc, char** argv, std::ostream& out, std::ostream& err, bool& version,
                                     std::vector<std::string>& files)
{
    version = false;
    files.clear();
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        bool takes_next = false;
        if (!options || a.empty() || a[0] != '-' || a == "-") {
            files.push_back(a);
        } else if (a == "--") {
            options = false;
        } else if (a == "-h" || a == "--help") {
            out << usage;
            return 0;
        } else if (a == "--version") {
            version = true;
        } else if (toolkit_option(a, takes_next)) {
            i += takes_next ? 1 : 0;
        } else {
            err << "quorvel: unknown option \"" << a << "\"\n" << usage;
            return 2;
        }
    }
    return std::nullopt;
}

void choose_from_command_line(const std::vector<std::string>& files)
{
    if (files.empty())
        return;
    std::error_code ec;
    const docops::Path path = std::filesystem::absolute(docops::Path(files.front()), ec);
    const docops::Path chosen = ec ? docops::Path(files.front()) : path;
    const bool folder = std::filesystem::is_directory(chosen, ec);
    (folder ? open_dir : open_file) = chosen;
    (folder ? open_file : open_dir).reset();
    if (files.size() > 1)
        std::cerr << "quorvel: only the first file is chosen (" << files.size() - 1 << " more were given)\n";
    MyFrame::information(folder ? wxS("选择文件夹完成") : wxS("选择文件完成"));
}

int start(int argc, char** argv, const EngineFactory& create_engine)
{
    // Before anything: the locale, which the office inherits too.
    use_utf8_character_type();
    use_the_desktops_locale();
    bool version = false;
    std::vector<std::string> files;
    if (auto status = read_command_line(argc, argv, std::cout, std::cerr, version, files))
        return *status;
    if (version)
        return print_version(std::cout, "quorvel", create_engine);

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
    if (!wxEntryStart(argc, argv)) {
        // Said here, not by the toolkit, which has no screen to say it on.
        std::cerr << "quorvel: no display: the window needs a graphical desktop (DISPLAY or WAYLAND_DISPLAY); "
                     "for scripts and terminals use quorvel-cli\n";
        w.reset();
        return 1;
    }
    int status = -1;
    if (wxTheApp->CallOnInit()) {
        if (!files.empty())
            wxTheApp->CallAfter([files] { choose_from_command_line(files); });
        status = wxTheApp->OnRun();
        wxTheApp->OnExit();
    }
    wxEntryCleanup();

    // The engine goes with the program's normal end, before static destruction.
    w.reset();
    return status;
}

} // namespace app
