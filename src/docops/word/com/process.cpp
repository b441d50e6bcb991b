#include "docops/word/com/process.h"

#include "docops/word/com/dispatch.h"

#include <atomic>
#include <cwchar>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace word::com {

namespace {

const Where nowhere = [] { return std::filesystem::path(); };

// How often a Word of ours is looked at for windows of its user's.
constexpr DWORD watch_every_ms = 1000;
// How long an ended process is given to be gone.
constexpr DWORD end_wait_ms = 10000;

using Handle = std::shared_ptr<void>;

Handle owned(HANDLE handle) { return handle ? Handle(handle, CloseHandle) : Handle(); }

// The class of Word's application and document windows since Word 97.
bool is_word_window(HWND window)
{
    wchar_t kind[32];
    return GetClassNameW(window, kind, 32) > 0 && std::wcscmp(kind, L"OpusApp") == 0;
}

struct Titled {
    const std::wstring& title;
    HWND window = nullptr;
};

BOOL CALLBACK find_titled(HWND window, LPARAM data)
{
    auto& search = *reinterpret_cast<Titled*>(data);
    wchar_t title[128];
    const int length = GetWindowTextW(window, title, 128);
    if (length > 0 && std::wstring_view(title, static_cast<size_t>(length)) == search.title && is_word_window(window)) {
        search.window = window;
        return FALSE;
    }
    return TRUE;
}

// The Word window titled exactly `title`, hidden or not, once it shows up
// (within about two seconds).
HWND window_titled(const std::wstring& title)
{
    Titled search{title};
    for (int tries = 0; tries < 80 && !search.window; ++tries) {
        if (tries > 0)
            Sleep(25);
        EnumWindows(find_titled, reinterpret_cast<LPARAM>(&search));
    }
    return search.window;
}

struct Shown {
    DWORD process;
    bool found = false;
};

BOOL CALLBACK find_shown(HWND window, LPARAM data)
{
    auto& search = *reinterpret_cast<Shown*>(data);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == search.process && IsWindowVisible(window) && is_word_window(window)) {
        search.found = true;
        return FALSE;
    }
    return TRUE;
}

// Whether a Word window of that process is on screen: its user works in it.
// Ours stay hidden with the application; a dialog is no Word window.
bool shows_word_window(DWORD process)
{
    Shown search{process};
    EnumWindows(find_shown, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// A job of its own for the process, that ends it when the job's last handle
// closes: when the program ends, also when it crashes. Empty where the system
// refuses.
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

// One Word process of ours, by its handle.
class OurWord {
public:
    OurWord(Handle process, DWORD id, Handle job, std::chrono::milliseconds exit_wait)
        : process_(std::move(process)), id_(id), job_(std::move(job)), exit_wait_(exit_wait)
    {
        if (job_ && stop_)
            watcher_ = std::thread([this] { watch(); });
    }
    OurWord(const OurWord&) = delete;
    OurWord& operator=(const OurWord&) = delete;
    ~OurWord()
    {
        if (watcher_.joinable()) {
            SetEvent(stop_.get());
            watcher_.join();
        }
    }

    // Never a Word that is its user's as well, now or before.
    Ending end()
    {
        if (theirs() || shows_word_window(id_)) {
            leave();
            return Ending::left_to_user;
        }
        if (!TerminateProcess(process_.get(), 1) && WaitForSingleObject(process_.get(), 0) != WAIT_OBJECT_0)
            return Ending::not_ended;
        WaitForSingleObject(process_.get(), end_wait_ms);
        return Ending::ended;
    }

    void quitted()
    {
        if (WaitForSingleObject(process_.get(), static_cast<DWORD>(exit_wait_.count())) != WAIT_OBJECT_0)
            end();
    }

    // It is its user's as well: the job lets it be, it no longer ends with the
    // program, and the program never ends it.
    void leave()
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (theirs_)
            return;
        theirs_ = true;
        if (!job_)
            return;
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        SetInformationJobObject(job_.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }

private:
    bool theirs()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return theirs_;
    }

    // Until the process ends or the program lets it go: once a window of its
    // user's shows, it is theirs as well and is let go for good.
    void watch()
    {
        const HANDLE handles[] = {stop_.get(), process_.get()};
        while (WaitForMultipleObjects(2, handles, FALSE, watch_every_ms) == WAIT_TIMEOUT)
            if (shows_word_window(id_)) {
                leave();
                return;
            }
    }

    Handle process_;
    DWORD id_;
    Handle job_;
    std::chrono::milliseconds exit_wait_;
    std::mutex lock_;
    bool theirs_ = false;
    Handle stop_ = owned(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::thread watcher_;
};

WordProcess process_of(std::shared_ptr<OurWord> word)
{
    return {[word] { return word->end(); }, [word] { word->quitted(); }, [word] { word->leave(); }};
}

// A caption no other window has: this program's process id, a count of the
// starts, the time.
std::wstring unique_caption()
{
    static std::atomic<unsigned> starts{0};
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    wchar_t text[80];
    std::swprintf(text, 80, L"Quorvel %lu-%u-%llx", static_cast<unsigned long>(GetCurrentProcessId()), ++starts,
                  static_cast<unsigned long long>(now.QuadPart));
    return text;
}

} // namespace

std::optional<WordProcess> take_hold(IDispatch* application, const Identified& identified,
                                     std::chrono::milliseconds exit_wait)
{
    std::optional<WordProcess> held;
    try {
        const Variant old = invoke(application, "Application", L"Caption", Kind::get, {}, {}, nowhere);
        const std::wstring caption = unique_caption();
        const Variant marked = Variant::text(caption);
        invoke(application, "Application", L"Caption", Kind::put, {&marked, 1}, {}, nowhere);
        const HWND window = window_titled(caption);
        DWORD id = 0;
        if (window)
            GetWindowThreadProcessId(window, &id);
        if (id && id != GetCurrentProcessId()) {
            Handle process = owned(
                OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_SET_QUOTA | PROCESS_QUERY_LIMITED_INFORMATION,
                            FALSE, id));
            // Still that window's process: the id was not given to another.
            DWORD again = 0;
            if (process && IsWindow(window) && GetWindowThreadProcessId(window, &again) && again == id) {
                Handle job = tie_to_program(process.get());
                held = process_of(std::make_shared<OurWord>(std::move(process), id, std::move(job), exit_wait));
                identified(*held);
            }
        }
        if (old.raw().vt == VT_BSTR)
            invoke(application, "Application", L"Caption", Kind::put, {&old, 1}, {}, nowhere);
    } catch (const word::Error&) {
        // A Word that refuses its caption is used all the same, unidentified.
    }
    return held;
}

} // namespace word::com
