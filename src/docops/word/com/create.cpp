// Starting the real Microsoft Word for the program: a hidden instance of its
// own, found by its process id, tied to the program's life, and ended by that
// id (never by name) when it stops answering.
#include "docops/word/com/application.h"
#include "docops/word/com/dispatch.h"

#include <cwchar>
#include <memory>

namespace word::com {

namespace {

const Where nowhere = [] { return std::filesystem::path(); };

struct Search {
    const wchar_t* mark;
    DWORD process = 0;
};

bool is_word_window(HWND window)
{
    wchar_t kind[32];
    return GetClassNameW(window, kind, 32) > 0 && std::wcscmp(kind, L"OpusApp") == 0;
}

BOOL CALLBACK find_marked(HWND window, LPARAM data)
{
    auto& search = *reinterpret_cast<Search*>(data);
    wchar_t title[256];
    if (is_word_window(window) && GetWindowTextW(window, title, 256) > 0 && std::wcsstr(title, search.mark)) {
        GetWindowThreadProcessId(window, &search.process);
        return FALSE;
    }
    return TRUE;
}

// The process of the Word behind `application`: its main window ("OpusApp")
// takes the application's Caption as its title, so a caption of our own
// makes it findable among all windows. 0 when it cannot be found.
DWORD word_process(IDispatch* application)
{
    try {
        const Variant old = invoke(application, "Application", L"Caption", Kind::get, {}, {}, nowhere);
        LARGE_INTEGER now{};
        QueryPerformanceCounter(&now);
        wchar_t mark[64];
        std::swprintf(mark, 64, L"Quorvel %lu-%llx", static_cast<unsigned long>(GetCurrentProcessId()),
                      static_cast<unsigned long long>(now.QuadPart));
        const Variant marked = Variant::text(mark);
        invoke(application, "Application", L"Caption", Kind::put, {&marked, 1}, {}, nowhere);
        Search search{mark};
        for (int tries = 0; tries < 40 && !search.process; ++tries) {
            EnumWindows(find_marked, reinterpret_cast<LPARAM>(&search));
            if (!search.process)
                Sleep(25);
        }
        if (old.raw().vt == VT_BSTR)
            invoke(application, "Application", L"Caption", Kind::put, {&old, 1}, {}, nowhere);
        return search.process == GetCurrentProcessId() ? 0 : search.process;
    } catch (const word::Error&) {
        return 0;
    }
}

struct Visible {
    DWORD process;
    bool found = false;
};

BOOL CALLBACK find_visible(HWND window, LPARAM data)
{
    auto& search = *reinterpret_cast<Visible*>(data);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == search.process && IsWindowVisible(window) && is_word_window(window)) {
        search.found = true;
        return FALSE;
    }
    return TRUE;
}

// Whether a Word window of that process is on screen: its user works in it
// (their own Word joined ours). A dialog is no Word window.
bool shows_word_window(DWORD process)
{
    Visible search{process};
    EnumWindows(find_visible, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

using Handle = std::shared_ptr<void>;

Handle owned(HANDLE handle) { return handle ? Handle(handle, CloseHandle) : Handle(); }

// A job of its own for the process, that ends it when the program ends, also
// when the program crashes; an empty handle where the system refuses.
Handle tie_to_program(HANDLE process)
{
    Handle job = owned(CreateJobObjectW(nullptr, nullptr));
    if (!job)
        return {};
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits) ||
        !AssignProcessToJobObject(job.get(), process))
        return {};
    return job;
}

void untie(const Handle& job)
{
    if (!job)
        return;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
}

Launched launch_word()
{
    CLSID clsid{};
    HRESULT hr = CLSIDFromProgID(L"Word.Application", &clsid);
    if (FAILED(hr))
        throw failure({}, "Microsoft Word is not installed (\"Word.Application\" is not registered)", hr);
    IDispatch* created = nullptr;
    // A local server: Word runs in its own process, started for this program.
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, reinterpret_cast<void**>(&created));
    if (FAILED(hr))
        throw failure({}, "Microsoft Word could not be started", hr);

    Launched launched;
    launched.application = created;
    const DWORD pid = word_process(created);
    const Handle process =
        pid ? owned(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_SET_QUOTA | PROCESS_QUERY_LIMITED_INFORMATION,
                                FALSE, pid))
            : Handle();
    if (!process)
        return launched; // it cannot be ended by us: a call that hangs leaves it behind
    const Handle job = tie_to_program(process.get());
    launched.leave = [job] { untie(job); };
    launched.end = [process, job, pid] {
        if (shows_word_window(pid)) {
            untie(job);
            return false;
        }
        if (!TerminateProcess(process.get(), 1))
            return false;
        WaitForSingleObject(process.get(), 10000);
        return true;
    };
    return launched;
}

} // namespace

} // namespace word::com

namespace word {

std::unique_ptr<Application> create_application()
{
    return com::create_application_with(com::launch_word, com::call_bound);
}

} // namespace word
