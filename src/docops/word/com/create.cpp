// Starting the real Microsoft Word for the program: a hidden instance of its
// own, found by its process id, tied to the program's life, and ended by that
// id (never by name) when it stops answering.
#include "docops/word/com/application.h"
#include "docops/word/com/dispatch.h"
#include "docops/word/com/process.h"

namespace word::com {

Launcher word_launcher(std::chrono::milliseconds exit_wait)
{
    return [exit_wait](const Identified& identified) {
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
        if (auto process = take_hold(created, identified, exit_wait))
            launched.process = std::move(*process);
        return launched;
    };
}

} // namespace word::com

namespace word {

std::unique_ptr<Application> create_application()
{
    return com::create_application_with(com::word_launcher(), com::call_bound);
}

} // namespace word
