// Writes a picture of each page of the main window, as it stands on the
// screen with its title bar: OUTDIR/tab1.png, tab2.png, tab3.png. Run on a
// display with a window manager (tools/screenshots does it under with-xvfb).
#include "app/MyApp.h"
#include "app/MyFrame.h"
#include "app/state.h"

#include <wx/init.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

void settle(int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        wxTheApp->Yield(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    const wxString out = wxString::FromUTF8(argv[1]);
    app::set_defaults();
    wxApp::SetInstance(new MyApp);
    int one = 1;
    if (!wxEntryStart(one, argv)) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    int status = 0;
    if (wxTheApp->CallOnInit()) {
        MyFrame* frame = static_cast<MyApp*>(wxTheApp)->frame;
        frame->Move(40, 40);
        settle(800);
        for (size_t page = 0; page < frame->notebook->GetPageCount(); ++page) {
            frame->notebook->SetSelection(page);
            frame->Raise();
            frame->Refresh();
            frame->Update();
            settle(1000);
            // The whole window with its decorations: from the outer frame's
            // corner, which the window manager puts above and left of the client.
            const wxRect client(frame->ClientToScreen(wxPoint(0, 0)), frame->GetClientSize());
            const wxRect outer = frame->GetScreenRect().Union(client);
            // scrot reads the screen as the X server shows it.
            const wxString file = out + wxString::Format("/tab%zu.png", page + 1);
            const wxString command = wxString::Format("scrot -o -a %d,%d,%d,%d '%s'", outer.x, outer.y,
                                                      outer.width, outer.height, file);
            if (std::system(command.utf8_str()) != 0) {
                std::fprintf(stderr, "cannot write %s\n", file.utf8_str().data());
                status = 1;
            } else {
                std::printf("%s\n", file.utf8_str().data());
            }
        }
        frame->Destroy();
    }
    wxTheApp->OnExit();
    wxEntryCleanup();
    return status;
}
