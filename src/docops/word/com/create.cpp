#include "docops/word/com/application.h"
#include "docops/word/com/dispatch.h"

namespace word {

namespace {

// How long a call that Word turns away because it is busy (a dialog of its
// own, a document still loading) is tried again before it fails.
constexpr DWORD busy_retry_ms = 30000;
constexpr DWORD busy_retry_every_ms = 200;

// Tries a call again while Word answers "busy, retry later", up to a bound;
// then the call fails with RPC_E_CALL_REJECTED and becomes a word::Error.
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
    // Owned by the Session, which unregisters it before it goes.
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

// COM on this thread for as long as the Application or any handle lives.
class Session {
public:
    Session()
    {
        const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        // RPC_E_CHANGED_MODE: the thread already runs COM multi-threaded;
        // Word still answers, without the busy retry (an STA-only feature).
        if (FAILED(hr) && hr != RPC_E_CHANGED_MODE)
            throw com::failure({}, "COM could not be initialised", hr);
        initialised_ = SUCCEEDED(hr);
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
        if (initialised_)
            CoUninitialize();
    }

private:
    BusyRetry filter_;
    IMessageFilter* previous_ = nullptr;
    bool initialised_ = false;
    bool filtered_ = false;
};

} // namespace

std::unique_ptr<Application> create_application()
{
    auto session = std::make_shared<Session>();
    CLSID clsid{};
    HRESULT hr = CLSIDFromProgID(L"Word.Application", &clsid);
    if (FAILED(hr))
        throw com::failure({}, "Microsoft Word is not installed (\"Word.Application\" is not registered)", hr);
    IDispatch* created = nullptr;
    // A local server: Word runs in its own process, started for this program.
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, reinterpret_cast<void**>(&created));
    if (FAILED(hr))
        throw com::failure({}, "Microsoft Word could not be started", hr);
    const com::Dispatch application = com::Dispatch::adopt(created);
    // Macros are disabled right here, before anything can open a document.
    return com::make_application(application.get(), std::move(session));
}

} // namespace word
