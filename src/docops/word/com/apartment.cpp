#include "docops/word/com/apartment.h"

#include "docops/word/com/dispatch.h"

#include <deque>
#include <future>
#include <mutex>

namespace word::com {

namespace {

// How long a call that Word turns away because it is busy (a dialog of its
// own, a document still loading) is tried again before it fails.
constexpr DWORD busy_retry_ms = 30000;
constexpr DWORD busy_retry_every_ms = 200;

// Tries a call again while Word answers "busy, retry later", up to a bound;
// then the call fails with RPC_E_CALL_REJECTED and becomes a word::Error.
// A call that Word accepted but never answers is not the filter's business:
// the caller's bound ends it.
class BusyRetry final : public IMessageFilter {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IMessageFilter)) {
            *out = static_cast<IMessageFilter*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Lives on the thread's stack, which unregisters it before it goes.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    DWORD STDMETHODCALLTYPE HandleInComingCall(DWORD, HTASK, DWORD, LPINTERFACEINFO) override
    {
        return SERVERCALL_ISHANDLED;
    }
    DWORD STDMETHODCALLTYPE RetryRejectedCall(HTASK, DWORD elapsed_ms, DWORD rejection) override
    {
        if (rejection == SERVERCALL_RETRYLATER && elapsed_ms < busy_retry_ms)
            return busy_retry_every_ms;
        return static_cast<DWORD>(-1); // give up: the call fails
    }
    DWORD STDMETHODCALLTYPE MessagePending(HTASK, DWORD, DWORD) override { return PENDINGMSG_WAITDEFPROCESS; }
};

// COM on the thread, apartment-threaded, for as long as the thread serves.
class Session {
public:
    Session() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))
    {
        if (SUCCEEDED(result_))
            filtered_ = SUCCEEDED(CoRegisterMessageFilter(&filter_, &previous_));
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session()
    {
        if (filtered_) {
            IMessageFilter* mine = nullptr;
            CoRegisterMessageFilter(previous_, &mine);
            if (previous_)
                previous_->Release();
        }
        if (SUCCEEDED(result_))
            CoUninitialize();
    }
    HRESULT result() const { return result_; }

private:
    HRESULT result_;
    BusyRetry filter_;
    IMessageFilter* previous_ = nullptr;
    bool filtered_ = false;
};

} // namespace

struct Apartment::Shared {
    std::mutex lock;
    std::deque<std::function<void()>> queue;
    std::function<void()> last;
    bool stopping = false;
    HANDLE wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    std::thread::id id;
    std::promise<HRESULT> started;
    std::promise<void> finished;
    std::future<void> finished_future = finished.get_future();

    ~Shared()
    {
        if (wake)
            CloseHandle(wake);
    }

    void serve()
    {
        {
            Session session;
            id = std::this_thread::get_id();
            started.set_value(session.result());
            if (SUCCEEDED(session.result()))
                loop();
            // What is left is dropped here, while COM is still up.
            std::function<void()> final_work;
            {
                std::lock_guard<std::mutex> guard(lock);
                final_work = std::move(last);
                queue.clear();
            }
            if (final_work)
                try {
                    final_work();
                } catch (...) {
                }
        }
        finished.set_value();
    }

    void loop()
    {
        for (;;) {
            std::deque<std::function<void()>> batch;
            bool stop = false;
            {
                std::lock_guard<std::mutex> guard(lock);
                batch.swap(queue);
                stop = stopping;
            }
            for (auto& work : batch) {
                try {
                    work();
                } catch (...) {
                }
                work = nullptr; // what it captured goes on this thread
            }
            if (!batch.empty())
                continue;
            if (stop)
                return;
            const DWORD woke = MsgWaitForMultipleObjectsEx(1, &wake, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
            if (woke == WAIT_OBJECT_0 + 1) {
                MSG message;
                while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                    TranslateMessage(&message);
                    DispatchMessageW(&message);
                }
            } else if (woke == WAIT_FAILED) {
                Sleep(10);
            }
        }
    }
};

Apartment::Apartment() : shared_(std::make_shared<Shared>())
{
    if (!shared_->wake)
        throw failure({}, "the thread for Word could not be prepared", HRESULT_FROM_WIN32(GetLastError()));
    auto started = shared_->started.get_future();
    thread_ = std::thread([shared = shared_] { shared->serve(); });
    const HRESULT hr = started.get();
    if (FAILED(hr)) {
        thread_.join();
        throw failure({}, "COM could not be initialised", hr);
    }
}

Apartment::~Apartment()
{
    if (thread_.joinable() && here()) {
        // Let go from its own thread: it ends when it runs out of work.
        std::lock_guard<std::mutex> guard(shared_->lock);
        shared_->stopping = true;
        thread_.detach();
        return;
    }
    if (thread_.joinable()) {
        {
            std::lock_guard<std::mutex> guard(shared_->lock);
            shared_->stopping = true;
        }
        SetEvent(shared_->wake);
        thread_.join();
    }
}

bool Apartment::post(std::function<void()> work)
{
    {
        std::lock_guard<std::mutex> guard(shared_->lock);
        if (shared_->stopping)
            return false;
        shared_->queue.push_back(std::move(work));
    }
    SetEvent(shared_->wake);
    return true;
}

bool Apartment::stop(std::function<void()> last, std::chrono::milliseconds wait)
{
    if (!thread_.joinable())
        return true;
    {
        std::lock_guard<std::mutex> guard(shared_->lock);
        if (!shared_->stopping) {
            shared_->stopping = true;
            shared_->last = std::move(last);
        }
    }
    SetEvent(shared_->wake);
    if (here()) {
        thread_.detach(); // it ends when it returns to its loop
        return false;
    }
    if (shared_->finished_future.wait_for(wait) == std::future_status::ready) {
        thread_.join();
        return true;
    }
    thread_.detach();
    return false;
}

bool Apartment::here() const { return std::this_thread::get_id() == shared_->id; }

} // namespace word::com
