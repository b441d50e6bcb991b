// The installer as a user or an administrator's script runs it, in the Wine
// prefix: silently, then the program through its Start-menu entry, then the
// uninstaller. The installer comes from the host (environment.h).
#include "driver.h"
#include "environment.h"

#include <gtest/gtest.h>

#include <shlobj.h>
#include <shobjidl.h>

#include <filesystem>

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

} // namespace

TEST(Installer, InstallsSilentlyWithAStartMenuEntryAndTheUninstallerRemovesIt)
{
    ASSERT_TRUE(unregister_fake());
    const fs::path folder = L"C:\\Program Files\\Quorvel";
    wchar_t programs[MAX_PATH];
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_COMMON_PROGRAMS, nullptr, SHGFP_TYPE_CURRENT, programs), S_OK);
    const fs::path entry = fs::path(programs) / "Quorvel" / "Quorvel.lnk";
    const fs::path uninstall_entry = fs::path(programs) / "Quorvel" / "Uninstall.lnk";
    const fs::path undo_entry = fs::path(programs) / "Quorvel" / L"撤销上次处理.lnk";
    const fs::path program = folder / "bin" / "quorvel.exe";
    const fs::path uninstaller = folder / "Uninstall.exe";

    EXPECT_EQ(run(quoted(setting("QUORVEL_INSTALLER").wstring()) + L" /S", 120s), std::optional<DWORD>(0));
    ASSERT_TRUE(fs::exists(program)) << u(program);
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
