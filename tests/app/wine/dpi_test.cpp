// The window on a screen scaled to 150 % (144 dpi), as most office laptops
// are: the program says in its manifest that it draws for the monitor's DPI
// itself, so Windows neither stretches it (blurred) nor leaves it small; its
// layout is that of 96 dpi, every control and its text one and a half times
// as large. Pictures of the three pages go to the test's folder.
#include "driver.h"
#include "environment.h"
#include "fake_log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace driver;
using namespace environment;
using namespace fakelog;

namespace {

// A control of the window as it lies in the frame's client area.
struct Placed {
    std::wstring kind;
    std::wstring label;
    RECT rect;
};

std::vector<Placed> controls_of(HWND frame)
{
    struct Search {
        HWND frame;
        std::vector<Placed> found;
    } search{frame, {}};
    EnumChildWindows(
        frame,
        [](HWND child, LPARAM data) {
            auto& s = *reinterpret_cast<Search*>(data);
            if (!IsWindowVisible(child))
                return TRUE;
            RECT r{};
            GetWindowRect(child, &r);
            MapWindowPoints(nullptr, s.frame, reinterpret_cast<POINT*>(&r), 2);
            s.found.push_back({class_name(child), text(child), r});
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The height of the ink of a control's label (rows not of the background).
int ink_height(HWND control)
{
    const Picture p = capture(control);
    if (p.pixels.empty())
        return 0;
    const unsigned background = p.pixels[static_cast<size_t>(p.width) * (p.height / 2) + 3];
    int top = p.height, bottom = -1;
    // Within the border, where the label is drawn.
    for (int y = 3; y < p.height - 3; ++y)
        for (int x = 3; x < p.width - 3; ++x) {
            const unsigned c = p.pixels[static_cast<size_t>(p.width) * y + x];
            const int dark = ((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF);
            if (c != background && dark < 200) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    return bottom < top ? 0 : bottom - top + 1;
}

struct Seen {
    SIZE client{};
    DPI_AWARENESS awareness = DPI_AWARENESS_INVALID;
    std::vector<std::vector<Placed>> pages;
    int quit_ink = 0; // the label of "退出"
};

// The window at the screen's DPI now: its size, its DPI awareness, its
// controls page by page, a picture of each page in `pictures` as
// <prefix>-tab<n>.png.
Seen look(const fs::path& pictures, const std::string& prefix)
{
    Seen seen;
    Program program(quoted(setting("QUORVEL_EXE").wstring()));
    const auto frame = wait_frame(program.id());
    if (!frame) {
        ADD_FAILURE() << "no main window";
        return seen;
    }
    SetWindowPos(*frame, HWND_TOP, 20, 20, 0, 0, SWP_NOSIZE);
    RECT client{};
    GetClientRect(*frame, &client);
    seen.client = {client.right, client.bottom};
    seen.awareness = GetAwarenessFromDpiAwarenessContext(GetWindowDpiAwarenessContext(*frame));
    for (int page = 0; page < 3; ++page) {
        show_page(*frame, page);
        Sleep(800); // drawn
        seen.pages.push_back(controls_of(*frame));
        EXPECT_TRUE(write_png(capture(*frame), pictures / (prefix + "-tab" + std::to_string(page + 1) + ".png")));
    }
    show_page(*frame, 0);
    Sleep(300);
    seen.quit_ink = ink_height(control(*frame, L"退出"));
    press(control(*frame, L"退出"));
    EXPECT_EQ(program.wait(30s), std::optional<DWORD>(0));
    return seen;
}

} // namespace

TEST(HighDpi, AtOneHundredAndFiftyPercentTheWindowIsLaidOutAsAt96DpiOneAndAHalfTimesAsLarge)
{
    const fs::path work = work_folder("dpi");
    ASSERT_TRUE(register_fake(work / "calls.log"));
    Seen normal, scaled;
    {
        ScreenDpi dpi(96);
        normal = look(work, "96dpi");
    }
    {
        ScreenDpi dpi(144);
        scaled = look(work, "144dpi");
    }
    EXPECT_EQ(scaled.awareness, DPI_AWARENESS_PER_MONITOR_AWARE) << "no per-monitor DPI awareness";

    // The client area one and a half times as large; in it the same
    // controls, each in the same place of it (its centre within 2 % of the
    // width and height) and about one and a half times as large (sizes that
    // follow a text, or a border the theme keeps, grow a little less or more).
    const auto ratio = [](long at_96, long at_144) { return at_96 > 0 ? double(at_144) / double(at_96) : 0.0; };
    EXPECT_NEAR(ratio(normal.client.cx, scaled.client.cx), 1.5, 0.03);
    EXPECT_NEAR(ratio(normal.client.cy, scaled.client.cy), 1.5, 0.03);
    ASSERT_EQ(normal.pages.size(), 3u);
    ASSERT_EQ(scaled.pages.size(), 3u);
    for (size_t page = 0; page < 3; ++page) {
        const auto& at_96 = normal.pages[page];
        const auto& at_144 = scaled.pages[page];
        ASSERT_EQ(at_96.size(), at_144.size()) << "page " << page + 1;
        for (size_t i = 0; i < at_96.size(); ++i) {
            const Placed& a = at_96[i];
            const Placed& b = at_144[i];
            SCOPED_TRACE(testing::Message()
                         << "page " << page + 1 << ": " << utf8(a.kind) << " \"" << utf8(a.label) << "\" at ("
                         << a.rect.left << "," << a.rect.top << ")-(" << a.rect.right << "," << a.rect.bottom
                         << ") at 96 dpi, (" << b.rect.left << "," << b.rect.top << ")-(" << b.rect.right << ","
                         << b.rect.bottom << ") at 144");
            ASSERT_EQ(a.kind, b.kind);
            const auto centre = [](const RECT& r, bool across, const SIZE& client) {
                return across ? (r.left + r.right) / 2.0 / client.cx : (r.top + r.bottom) / 2.0 / client.cy;
            };
            EXPECT_NEAR(centre(a.rect, true, normal.client), centre(b.rect, true, scaled.client), 0.02);
            EXPECT_NEAR(centre(a.rect, false, normal.client), centre(b.rect, false, scaled.client), 0.02);
            EXPECT_NEAR(ratio(a.rect.right - a.rect.left, b.rect.right - b.rect.left), 1.5, 0.2);
            EXPECT_NEAR(ratio(a.rect.bottom - a.rect.top, b.rect.bottom - b.rect.top), 1.5, 0.2);
            // Nothing cut off by the window's edge.
            EXPECT_GE(b.rect.left, 0);
            EXPECT_GE(b.rect.top, 0);
            EXPECT_LE(b.rect.right, scaled.client.cx);
            EXPECT_LE(b.rect.bottom, scaled.client.cy);
        }
    }
    // The labels are drawn larger with them, not stretched from 96 dpi.
    EXPECT_GT(normal.quit_ink, 5);
    EXPECT_GE(scaled.quit_ink * 10, normal.quit_ink * 13)
        << "label " << normal.quit_ink << " px high at 96 dpi, " << scaled.quit_ink << " at 144";
}
