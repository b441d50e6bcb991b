// The fake Word of fake_word.h as a local COM server: a program of its own that
// registers itself as "Word.Application" (under Word's class id) in the
// registry of the machine or Wine prefix it runs in, so that a client's
// CoCreateInstance(CLSCTX_LOCAL_SERVER) starts it, and every call then crosses
// a process boundary as it does to a real Word.
//
//   fake_word_server --register LOG [--refuse OBJECT.MEMBER:N:MESSAGE]...
//                    [--layout FULLNAME:SECTIONS:ODD_AND_EVEN]...
//       registers the server with these options, which it reads when COM
//       starts it
//   fake_word_server --unregister
//       removes the registration ("Word.Application" is then unknown)
//
// The running server appends to LOG, one line each, flushed at once: every
// call it receives as the fake's Call::line() gives it, and its own events on
// lines starting with "# " ("# started 123" with its process id, "# client",
// "# unbalanced: ..." for each object whose references did not come back even,
// "# exit"). It ends when the client has given back every reference (or after
// a bound of its own when no client comes or one never lets go).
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
#include <string>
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
    explicit Factory(fake::Word& word) : word_(word) {}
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
        const HRESULT hr = word_.application()->QueryInterface(iid, out);
        if (SUCCEEDED(hr))
            gave_out_ = true;
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

private:
    fake::Word& word_;
    bool gave_out_ = false;
};

// "OBJECT.MEMBER:N:MESSAGE" (the object may hold dots and brackets, the
// message anything).
bool add_refusal(fake::Word& word, const std::wstring& rule)
{
    const std::string text = utf8(rule);
    const auto first = text.find(':');
    const auto second = first == std::string::npos ? first : text.find(':', first + 1);
    if (second == std::string::npos)
        return false;
    const int nth = std::atoi(text.substr(first + 1, second - first - 1).c_str());
    if (nth < 1)
        return false;
    word.refuse(text.substr(0, first), nth, text.substr(second + 1), false);
    return true;
}

// "FULLNAME:SECTIONS:ODD_AND_EVEN" (the full name holds a drive's colon, so
// the numbers are taken from the end).
bool add_layout(fake::Word& word, const std::wstring& rule)
{
    const std::string text = utf8(rule);
    const auto last = text.rfind(':');
    const auto before = last == std::string::npos || last == 0 ? std::string::npos : text.rfind(':', last - 1);
    if (before == std::string::npos)
        return false;
    const int sections = std::atoi(text.substr(before + 1, last - before - 1).c_str());
    word.layout(text.substr(0, before), sections, text.substr(last + 1) == "1");
    return sections >= 1;
}

int serve(const std::vector<std::wstring>& arguments)
{
    if (arguments.empty())
        return 2;
    Log log(arguments[0]);
    if (!log)
        return 1;
    log.line("# started " + std::to_string(GetCurrentProcessId()));

    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
        log.line("# cannot initialise COM");
        return 1;
    }
    int status = 0;
    {
        fake::Word word;
        for (size_t i = 1; i + 1 < arguments.size(); i += 2) {
            const bool ok = arguments[i] == L"--refuse"   ? add_refusal(word, arguments[i + 1])
                            : arguments[i] == L"--layout" ? add_layout(word, arguments[i + 1])
                                                          : false;
            if (!ok)
                log.line("# bad option " + utf8(arguments[i]) + " " + utf8(arguments[i + 1]));
        }

        Factory factory(word);
        DWORD cookie = 0;
        if (FAILED(CoRegisterClassObject(clsid_word, &factory, CLSCTX_LOCAL_SERVER, REGCLS_SINGLEUSE, &cookie))) {
            log.line("# cannot register the class object");
            CoUninitialize();
            return 1;
        }

        // Every call reaches this thread as a message: after each one, the
        // calls it made are written, and the end is checked.
        const DWORD started = GetTickCount();
        SetTimer(nullptr, 0, 100, nullptr);
        size_t written = 0;
        bool told_client = false;
        MSG msg;
        for (;;) {
            const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
            if (got == 0 || got == -1)
                break;
            DispatchMessageW(&msg);
            if (factory.gave_out() && !told_client) {
                log.line("# client");
                told_client = true;
            }
            const auto& calls = word.calls();
            for (; written < calls.size(); ++written)
                log.line(calls[written].line() + (calls[written].refused ? "  # refused" : ""));
            const DWORD alive = GetTickCount() - started;
            if (factory.gave_out() && word.references() == 0)
                break;
            if ((!factory.gave_out() && alive > no_client_ms) || alive > longest_life_ms) {
                log.line("# gave up waiting: " + std::to_string(word.references()) + " reference(s) held");
                status = 1;
                break;
            }
        }
        CoRevokeClassObject(cookie);
        for (const auto& line : word.unbalanced())
            log.line("# unbalanced: " + line);
    }
    CoUninitialize();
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
            std::fprintf(stderr, "usage: fake_word_server --register LOG [--refuse ...] [--layout ...]\n");
            return 2;
        }
        return register_server(arguments);
    }
    // Started by COM (with -Embedding): the options kept at registration.
    return serve(registered_options());
}
