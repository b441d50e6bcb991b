// Drives the real quorvel.exe from another process, as a user would through
// its window: finds its windows, switches the notebook's pages, presses
// buttons, fills the file and folder choosers, reads and answers message
// boxes, and takes pictures of what the screen shows. Windows API only, so it
// runs under Wine and on Windows alike. Every wait is bounded.
#pragma once

#include "support/windows_text.h"

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace driver {

using namespace std::chrono_literals;
using Duration = std::chrono::milliseconds;

// UTF-8 and UTF-16 texts.
using testsupport::utf8;
using testsupport::wide;

// The Windows form of a path given as this process received it: a Unix path
// ("/work/x") becomes Wine's Z: drive ("Z:\work\x"); a Windows path stays.
std::wstring windows_path(const std::string& path);

// A program started by the test; ended (and waited for) when destroyed if
// still running.
class Program {
public:
    // Starts `command` (a full command line) in `folder` (this process's
    // current folder if none), its standard output and error going to the
    // file `output` if one is named. Throws std::runtime_error if it cannot be
    // started.
    explicit Program(const std::wstring& command, const std::filesystem::path& output = {},
                     const std::filesystem::path& folder = {});
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    DWORD id() const { return id_; }
    // Its exit status once it has ended within `bound`, else none.
    std::optional<DWORD> wait(Duration bound);
    // Ends it at once, as a crash would.
    void kill();

private:
    HANDLE process_ = nullptr;
    DWORD id_ = 0;
};

// Runs a command to its end (at most `bound`); its exit status, or none.
std::optional<DWORD> run(const std::wstring& command, Duration bound = 60s);

// Whether process `id` is still running.
bool running(DWORD id);
// Ends process `id`, if it runs; whether it is gone.
bool end_process(DWORD id);
// Waits up to `bound` for process `id` to end; whether it has.
bool ended(DWORD id, Duration bound);

std::wstring text(HWND window);
std::wstring class_name(HWND window);

// The visible top-level windows of a process.
std::vector<HWND> windows_of(DWORD process);

// The main window of the process (its title starting with "Quorvel--"), once shown.
std::optional<HWND> wait_frame(DWORD process, Duration bound = 30s);

// A control below `parent` (at any depth) whose label is `label`.
HWND control(HWND parent, const std::wstring& label);

// Shows page `index` (from 0) of the frame's notebook as a click on its tab
// does; waits until the page is shown.
void show_page(HWND frame, int index);

// Presses a button (or ticks a check box) as a click does, without waiting
// for what it starts.
void press(HWND button);

// The combo boxes below `parent`, in the order they were made.
std::vector<HWND> combo_boxes(HWND parent);
// Selects the entry of `combo`'s list that starts with `entry`, as picking it
// from the list does (the control tells its parent); whether it was there.
bool select(HWND combo, const std::wstring& entry);

// Whether the window's thread answers within `bound` (it is not inside a run).
bool responsive(HWND window, Duration bound = 10s);

// A message box of the program: its caption and its text.
struct Message {
    HWND window = nullptr;
    std::wstring caption;
    std::wstring text;
};

// The message box the process shows next (a dialog with a text and an OK
// button and no chooser in it), within `bound`.
std::optional<Message> wait_message(DWORD process, Duration bound = 30s);
// Answers it with OK and waits until it has gone; whether it has.
bool answer(const Message& message);

// Fills the next file or folder chooser of the process with `path` and
// confirms it; whether the chooser appeared and went away.
bool choose(DWORD process, const std::wstring& path, Duration bound = 30s);

// A picture of a part of the screen: rows of 0xRRGGBB values.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<unsigned> pixels;
    bool operator==(const Picture&) const = default;
    // Pixels that differ from the most frequent colour (the background).
    int ink() const;
};

Picture capture(const RECT& screen_area);
Picture capture(HWND window);
// Writes a PNG file (RGB, 8 bits); whether it could.
bool write_png(const Picture& picture, const std::filesystem::path& file);

} // namespace driver
