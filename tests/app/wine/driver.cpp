/*
 * Starts and watches processes through their handles, and works another process's windows with
 * window messages, polling until an expected state appears. Lookups build on each other:
 * enumeration yields handles, class name and text narrow them down, and the chosen handle goes to
 * a function that posts or sends the action. No window handle is cached between calls, so one
 * passed in must still name a live window. Clicks and tab changes are posted and return at once,
 * while texts are read and set with a time limit. The last part copies screen pixels and packs
 * them into a PNG.
 */
#include "driver.h"

#include <commctrl.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <thread>

namespace driver {

namespace {

using Clock = std::chrono::steady_clock;

// Polls `done` every 50 ms until it holds or `bound` has passed.
template <class Done>
bool wait_until(Duration bound, Done done)
{
    const auto end = Clock::now() + bound;
    for (;;) {
        // Tested before the clock, so a bound of zero still gives one try, and the state is looked
        // at once more after the last sleep.
        if (done())
            return true;
        if (Clock::now() >= end)
            return false;
        std::this_thread::sleep_for(50ms);
    }
}

std::vector<HWND> descendants(HWND parent)
{
    std::vector<HWND> out;
    // EnumChildWindows descends to every depth by itself; returning TRUE keeps it going. The
    // vector's address travels through the LPARAM because a capturing lambda cannot be a Windows
    // callback.
    EnumChildWindows(
        parent,
        [](HWND child, LPARAM list) {
            reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&out));
    return out;
}

std::vector<HWND> children(HWND parent)
{
    std::vector<HWND> out;
    // Direct children only, in z-order, unlike descendants().
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        out.push_back(c);
    return out;
}

// The common dialog's file name field and its confirming button.
constexpr int file_name_field = 0x480; // edt1
bool is_chooser(HWND dialog)
{
    // Both the Edit and the IDOK control must exist. This keeps choosers apart from message boxes,
    // which share the dialog class #32770.
    const HWND field = GetDlgItem(dialog, file_name_field);
    return field && class_name(field) == L"Edit" && GetDlgItem(dialog, IDOK);
}

HWND ok_button(HWND dialog)
{
    for (HWND c : children(dialog))
        if (class_name(c) == L"Button" && text(c) == L"OK")
            return c;
    return nullptr;
}

} // namespace

std::wstring windows_path(const std::string& path)
{
    std::wstring out = wide(path);
    if (!out.empty() && out.front() == L'/')
        out = L"Z:" + out;
    // Runs after the drive prefix is added, since the test above looks for a forward slash. A
    // relative "a/b" gets no drive and becomes "a\b".
    std::replace(out.begin(), out.end(), L'/', L'\\');
    return out;
}

Program::Program(const std::wstring& command, const std::filesystem::path& output, const std::filesystem::path& folder)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    HANDLE file = INVALID_HANDLE_VALUE;
    if (!output.empty()) {
        // The TRUE makes the handle inheritable; without it the child could not write to the file
        // through its standard handles.
        SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
        file = CreateFileW(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            throw std::runtime_error("cannot write " + utf8(output.wstring()));
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = startup.hStdError = file;
    }
    PROCESS_INFORMATION info{};
    // CreateProcessW may write into its command line, so it gets a copy of its own rather than the
    // caller's constant string.
    std::wstring line = command;
    const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, file != INVALID_HANDLE_VALUE, 0,
                                        nullptr, folder.empty() ? nullptr : folder.c_str(), &startup, &info);
    // Read before CloseHandle, which could replace the error code.
    const DWORD error = GetLastError();
    // The child holds its own inherited handle by now, so this one is closed whether or not the
    // start succeeded.
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    if (!started)
        throw std::runtime_error("cannot start " + utf8(command) + ": error " + std::to_string(error));
    CloseHandle(info.hThread);
    process_ = info.hProcess;
    id_ = info.dwProcessId;
}

Program::~Program()
{
    // The test is on the optional, not on the status: a program that ended with status 0 counts as
    // ended and is not terminated.
    if (!wait(0ms)) {
        TerminateProcess(process_, 99);
        // TerminateProcess only requests the end, so this waits up to 5 s for it to happen.
        WaitForSingleObject(process_, 5000);
    }
    CloseHandle(process_);
}

