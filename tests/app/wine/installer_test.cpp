// The installer as a user or an administrator's script runs it, in the Wine
// prefix: silently (the command line's folder on the PATH or not), then the
// program through its Start-menu entry and the command line, then the
// uninstaller; and page by page as a user under a Chinese system goes through
// it. The installer comes from the host (environment.h).
#include "driver.h"
#include "environment.h"

#include <gtest/gtest.h>

#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace driver;
using namespace environment;

namespace {

// Where a shortcut (.lnk) leads; empty if it cannot be read.
fs::path shortcut_target(const fs::path& shortcut)
{
    fs::path target;
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
        return target;
    IShellLinkW* link = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&link)))) {
        IPersistFile* file = nullptr;
        if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
            wchar_t path[MAX_PATH] = L"";
            if (SUCCEEDED(file->Load(shortcut.c_str(), STGM_READ)) &&
                SUCCEEDED(link->GetPath(path, MAX_PATH, nullptr, 0)))
                target = path;
            file->Release();
        }
        link->Release();
    }
    CoUninitialize();
    return target;
}

const fs::path folder = L"C:\\Program Files\\Quorvel";
const fs::path bin = folder / "bin";
const fs::path uninstaller = folder / "Uninstall.exe";

// The machine's PATH, as a newly started program gets it.
std::wstring machine_path()
{
    wchar_t value[32768];
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment", L"Path",
                     RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, value, &size) != ERROR_SUCCESS)
        return {};
    return value;
}

bool on_path(const std::wstring& path, const fs::path& entry)
{
    return (L";" + path + L";").find(L";" + entry.wstring() + L";") != std::wstring::npos;
}

// Runs the uninstaller silently and waits until everything is gone.
void uninstall()
{
    EXPECT_EQ(run(quoted(uninstaller.wstring()) + L" /S", 120s), std::optional<DWORD>(0));
    for (int i = 0; i < 600 && fs::exists(folder); ++i)
        Sleep(100);
}

} // namespace

TEST(Installer, InstallsSilentlyWithAStartMenuEntryAndTheUninstallerRemovesIt)
{
    ASSERT_TRUE(unregister_fake());
    const std::wstring path_before = machine_path();
    wchar_t programs[MAX_PATH];
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_COMMON_PROGRAMS, nullptr, SHGFP_TYPE_CURRENT, programs), S_OK);
    const fs::path entry = fs::path(programs) / "Quorvel" / "Quorvel.lnk";
    const fs::path uninstall_entry = fs::path(programs) / "Quorvel" / "Uninstall.lnk";
    const fs::path undo_entry = fs::path(programs) / "Quorvel" / L"撤销上次处理.lnk";
    const fs::path program = bin / "quorvel.exe";
    const fs::path cli = bin / "quorvel-cli.exe";

    EXPECT_EQ(run(quoted(setting("QUORVEL_INSTALLER").wstring()) + L" /S", 120s), std::optional<DWORD>(0));
    ASSERT_TRUE(fs::exists(program)) << u(program);
    EXPECT_TRUE(fs::exists(cli)) << u(cli);
    EXPECT_EQ(machine_path(), path_before) << "the PATH changed without /PATH";
    EXPECT_TRUE(fs::exists(uninstaller)) << u(uninstaller);
    EXPECT_TRUE(fs::exists(entry)) << u(entry);
    EXPECT_TRUE(fs::exists(uninstall_entry)) << u(uninstall_entry);
    // The second entry: the window that undoes a run.
    EXPECT_TRUE(fs::exists(shortcut_target(undo_entry)) &&
                fs::equivalent(shortcut_target(undo_entry), folder / "bin" / "quorvel-undo.exe"))
        << u(undo_entry) << " leads to " << u(shortcut_target(undo_entry));
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quorvel", 0,
                            KEY_READ, &key),
              ERROR_SUCCESS)
        << "no entry in the list of installed programs";
    if (key)
        RegCloseKey(key);

    // The Start-menu entry starts the installed program; without Word, it
    // tells so and ends.
    const fs::path target = shortcut_target(entry);
    ASSERT_TRUE(fs::exists(target) && fs::equivalent(target, program)) << "the entry leads to " << u(target);
    {
        Program installed(quoted(target.wstring()));
        const auto box = wait_message(installed.id());
        ASSERT_TRUE(box) << "the installed program showed no message";
        EXPECT_EQ(utf8(box->text).rfind("无法启动文档引擎（", 0), 0u) << utf8(box->text);
        answer(*box);
        EXPECT_EQ(installed.wait(30s), std::optional<DWORD>(1));
    }
    // The command line beside it: its help, and its usage error.
    const fs::path output = setting("QUORVEL_WORK") / "cli-output.txt";
    EXPECT_EQ(Program(quoted(cli.wstring()) + L" --help", output).wait(60s), std::optional<DWORD>(0));
    EXPECT_EQ(Program(quoted(cli.wstring()) + L" pdf", output).wait(60s), std::optional<DWORD>(2));

    // The uninstaller hands over to a copy of itself and returns at once.
    EXPECT_EQ(run(quoted(uninstaller.wstring()) + L" /S", 120s), std::optional<DWORD>(0));
    for (int i = 0; i < 600 && (fs::exists(folder) || fs::exists(entry)); ++i)
        Sleep(100);
    EXPECT_FALSE(fs::exists(program));
    EXPECT_FALSE(fs::exists(uninstaller));
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_FALSE(fs::exists(uninstall_entry));
    EXPECT_FALSE(fs::exists(undo_entry));
    EXPECT_FALSE(fs::exists(folder)) << "the uninstaller left " << u(folder);
    EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quorvel", 0,
                            KEY_READ, &key),
              ERROR_SUCCESS);
}

