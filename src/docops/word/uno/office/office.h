// The private office process and the connection to it: a hidden soffice.bin of
// this program's own, on a reusable profile that no other program uses at the
// same time, reached through a named pipe (never a TCP port).
#pragma once

#include "docops/word/uno/office/bounds.h"
#include "docops/word/uno/office/profile.h"

#include <com/sun/star/bridge/XUnoUrlResolver.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace word::uno {

namespace css = ::com::sun::star;

class Office {
public:
    // Starts the office and connects to it within a bound; throws word::Error
    // (empty path) with the reason when it cannot. SIGPIPE, where it is at its
    // default, is ignored from then on in this process (the office's pipe).
    static std::unique_ptr<Office> start();
    // Ends the office: terminate, a bounded wait, then SIGTERM, then SIGKILL.
    ~Office();
    Office(const Office&) = delete;
    Office& operator=(const Office&) = delete;

    // Whether the office process is still running (reaps it when it is not).
    bool alive();
    // How the process ended, once alive() found it ended ("killed by signal 9
    // (Killed)", "exited with code 1"); empty before.
    const std::string& ending() const { return ending_; }
    // Whether the office answers a call (one round trip): false when its
    // connection broke, even while its process still runs.
    bool answers();
    // Ends an office that no longer answers: a short wait for it to end by
    // itself (a crash under way), then SIGKILL, and reap.
    void abandon();

    // A call to the office under way (one per engine call; nested ones count
    // once). While one is, a watchdog thread takes an office that uses no CPU
    // time at all for the stall bound as hung (its crash handler deadlocked,
    // say) and kills it, so that the call fails instead of waiting for ever;
    // it kills an office that passes one call's bounds (bounds.h) as well.
    class Call {
    public:
        explicit Call(Office& office);
        ~Call();
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

    private:
        Office& office_;
    };
    // The watchdog's bounds (bounds.h: the stall bound, one call's bounds).
    void bounds(const Renewal& bounds);
    // Which of one call's bounds the office passed, when the watchdog killed
    // it for that ("it used more than 2048 MB of memory during one call");
    // empty otherwise.
    std::string overrun();
    // Resident memory of the office process in bytes (from /proc); 0 when it
    // does not run.
    std::size_t memory() const;
    pid_t pid() const { return pid_; }
    const std::filesystem::path& profile() const { return slot_.profile(); }
    // Seconds from start() to the connected desktop.
    double start_seconds() const { return start_seconds_; }
    // soffice.bin processes started until one answered (1 on a warm profile).
    int launches() const { return launches_; }
    // Whether the profile was found damaged and made anew.
    bool profile_replaced() const { return profile_replaced_; }
    // The office's product name and version ("LibreOffice 25.2.3.2"), as its
    // configuration gives them once connected; empty if it did not say.
    const std::string& version() const { return version_; }

    const css::uno::Reference<css::uno::XComponentContext>& context() const { return context_; }
    const css::uno::Reference<css::frame::XDesktop2>& desktop() const { return desktop_; }

private:
    struct Launch;
    Office() = default;
    // The steps of start().
    void take_profile();
    void replace_profile();
    pid_t launch(const Launch& launch);
    bool connect(const Launch& launch, const css::uno::Reference<css::bridge::XUnoUrlResolver>& resolver,
                 std::chrono::steady_clock::time_point started, std::string& why);
    void make_ready(const css::uno::Reference<css::uno::XInterface>& remote,
                    std::chrono::steady_clock::time_point started);
    void stop();

    void watch();

    // pid_, the watchdog's view of the calls, its bounds, hung_ and overrun_
    // are shared with the watchdog under mutex_; the process is reaped only
    // with it held.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread watchdog_;
    bool stopping_ = false;
    int calls_ = 0;
    std::chrono::steady_clock::time_point call_since_;
    Renewal bounds_;
    bool hung_ = false;
    std::string overrun_;
    pid_t pid_ = -1;
    std::string ending_;
    ProfileSlot slot_;
    double start_seconds_ = 0;
    int launches_ = 0;
    bool profile_replaced_ = false;
    std::string version_;
    css::uno::Reference<css::uno::XComponentContext> context_;
    css::uno::Reference<css::frame::XDesktop2> desktop_;
};

// The office's program folder, as the build found it (QUORVEL_LO_PROGRAM),
// and its binary.
inline constexpr const char* office_program = QUORVEL_LO_PROGRAM;
inline constexpr const char* soffice_bin = QUORVEL_LO_PROGRAM "/soffice.bin";

// The local UNO context (bootstrapped once per process). Throws word::Error.
css::uno::Reference<css::uno::XComponentContext> local_context();

} // namespace word::uno
