// Writes pictures of the real quorvel.exe under Wine (tools/screenshots-wine
// runs it on a private display, in the Wine prefix of the Wine tests):
//   OUTDIR/wine-no-word.png   the start-up message when Word is not installed
//   OUTDIR/wine-tab1.png ... wine-tab3.png   the three pages of the window,
//                                           with the fake Word behind it
// The programs come from the environment as for program_test.cpp
// (QUORVEL_EXE, QUORVEL_FAKE_WORD, QUORVEL_WORK).
#include "driver.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;
using namespace driver;

namespace {

std::wstring setting(const char* name)
{
    const char* value = std::getenv(name);
    return value ? windows_path(value) : std::wstring();
}

std::wstring quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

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
    const std::wstring server = quoted(setting("QUORVEL_FAKE_WORD"));
    int status = 0;

    // Without Word.
    if (run(server + L" --unregister") != std::optional<DWORD>(0))
        return 1;
    {
        Program program(quoted(setting("QUORVEL_EXE")));
        const auto box = wait_message(program.id());
        if (!box)
            return 1;
        settle();
        status |= save(capture(box->window), out / "wine-no-word.png") ? 0 : 1;
        answer(*box);
        program.wait(30s);
    }

    // With the fake Word.
    const fs::path log = fs::path(setting("QUORVEL_WORK")) / "screenshots-calls.log";
    if (run(server + L" --register " + quoted(log.wstring())) != std::optional<DWORD>(0))
        return 1;
    Program program(quoted(setting("QUORVEL_EXE")));
    const auto frame = wait_frame(program.id());
    if (!frame)
        return 1;
    SetWindowPos(*frame, HWND_TOP, 40, 40, 0, 0, SWP_NOSIZE);
    for (int page = 0; page < 3; ++page) {
        show_page(*frame, page);
        settle();
        status |= save(capture(*frame), out / ("wine-tab" + std::to_string(page + 1) + ".png")) ? 0 : 1;
    }
    show_page(*frame, 0);
    press(control(*frame, L"退出"));
    program.wait(30s);
    return status;
}