// "/S /PATH": the command line's folder on the machine's PATH, once, and off
// it again with the uninstaller, the rest of the PATH as it was.
TEST(Installer, PutsTheCommandLinesFolderOnThePathOnRequestAndTakesItOffAgain)
{
    const std::wstring before = machine_path();
    ASSERT_FALSE(on_path(before, bin));
    EXPECT_EQ(run(quoted(setting("QUORVEL_INSTALLER").wstring()) + L" /S /PATH", 120s), std::optional<DWORD>(0));
    ASSERT_TRUE(fs::exists(bin / "quorvel-cli.exe"));
    const std::wstring with = machine_path();
    EXPECT_TRUE(on_path(with, bin)) << utf8(with);
    EXPECT_EQ(with, before + L";" + bin.wstring());

    // Again over itself: the old one goes first, the entry stays single.
    EXPECT_EQ(run(quoted(setting("QUORVEL_INSTALLER").wstring()) + L" /S /PATH", 120s), std::optional<DWORD>(0));
    EXPECT_EQ(machine_path(), with);

    uninstall();
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(machine_path(), before);
}

namespace {

// The visible texts of a window and of everything in it.
std::vector<std::wstring> texts_in(HWND window)
{
    std::vector<std::wstring> out{text(window)};
    EnumChildWindows(
        window,
        [](HWND child, LPARAM list) {
            if (IsWindowVisible(child))
                reinterpret_cast<std::vector<std::wstring>*>(list)->push_back(text(child));
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&out));
    return out;
}

bool shows(const std::vector<std::wstring>& texts, const std::wstring& part)
{
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::wstring& t) { return t.find(part) != std::wstring::npos; });
}

// The visible control below `window` whose text is `label`.
HWND labelled(HWND window, const std::wstring& label)
{
    for (HWND c = FindWindowExW(window, nullptr, nullptr, nullptr); c; c = FindWindowExW(window, c, nullptr, nullptr)) {
        if (IsWindowVisible(c) && text(c) == label)
            return c;
        if (HWND inner = labelled(c, label))
            return inner;
    }
    return nullptr;
}

// Waits (at most 30 s) until the installer shows a page with `part` in it.
testing::AssertionResult page_with(HWND installer, const std::wstring& part, std::vector<std::wstring>& texts)
{
    for (int i = 0; i < 300; ++i) {
        texts = texts_in(installer);
        if (shows(texts, part))
            return testing::AssertionSuccess();
        Sleep(100);
    }
    std::string seen;
    for (const auto& t : texts)
        seen += " | " + utf8(t);
    return testing::AssertionFailure() << "no page with \"" << utf8(part) << "\":" << seen;
}

