// The fake Word of fake_word.h as a local COM server: a program of its own that
// registers itself as "Word.Application" (under Word's class id) in the
// registry of the machine or Wine prefix it runs in, so that a client's
// CoCreateInstance(CLSCTX_LOCAL_SERVER) starts it, and every call then crosses
// a process boundary as it does to a real Word. Like Word it has a hidden
// application window ("OpusApp", titled with the Application's Caption), and
// a window on screen for each document its user opens.
//
//   fake_word_server --register LOG [OPTION]...
//       registers the server with these options, which it reads when COM
//       starts it:
//         --refuse OBJECT.MEMBER:N:MESSAGE   refuses the N-th call, as Word does
//         --layout FULLNAME:SECTIONS:ODD_AND_EVEN
//         --hang OBJECT.MEMBER:N:SERVER      the N-th call never answers, in the
//                                           SERVER-th server started (from 1;
//                                           0: in every one)
//         --user-opens OBJECT.MEMBER:N:SERVER:FULLNAME
//                                           at the N-th call, in the SERVER-th
//                                           server (0: every one), the user
//                                           opens a document in this Word
//                                           (their Word joined ours), shown on
//                                           screen
//         --slow-start MS:SERVER             the Application is handed out MS
//                                           milliseconds late (a Word that
//                                           takes its time to start)
//         --exit-delay MS                    once asked to quit, it takes MS
//                                           milliseconds to exit
//   fake_word_server --unregister
//       removes the registration ("Word.Application" is then unknown)
//
// The running server appends to LOG, one line each, flushed at once: every
// call it receives as the fake's Call::line() gives it (as it arrives, so a
// call that hangs is there too, marked), and its own events on lines starting
// with "# " ("# started 123" with its process id, "# client", "# unbalanced:
// ..." for each object whose references did not come back even, "# exit").
// Like Word, it ends once it was asked to quit and the client has given back
// every reference; without Quit it stays, until a bound of its own ("# gave
// up waiting": no client came, or one never let go or never asked it to
// quit). A process ended from outside writes no "# exit".
//
// A refusal is Word's: DISP_E_EXCEPTION with the message in the EXCEPINFO,
// filled in here, in the server, before the answer leaves it (across
// processes a text left to pfnDeferredFillIn is not filled in by Wine 8).
#include "fake_word.h"
#include "support/windows_text.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Word.Application's class id, as Word registers it.
constexpr CLSID clsid_word = {0x000209FF, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr wchar_t clsid_text[] = L"{000209FF-0000-0000-C000-000000000046}";
constexpr wchar_t progid[] = L"Word.Application";

// Bounds of the server's own life.
constexpr DWORD no_client_ms = 60 * 1000;
constexpr DWORD longest_life_ms = 15 * 60 * 1000;

using testsupport::utf8;

std::wstring quoted(const std::wstring& argument)
{
    std::wstring out = L"\"";
    for (wchar_t c : argument)
        out += c == L'"' ? std::wstring(L"\\\"") : std::wstring(1, c);
    return out + L"\"";
}

bool set_value(const std::wstring& key, const wchar_t* name, DWORD type, const std::wstring& value)
{
    HKEY handle = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr) !=
        ERROR_SUCCESS)
        return false;
    const LONG rc = RegSetValueExW(handle, name, 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(handle);
    return rc == ERROR_SUCCESS;
}
bool set_text(const std::wstring& key, const wchar_t* name, const std::wstring& value)
{
    return set_value(key, name, REG_SZ, value);
}

const std::wstring classes = L"Software\\Classes\\";
const std::wstring clsid_key = classes + L"CLSID\\" + clsid_text;
// The server's options, kept beside its registration (REG_MULTI_SZ): COM
// starts the server with a command line of at most MAX_PATH characters.
constexpr wchar_t options_value[] = L"FakeWordOptions";

void unregister()
{
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, (classes + progid).c_str());
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, clsid_key.c_str());
}

