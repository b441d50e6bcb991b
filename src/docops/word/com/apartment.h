// A thread of its own that owns a single-threaded COM apartment: every call
// to one Word instance runs on it, so that the caller can stop waiting for a
// call that never returns. Internal to the COM backend.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace word::com {

class Apartment {
public:
    // Starts the thread: COM initialised apartment-threaded on it, with a
    // message filter that retries calls Word turns away as busy, and a
    // message pump while it waits for work.
    Apartment();
    Apartment(const Apartment&) = delete;
    Apartment& operator=(const Apartment&) = delete;
    // Stops the thread as stop() does and waits for it without a bound.
    ~Apartment();

    // Queues work for the thread, run in the order queued; `last` (given to
    // stop) runs after all of it. Returns false, and drops the work, once the
    // thread has been asked to stop.
    bool post(std::function<void()> work);

    // Asks the thread to run what is queued, then `last`, and to end
    // (uninitialising COM). Waits for that at most `wait`; returns whether
    // the thread ended in time. A thread that did not end is left to end on
    // its own: what it holds stays alive until it does.
    bool stop(std::function<void()> last, std::chrono::milliseconds wait);

    // Whether the caller runs on this apartment's thread.
    bool here() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

} // namespace word::com
