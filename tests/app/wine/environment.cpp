/*
 * Prepares a test's surroundings: it reads paths from environment variables, runs the server
 * program one of them names to register or unregister it, and overrides a registry value for an
 * object's lifetime. Registration goes through driver::run, so it blocks until that program ends
 * or the default bound passes.
 */
#include "environment.h"

#include "driver.h"

#include <cstdlib>

namespace environment {

std::filesystem::path setting(const char* name)
{
    const char* value = std::getenv(name);
    return value ? driver::windows_path(value) : std::wstring();
}

std::wstring quoted(const std::wstring& argument) { return L"\"" + argument + L"\""; }

std::string u(const std::filesystem::path& path) { return driver::utf8(path.wstring()); }

bool register_fake(const std::filesystem::path& log, const std::vector<std::wstring>& options)
{
    std::wstring command = quoted(setting("QUORVEL_FAKE_WORD").wstring()) + L" --register " + quoted(log.wstring());
    for (const auto& option : options)
        command += L" " + quoted(option);
    // An empty result, as after a timeout, is unequal to 0 and so counts as failure.
    return driver::run(command) == std::optional<DWORD>(0);
}

bool unregister_fake()
{
    return driver::run(quoted(setting("QUORVEL_FAKE_WORD").wstring()) + L" --unregister") == std::optional<DWORD>(0);
}

namespace {

constexpr const wchar_t* desktop = L"Control Panel\\Desktop";

void set_dpi(DWORD dpi) { RegSetKeyValueW(HKEY_CURRENT_USER, desktop, L"LogPixels", REG_DWORD, &dpi, sizeof dpi); }

} // namespace

ScreenDpi::ScreenDpi(DWORD dpi)
{
    DWORD size = sizeof old_;
    // Records whether the value existed, so that the destructor deletes it rather than leaving
    // behind one that was not there before.
    had_ = RegGetValueW(HKEY_CURRENT_USER, desktop, L"LogPixels", RRF_RT_REG_DWORD, nullptr, &old_, &size) ==
           ERROR_SUCCESS;
    set_dpi(dpi);
}

ScreenDpi::~ScreenDpi()
{
    if (had_)
        set_dpi(old_);
    else
        RegDeleteKeyValueW(HKEY_CURRENT_USER, desktop, L"LogPixels");
}

} // namespace environment