std::optional<DWORD> Program::wait(Duration bound)
{
    // The handle stays open after the process ends, so the status can be asked for repeatedly,
    // also after kill(), where it is normally 99.
    if (WaitForSingleObject(process_, static_cast<DWORD>(bound.count())) != WAIT_OBJECT_0)
        return std::nullopt;
    DWORD status = 0;
    GetExitCodeProcess(process_, &status);
    return status;
}

void Program::kill()
{
    TerminateProcess(process_, 99);
    WaitForSingleObject(process_, 5000);
}

std::optional<DWORD> run(const std::wstring& command, Duration bound)
{
    Program program(command);
    // If the bound passes, the result is empty and the destructor of `program` then terminates the
    // process.
    return program.wait(bound);
}

bool running(DWORD id)
{
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
    if (!process)
        return false;
    // An ended process can still be opened while someone holds a handle to it, so opening alone
    // proves nothing. Its handle is signalled from the end on, and a timeout therefore means it is
    // alive.
    const bool alive = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return alive;
}

bool end_process(DWORD id)
{
    const HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id);
    if (!process)
        return true;
    TerminateProcess(process, 99);
    const bool gone = WaitForSingleObject(process, 5000) == WAIT_OBJECT_0;
    CloseHandle(process);
    return gone;
}

bool ended(DWORD id, Duration bound)
{
    return wait_until(bound, [&] { return !running(id); });
}

std::wstring text(HWND window)
{
    wchar_t buffer[2048];
    DWORD_PTR length = 0;
    // WM_GETTEXT is sent directly because GetWindowTextW does not fetch the text of a control in
    // another process. A hung window gives an empty text instead of blocking the test.
    if (!SendMessageTimeoutW(window, WM_GETTEXT, 2048, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG, 2000,
                             &length))
        return {};
    return std::wstring(buffer, std::min<size_t>(length, 2047));
}

std::wstring class_name(HWND window)
{
    wchar_t buffer[256];
    const int n = GetClassNameW(window, buffer, 256);
    return std::wstring(buffer, n > 0 ? n : 0);
}