int register_server(const std::vector<std::wstring>& options)
{
    wchar_t self[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (length == 0 || length == MAX_PATH)
        return 1;
    std::wstring packed;
    for (const auto& option : options)
        packed += option + L'\0';
    unregister();
    const bool ok = set_text(classes + progid, nullptr, L"Microsoft Word Application (test fake)") &&
                    set_text(classes + progid + L"\\CLSID", nullptr, clsid_text) &&
                    set_text(clsid_key, nullptr, L"Microsoft Word Application (test fake)") &&
                    set_text(clsid_key + L"\\ProgID", nullptr, progid) &&
                    set_text(clsid_key + L"\\LocalServer32", nullptr, quoted(self)) &&
                    set_value(clsid_key, options_value, REG_MULTI_SZ, packed);
    if (!ok)
        std::fprintf(stderr, "fake_word_server: cannot write the registration\n");
    return ok ? 0 : 1;
}

// The options that --register kept.
std::vector<std::wstring> registered_options()
{
    std::vector<std::wstring> out;
    DWORD size = 0;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, clsid_key.c_str(), options_value, RRF_RT_REG_MULTI_SZ, nullptr, nullptr,
                     &size) != ERROR_SUCCESS)
        return out;
    std::wstring packed(size / sizeof(wchar_t) + 1, L'\0');
    if (RegGetValueW(HKEY_LOCAL_MACHINE, clsid_key.c_str(), options_value, RRF_RT_REG_MULTI_SZ, nullptr, packed.data(),
                     &size) != ERROR_SUCCESS)
        return out;
    for (size_t at = 0; at < packed.size() && packed[at];) {
        const size_t end = packed.find(L'\0', at);
        out.push_back(packed.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// The log, appended to and flushed line by line.
class Log {
public:
    explicit Log(const std::wstring& path) : file_(_wfopen(path.c_str(), L"ab")) {}
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;
    ~Log()
    {
        if (file_)
            std::fclose(file_);
    }
    explicit operator bool() const { return file_ != nullptr; }
    void line(const std::string& text)
    {
        if (!file_)
            return;
        std::fputs(text.c_str(), file_);
        std::fputc('\n', file_);
        std::fflush(file_);
    }

private:
    FILE* file_;
};

class Factory final : public IClassFactory {
public:
    Factory(fake::Word& word, Log& log, DWORD slow_start_ms) : word_(word), log_(log), slow_start_ms_(slow_start_ms) {}
    bool gave_out() const { return gave_out_; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
            *out = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Lives as long as the server's main; COM's references are not counted.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        if (slow_start_ms_) {
            log_.line("# starting slowly");
            Sleep(slow_start_ms_);
        }
        const HRESULT hr = word_.application()->QueryInterface(iid, out);
        if (SUCCEEDED(hr)) {
            gave_out_ = true;
            log_.line("# client");
        }
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

private:
    fake::Word& word_;
    Log& log_;
    DWORD slow_start_ms_;
    bool gave_out_ = false;
};

// "OBJECT.MEMBER:N:REST" (the object may hold dots and brackets, the rest
// anything): the three parts, or none.
struct Rule {
    std::string object_member;
    int nth = 0;
    std::string rest;
};
std::optional<Rule> rule(const std::wstring& option)
{
    const std::string text = utf8(option);
    const auto first = text.find(':');
    const auto second = first == std::string::npos ? first : text.find(':', first + 1);
    if (second == std::string::npos)
        return std::nullopt;
    Rule r{text.substr(0, first), std::atoi(text.substr(first + 1, second - first - 1).c_str()),
           text.substr(second + 1)};
    if (r.nth < 1)
        return std::nullopt;
    return r;
}

// "FULLNAME:SECTIONS:ODD_AND_EVEN" (the full name holds a drive's colon, so
// the numbers are taken from the end).
bool add_layout(fake::Word& word, const std::wstring& option)
{
    const std::string text = utf8(option);
    const auto last = text.rfind(':');
    const auto before = last == std::string::npos || last == 0 ? std::string::npos : text.rfind(':', last - 1);
    if (before == std::string::npos)
        return false;
    const int sections = std::atoi(text.substr(before + 1, last - before - 1).c_str());
    word.layout(text.substr(0, before), sections, text.substr(last + 1) == "1");
    return sections >= 1;
}

// "A:B" as two numbers.
std::pair<long, long> two_numbers(const std::wstring& option)
{
    const std::string text = utf8(option);
    const auto colon = text.find(':');
    return {std::atol(text.c_str()), colon == std::string::npos ? 0 : std::atol(text.c_str() + colon + 1)};
}

// Which server this one is among those the registration has started (from
// 1): the starts its log tells of, this one's included.
long this_server(const std::wstring& log)
{
    FILE* file = _wfopen(log.c_str(), L"rb");
    if (!file)
        return 1;
    long starts = 0;
    char line[512];
    while (std::fgets(line, sizeof line, file))
        if (std::strncmp(line, "# started ", 10) == 0)
            ++starts;
    std::fclose(file);
    return starts;
}

int serve(const std::vector<std::wstring>& arguments)
{
    if (arguments.empty())
        return 2;
    Log log(arguments[0]);
    if (!log)
        return 1;
    log.line("# started " + std::to_string(GetCurrentProcessId()));
    const long server = this_server(arguments[0]);

    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
        log.line("# cannot initialise COM");
        return 1;
    }
    int status = 0;
    DWORD exit_delay_ms = 0;
    {
        fake::Word word;
        DWORD slow_start_ms = 0;
        for (size_t i = 1; i + 1 < arguments.size(); i += 2) {
            const std::wstring& option = arguments[i];
            const std::wstring& value = arguments[i + 1];
            bool ok = true;
            if (option == L"--layout") {
                ok = add_layout(word, value);
            } else if (option == L"--exit-delay") {
                exit_delay_ms = static_cast<DWORD>(std::atol(utf8(value).c_str()));
            } else if (option == L"--slow-start") {
                const auto [ms, in_server] = two_numbers(value);
                if (in_server == 0 || in_server == server)
                    slow_start_ms = static_cast<DWORD>(ms);
            } else if (const auto r = rule(value); !r) {
                ok = false;
            } else if (option == L"--refuse") {
                word.refuse(r->object_member, r->nth, r->rest, false);
            } else if (option == L"--hang") {
                const long in_server = std::atol(r->rest.c_str());
                if (in_server == 0 || in_server == server)
                    word.hang(r->object_member, r->nth);
            } else if (option == L"--user-opens") {
                const auto colon = r->rest.find(':');
                const long in_server = std::atol(r->rest.c_str());
                if (colon == std::string::npos)
                    ok = false;
                else if (in_server == 0 || in_server == server)
                    word.user_opens(r->object_member, r->nth, r->rest.substr(colon + 1));
            } else {
                ok = false;
            }
            if (!ok)
                log.line("# bad option " + utf8(option) + " " + utf8(value));
        }
        word.show_windows();
        word.on_call([&log](const fake::Call& call) {
            log.line(call.line() + (call.refused ? "  # refused" : "") + (call.hung ? "  # hangs" : ""));
        });

        Factory factory(word, log, slow_start_ms);
        DWORD cookie = 0;
        if (FAILED(CoRegisterClassObject(clsid_word, &factory, CLSCTX_LOCAL_SERVER, REGCLS_SINGLEUSE, &cookie))) {
            log.line("# cannot register the class object");
            CoUninitialize();
            return 1;
        }

        // Every call reaches this thread as a message; after each one (and
        // at least every 100 ms), the end is checked.
        const DWORD started = GetTickCount();
        SetTimer(nullptr, 0, 100, nullptr);
        MSG msg;
        for (;;) {
            const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
            if (got == 0 || got == -1)
                break;
            DispatchMessageW(&msg);
            const DWORD alive = GetTickCount() - started;
            if (factory.gave_out() && word.references() == 0 && word.quits() > 0)
                break;
            if ((!factory.gave_out() && alive > no_client_ms) || alive > longest_life_ms) {
                log.line("# gave up waiting: " + std::to_string(word.references()) + " reference(s) held, " +
                         std::to_string(word.quits()) + " Quit");
                status = 1;
                break;
            }
        }
        CoRevokeClassObject(cookie);
        for (const auto& line : word.unbalanced())
            log.line("# unbalanced: " + line);
    }
    CoUninitialize();
    if (exit_delay_ms) {
        // Word writing its settings as it goes.
        log.line("# exiting slowly");
        Sleep(exit_delay_ms);
    }
    log.line("# exit");
    return status;
}

} // namespace

int main()
{
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::wstring> arguments;
    for (int i = 1; i < count; ++i)
        arguments.emplace_back(argv[i]);
    LocalFree(argv);

    if (!arguments.empty() && arguments[0] == L"--unregister") {
        unregister();
        return 0;
    }
    if (!arguments.empty() && arguments[0] == L"--register") {
        arguments.erase(arguments.begin());
        if (arguments.empty()) {
            std::fprintf(stderr, "usage: fake_word_server --register LOG [OPTION VALUE]...\n");
            return 2;
        }
        return register_server(arguments);
    }
    // Started by COM (with -Embedding): the options kept at registration.
    return serve(registered_options());
}
