// What the host hands the Windows-side test programs (run.cmake sets it: the
// programs, and a folder for the test's files, as Unix paths), and what they
// set in the Wine prefix: the fake Word's registration, the screen's DPI.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

namespace environment {

// The path in the environment variable `name`, in Windows form; empty if unset.
// QUORVEL_EXE (quorvel.exe), QUORVEL_CLI (quorvel-cli.exe), QUORVEL_FAKE_WORD (the fake Word's server),
// QUORVEL_INSTALLER, QUORVEL_WORK (a folder of the test's own).
std::filesystem::path setting(const char* name);

// A command-line argument in quotes.
std::wstring quoted(const std::wstring& argument);
// A path as UTF-8, as the fake Word's log writes it.
std::string u(const std::filesystem::path& path);

// Registers the fake Word as "Word.Application", logging to `log`, with the
// server's options (--refuse, --layout: fake_word_server.cpp); whether it could.
bool register_fake(const std::filesystem::path& log, const std::vector<std::wstring>& options = {});
// Leaves the prefix without a "Word.Application"; whether it could.
bool unregister_fake();

// The screen's DPI for the programs started while it lives (Wine reads it
// from the user's desktop settings as each program starts); the one before
// afterwards.
class ScreenDpi {
public:
    explicit ScreenDpi(DWORD dpi);
    ~ScreenDpi();
    ScreenDpi(const ScreenDpi&) = delete;
    ScreenDpi& operator=(const ScreenDpi&) = delete;

private:
    DWORD old_ = 96;
    bool had_ = false;
};

} // namespace environment
