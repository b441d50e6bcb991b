// Writes pictures of the real quorvel.exe under Wine (tools/screenshots-wine
// runs it on a private display, in the Wine prefix of the Wine tests):
//   OUTDIR/wine-no-word.png   the start-up message when Word is not installed
//   OUTDIR/wine-tab1.png ... wine-tab3.png   the three pages of the window,
//                                           with the fake Word behind it
//   OUTDIR/wine-144dpi-tab1.png ... -tab3.png  the same on a screen scaled
//                                           to 150 % (144 dpi)
// The programs come from the host as for the tests (environment.h).
#include "driver.h"
#include "environment.h"

#include <cstdio>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;
using namespace driver;
using namespace environment;

namespace {

bool save(const Picture& picture, const fs::path& file)
{
    const bool ok = write_png(picture, file);
    std::printf("%s%s\n", ok ? "" : "cannot write ", utf8(file.wstring()).c_str());
    return ok;
}

// Lets the window draw itself before the picture.
void settle() { std::this_thread::sleep_for(800ms); }

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: wine_screenshots OUTDIR\n");
        return 2;
    }
    const fs::path out = windows_path(argv[1]);
    const std::wstring exe = quoted(setting("QUORVEL_EXE").wstring());
    int status = 0;

    // Without Word.
    if (!unregister_fake())
        return 1;
    {
        Program program(exe);
        const auto box = wait_message(program.id());
        if (!box)
            return 1;
        settle();
        status |= save(capture(box->window), out / "wine-no-word.png") ? 0 : 1;
        answer(*box);
        program.wait(30s);
    }

    // With the fake Word, at 96 dpi and at 144.
    if (!register_fake(setting("QUORVEL_WORK") / "screenshots-calls.log"))
        return 1;
    for (const DWORD dpi : {96, 144}) {
        const ScreenDpi screen(dpi);
        const std::string name = dpi == 96 ? "wine-tab" : "wine-144dpi-tab";
        Program program(exe);
        const auto frame = wait_frame(program.id());
        if (!frame)
            return 1;
        SetWindowPos(*frame, HWND_TOP, 40, 40, 0, 0, SWP_NOSIZE);
        for (int page = 0; page < 3; ++page) {
            show_page(*frame, page);
            settle();
            status |= save(capture(*frame), out / (name + std::to_string(page + 1) + ".png")) ? 0 : 1;
        }
        show_page(*frame, 0);
        press(control(*frame, L"退出"));
        program.wait(30s);
    }
    return status;
}