// A message box of any process, captioned `caption`, within 30 s.
std::optional<Message> any_message(const std::wstring& caption)
{
    for (int i = 0; i < 300; ++i) {
        HWND box = FindWindowW(L"#32770", caption.c_str());
        if (box && IsWindowVisible(box)) {
            DWORD process = 0;
            GetWindowThreadProcessId(box, &process);
            return wait_message(process, 5s);
        }
        Sleep(100);
    }
    return std::nullopt;
}

} // namespace

// Under a Chinese system the installer speaks Chinese, its own texts and the
// packaging tool's alike; it shows no licence page, offers the command line's
// folder on the PATH, and its last page starts the program.
TEST(Installer, ItsPagesAreChineseUnderAChineseSystemWithoutALicenceAndTheLastStartsTheProgram)
{
    ASSERT_TRUE(unregister_fake());
    const std::wstring before = machine_path();
    // A Chinese system (run.cmake -DLOCALE=zh_CN.UTF-8; Wine takes the
    // language from the locale).
    ASSERT_EQ(PRIMARYLANGID(GetUserDefaultUILanguage()), LANG_CHINESE) << "not run on a Chinese system";
    Program installer(quoted(setting("QUORVEL_INSTALLER").wstring()));

    HWND window = nullptr;
    for (int i = 0; i < 300 && !window; ++i) {
        for (HWND w : windows_of(installer.id()))
            if (class_name(w) == L"#32770")
                window = w;
        Sleep(100);
    }
    ASSERT_TRUE(window) << "no installer window";
    EXPECT_EQ(text(window), L"Quorvel 安装");
    const auto next = [&](const std::wstring& label) {
        const HWND button = GetDlgItem(window, 1);
        ASSERT_EQ(text(button), label);
        press(button);
    };

    std::vector<std::wstring> texts;
    std::vector<std::vector<std::wstring>> pages;
    ASSERT_TRUE(page_with(window, L"欢迎使用 Quorvel 安装程序", texts));
    pages.push_back(texts);
    next(L"下一步(&N) >");
    ASSERT_TRUE(page_with(window, L"选择安装位置", texts));
    pages.push_back(texts);
    next(L"下一步(&N) >");
    // The page of our own: the PATH, off until ticked.
    ASSERT_TRUE(page_with(window, L"将 quorvel-cli.exe 所在文件夹加入所有用户的 PATH", texts));
    pages.push_back(texts);
    EXPECT_TRUE(shows(texts, L"命令行"));
    const HWND box = labelled(window, L"将 quorvel-cli.exe 所在文件夹加入所有用户的 PATH");
    ASSERT_TRUE(box);
    EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    press(box);
    for (int i = 0; i < 50 && SendMessageW(box, BM_GETCHECK, 0, 0) != BST_CHECKED; ++i)
        Sleep(100);
    next(L"下一步(&N) >");
    ASSERT_TRUE(page_with(window, L"选择开始菜单文件夹", texts));
    pages.push_back(texts);
    next(L"安装(&I)");
    ASSERT_TRUE(page_with(window, L"运行 Quorvel(&R)", texts));
    pages.push_back(texts);
    const HWND run_box = labelled(window, L"运行 Quorvel(&R)");
    ASSERT_TRUE(run_box);
    EXPECT_EQ(SendMessageW(run_box, BM_GETCHECK, 0, 0), BST_CHECKED) << "the program is not offered to start";

    for (const auto& page : pages) {
        EXPECT_FALSE(shows(page, L"许可证")) << "a licence page";
        EXPECT_FALSE(shows(page, L"License")) << "a licence page";
        EXPECT_FALSE(shows(page, L"No license")) << "the packaging tool's placeholder";
        for (const auto& t : page)
            for (const wchar_t* english : {L"Next", L"Cancel", L"Install", L"Choose", L"Welcome", L"Command line"})
                EXPECT_EQ(t.find(english), std::wstring::npos) << "English on a Chinese page: " << utf8(t);
    }

    next(L"完成(&F)");
    EXPECT_EQ(installer.wait(30s), std::optional<DWORD>(0));
    // The installed program, started from the last page: without Word it
    // says so, in Chinese, and ends.
    const auto message = any_message(L"Tips");
    ASSERT_TRUE(message) << "the program did not start";
    EXPECT_EQ(utf8(message->text).rfind("无法启动文档引擎（", 0), 0u) << utf8(message->text);
    answer(*message);
    EXPECT_TRUE(on_path(machine_path(), bin));

    uninstall();
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(machine_path(), before);
}