std::vector<HWND> windows_of(DWORD process)
{
    struct Search {
        DWORD process;
        std::vector<HWND> found;
    } search{process, {}};
    EnumWindows(
        [](HWND window, LPARAM data) {
            auto& s = *reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            // `owner` is the process that created the window; hidden windows are left out, so a
            // frame or dialog is found only once it is shown.
            if (owner == s.process && IsWindowVisible(window))
                s.found.push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::optional<HWND> wait_frame(DWORD process, Duration bound)
{
    HWND frame = nullptr;
    wait_until(bound, [&] {
        // The 9 is the length of "Quorvel--". A shorter or empty title simply compares unequal,
        // and of several matches the last one enumerated is kept.
        for (HWND w : windows_of(process))
            if (text(w).compare(0, 9, L"Quorvel--") == 0)
                frame = w;
        return frame != nullptr;
    });
    if (!frame)
        return std::nullopt;
    return frame;
}

HWND control(HWND parent, const std::wstring& label)
{
    for (HWND c : descendants(parent))
        if (text(c) == label)
            return c;
    return nullptr;
}

void show_page(HWND frame, int index)
{
    HWND tabs = nullptr;
    // Matched as a part of the name, so that a class derived under a longer name is found too.
    for (HWND c : descendants(frame))
        if (class_name(c).find(L"SysTabCtl32") != std::wstring::npos)
            tabs = c;
    if (!tabs)
        return;
    // As a click on a tab: the notebook is told of the change and shows the page.
    PostMessageW(tabs, TCM_SETCURFOCUS, static_cast<WPARAM>(index), 0);
    std::vector<HWND> pages;
    // The arrows a tab control adds when its tabs do not fit are a child as well; counted as a
    // page, they could shift the indices. The remaining children are taken in z-order as pages 0,
    // 1, 2 and so on.
    for (HWND c : children(tabs))
        if (class_name(c).find(L"updown") == std::wstring::npos)
            pages.push_back(c);
    if (index < static_cast<int>(pages.size()))
        wait_until(5s, [&] { return IsWindowVisible(pages[static_cast<size_t>(index)]) != FALSE; });
}

void press(HWND button)
{
    // Posted: what the button starts may hold the program's thread (a run, a
    // dialog) long after the click.
    PostMessageW(button, BM_CLICK, 0, 0);
}

std::vector<HWND> combo_boxes(HWND parent)
{
    std::vector<HWND> out;
    for (HWND c : descendants(parent))
        if (class_name(c) == L"ComboBox")
            out.push_back(c);
    return out;
}

bool select(HWND combo, const std::wstring& entry)
{
    DWORD_PTR index = static_cast<DWORD_PTR>(CB_ERR);
    // The -1 searches the list from its start. The call itself returns 0 on a timeout, while a
    // missing entry comes back as CB_ERR in `index`, so both are checked.
    if (!SendMessageTimeoutW(combo, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(entry.c_str()),
                             SMTO_ABORTIFHUNG, 5000, &index) ||
        static_cast<LRESULT>(index) == CB_ERR)
        return false;
    // What the control tells its parent when the user picks an entry of its list.
    for (const WORD code : {CBN_SELENDOK, CBN_SELCHANGE})
        PostMessageW(GetParent(combo), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(combo), code),
                     reinterpret_cast<LPARAM>(combo));
    return true;
}

bool responsive(HWND window, Duration bound)
{
    DWORD_PTR result = 0;
    // WM_NULL has no effect, so a reply shows only that the thread is handling messages.
    return SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, static_cast<UINT>(bound.count()), &result) != 0;
}

std::optional<Message> wait_message(DWORD process, Duration bound)
{
    Message found;
    wait_until(bound, [&] {
        for (HWND w : windows_of(process)) {
            // Choosers are dialogs of the same class, hence the extra tests; a dialog without a
            // direct child button labelled "OK" is passed over too.
            if (class_name(w) != L"#32770" || is_chooser(w) || !ok_button(w))
                continue;
            found.window = w;
            found.caption = text(w);
            found.text.clear();
            // The texts of several Static controls are joined in z-order with nothing between
            // them.
            for (HWND c : children(w))
                if (class_name(c) == L"Static")
                    found.text += text(c);
            return true;
        }
        return false;
    });
    if (!found.window)
        return std::nullopt;
    return found;
}

bool answer(const Message& message)
{
    const HWND ok = ok_button(message.window);
    if (!ok)
        return false;
    press(ok);
    // A dialog may be hidden before it is destroyed, so either state counts as gone.
    return wait_until(10s, [&] { return !IsWindow(message.window) || !IsWindowVisible(message.window); });
}

bool choose(DWORD process, const std::wstring& path, Duration bound)
{
    HWND dialog = nullptr;
    wait_until(bound, [&] {
        for (HWND w : windows_of(process))
            if (class_name(w) == L"#32770" && is_chooser(w))
                dialog = w;
        return dialog != nullptr;
    });
    if (!dialog)
        return false;
    // What a user types into the name field, then the confirming button.
    DWORD_PTR result = 0;
    SendMessageTimeoutW(GetDlgItem(dialog, file_name_field), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()),
                        SMTO_ABORTIFHUNG, 5000, &result);
    press(GetDlgItem(dialog, IDOK));
    // A chooser still open after 10 s makes the result false.
    return wait_until(10s, [&] { return !IsWindow(dialog) || !IsWindowVisible(dialog); });
}

int Picture::ink() const
{
    std::map<unsigned, int> counts;
    for (unsigned p : pixels)
        ++counts[p];
    // The most frequent colour is taken as background: of 100 pixels with 90 white, the result is
    // 10. An empty picture gives 0.
    int most = 0;
    for (const auto& [colour, n] : counts)
        most = std::max(most, n);
    return static_cast<int>(pixels.size()) - most;
}

Picture capture(const RECT& area)
{
    Picture picture;
    picture.width = area.right - area.left;
    picture.height = area.bottom - area.top;
    // An empty or inverted area yields a 0 by 0 picture, which write_png() refuses.
    if (picture.width <= 0 || picture.height <= 0)
        return {};
    const HDC screen = GetDC(nullptr);
    const HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = picture.width;
    info.bmiHeader.biHeight = -picture.height; // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    const HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    const HGDIOBJ before = SelectObject(memory, bitmap);
    // CAPTUREBLT includes layered windows. The source is the screen, so whatever covers the area
    // is captured as well.
    BitBlt(memory, 0, 0, picture.width, picture.height, screen, area.left, area.top, SRCCOPY | CAPTUREBLT);
    // GDI may batch its drawing; the flush completes the copy before the bitmap's memory is read
    // directly.
    GdiFlush();
    const auto* bgra = static_cast<const unsigned*>(bits);
    picture.pixels.assign(bgra, bgra + static_cast<size_t>(picture.width) * picture.height);
    // The top byte of a 32-bit BI_RGB pixel carries no colour; clearing it lets pictures be
    // compared and colours counted by value.
    for (unsigned& p : picture.pixels)
        p &= 0xFFFFFF;
    // A bitmap must not be deleted while selected into a device context, so the earlier one goes
    // back first.
    SelectObject(memory, before);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return picture;
}

Picture capture(HWND window)
{
    // The window with its frame, and its client area in full where a window
    // manager draws the frame outside what Wine counts as the window.
    RECT area{}, client{};
    GetWindowRect(window, &area);
    GetClientRect(window, &client);
    // Client coordinates start at 0,0; this turns the rectangle's two corners into screen
    // coordinates so that it can be united with the window's.
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&client), 2);
    UnionRect(&area, &area, &client);
    return capture(area);
}

bool write_png(const Picture& picture, const std::filesystem::path& file)
{
    if (picture.width <= 0 || picture.height <= 0)
        return false;
    std::string raw;
    // Each row is one filter byte plus three bytes per pixel: a 2 by 2 picture takes 2 * (1 + 6) =
    // 14 bytes.
    raw.reserve(static_cast<size_t>(picture.height) * (1 + 3 * picture.width));
    for (int y = 0; y < picture.height; ++y) {
        raw += '\0'; // no filter
        for (int x = 0; x < picture.width; ++x) {
            const unsigned p = picture.pixels[static_cast<size_t>(y) * picture.width + x];
            raw += static_cast<char>((p >> 16) & 0xFF);
            raw += static_cast<char>((p >> 8) & 0xFF);
            raw += static_cast<char>(p & 0xFF);
        }
    }
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packed_size, '\0');
    // `packed_size` goes in as the room available and comes out as the length used, to which the
    // buffer is then cut.
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(raw.data()),
                  static_cast<uLong>(raw.size()), 9) != Z_OK)
        return false;
    packed.resize(packed_size);

    std::string png = "\x89PNG\r\n\x1a\n";
    const auto big_endian = [](unsigned v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    // The length counts the data alone, whereas the checksum covers the four-letter kind and the
    // data. Length 258 is written as the bytes 0, 0, 1, 2.
    const auto chunk = [&](const char* kind, const std::string& data) {
        const std::string body = std::string(kind, 4) + data;
        png += big_endian(static_cast<unsigned>(data.size())) + body;
        png += big_endian(static_cast<unsigned>(
            crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
    };
    // 8-bit RGB, deflate, no filter choice, no interlace.
    chunk("IHDR", big_endian(static_cast<unsigned>(picture.width)) + big_endian(static_cast<unsigned>(picture.height)) +
                      std::string("\x08\x02\x00\x00\x00", 5));
    chunk("IDAT", packed);
    chunk("IEND", "");

    FILE* out = _wfopen(file.c_str(), L"wb");
    if (!out)
        return false;
    const bool ok = std::fwrite(png.data(), 1, png.size(), out) == png.size();
    // Closing writes out what is still buffered, so its result counts too; it stands first so that
    // the file is closed even after a short write.
    return std::fclose(out) == 0 && ok;
}

} // namespace driver
