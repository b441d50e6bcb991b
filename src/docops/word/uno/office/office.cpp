#include "docops/word/uno/office/office.h"

#include "docops/word/uno/office/child.h"
#include "docops/word/uno/office/fonts_profile.h"
#include "docops/word/uno/office/process.h"
#include "docops/word/uno/office/product.h"
#include "docops/word/uno/office/profile.h"
#include "docops/word/uno/utf8.h"
#include "docops/word/word.h"

#include <com/sun/star/beans/NamedValue.hpp>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/bridge/UnoUrlResolver.hpp>
#include <com/sun/star/configuration/theDefaultProvider.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/container/XNameReplace.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/util/XChangesBatch.hpp>
#include <com/sun/star/util/XFlushable.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <osl/file.hxx>
#include <osl/thread.h>
#include <rtl/bootstrap.hxx>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace word::uno {

using css::uno::Reference;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr int restart_code = 81; // a new profile asks to be started again
constexpr auto connect_bound = std::chrono::seconds(20);
constexpr auto poll_interval = std::chrono::milliseconds(25);

[[noreturn]] void fail(const std::string& reason)
{
    throw word::Error({}, "the LibreOffice engine could not be started: " + reason);
}

Reference<css::uno::XInterface> config_access(const Reference<css::lang::XMultiServiceFactory>& provider,
                                              const char* node)
{
    css::beans::NamedValue path;
    path.Name = "nodepath";
    path.Value <<= OUString::createFromAscii(node);
    css::uno::Sequence<css::uno::Any> args(1);
    args.getArray()[0] <<= path;
    return provider->createInstanceWithArguments("com.sun.star.configuration.ConfigurationUpdateAccess", args);
}

// Gives the properties of a configuration node the values wanted, where they
// differ; whether any did.
bool settle(const Reference<css::lang::XMultiServiceFactory>& provider, const char* node,
            const std::vector<std::pair<const char*, css::uno::Any>>& wanted)
{
    auto access = config_access(provider, node);
    Reference<css::container::XNameAccess> read(access, UNO_QUERY_THROW);
    bool changed = false;
    for (const auto& [name, value] : wanted)
        if (read->getByName(OUString::createFromAscii(name)) != value) {
            Reference<css::container::XNameReplace>(access, UNO_QUERY_THROW)
                ->replaceByName(OUString::createFromAscii(name), value);
            changed = true;
        }
    if (changed)
        Reference<css::util::XChangesBatch>(access, UNO_QUERY_THROW)->commitChanges();
    return changed;
}

// Settings the program needs in its profile, written through the office's
// configuration (and only when they differ):
// - the recorded product version, so that later starts skip the first-start
//   graphics tests;
// - no locking of documents. UseLocking is the switch the office obeys (at
//   once, for every later load): with it off no lock file is ever made
//   beside a document, so none can be left behind by a crash; the other two
//   only choose the kind of lock. Other people's locks are then the engine's
//   own check before it writes a document;
// - nothing a document links to is fetched or updated, neither from the
//   network nor from a local file: BlockUntrustedRefererLinks (in
//   Office.Common/Security/Scripting) keeps the office from fetching linked
//   pictures and other linked content for a document outside the trusted
//   locations (there are none), and Writer's link update mode
//   (Office.Writer/Content/Update/Link) 0, never, keeps links to other files
//   from being updated whatever a load asks (the engine's loads ask for no
//   update at all: loading.cpp). Documents of other formats, which fetch what
//   they link to while they load, are refused before the load (loading.h).
void configure(const Reference<css::uno::XComponentContext>& ctx)
{
    auto provider = css::configuration::theDefaultProvider::get(ctx);
    bool changed = false;
    {
        auto node = config_access(provider, "/org.openoffice.Setup/Product");
        Reference<css::container::XNameAccess> read(node, UNO_QUERY_THROW);
        OUString version;
        read->getByName("ooSetupVersion") >>= version;
        changed |= settle(provider, "/org.openoffice.Setup/Product", {{"ooSetupLastVersion", css::uno::Any(version)}});
    }
    const css::uno::Any off(false);
    changed |= settle(provider, "/org.openoffice.Office.Common/Misc",
                      {{"UseLocking", off}, {"UseDocumentSystemFileLocking", off}, {"UseDocumentOOoLockFile", off}});
    changed |= settle(provider, "/org.openoffice.Office.Common/Security/Scripting",
                      {{"BlockUntrustedRefererLinks", css::uno::Any(true)}});
    changed |=
        settle(provider, "/org.openoffice.Office.Writer/Content/Update", {{"Link", css::uno::Any(sal_Int32(0))}});
    if (changed)
        if (Reference<css::util::XFlushable> flush{provider, UNO_QUERY}; flush.is())
            flush->flush();
}

// The file URL of a file in the office's program folder.
OUString program_url(const char* name)
{
    OUString url;
    if (osl::FileBase::getFileURLFromSystemPath(ustr(std::string(QUORVEL_LO_PROGRAM "/") + name), url) !=
        osl::FileBase::E_None)
        fail(std::string("the office's ") + name + " has no file URL");
    return url;
}

} // namespace

Reference<css::uno::XComponentContext> local_context()
{
    static std::once_flag once;
    static Reference<css::uno::XComponentContext> context;
    static std::string failure;
    std::call_once(once, [] {
        try {
            // The local side must know the office types, or the first call
            // through a proxy crashes inside the bridge.
            rtl::Bootstrap::set("URE_MORE_TYPES", program_url("types/offapi.rdb"));
            context = cppu::defaultBootstrap_InitialComponentContext(program_url("unorc"));
        } catch (const css::uno::Exception& e) {
            failure = utf8(e.Message);
        }
    });
    // File names are UTF-8 on this side, whatever the process locale.
    osl_setThreadTextEncoding(RTL_TEXTENCODING_UTF8);
    if (!context.is())
        fail("the UNO runtime did not start (" + failure + ")");
    return context;
}

namespace {

// The bridge writes to the office's pipe: an office that died under a call
// must fail that call, not end this program with SIGPIPE.
void ignore_sigpipe()
{
    struct sigaction pipe_action {};
    if (sigaction(SIGPIPE, nullptr, &pipe_action) == 0 && pipe_action.sa_handler == SIG_DFL)
        signal(SIGPIPE, SIG_IGN);
}

} // namespace

// The office's command line, on its profile and listening on a pipe of a
// random name, and the URL that reaches it there.
struct Office::Launch {
    std::vector<std::string> args;
    OUString url;
    std::string pipe;

    explicit Launch(const fs::path& profile)
    {
        OUString profile_url;
        if (osl::FileBase::getFileURLFromSystemPath(ustr(profile.string()), profile_url) != osl::FileBase::E_None)
            fail("the profile path has no file URL: " + profile.string());
        pipe = "quorvel-" + random_name();
        args = {soffice_bin,
                "-env:UserInstallation=" + utf8(profile_url),
                "--headless",
                "--invisible",
                "--norestore",
                "--nologo",
                "--nodefault",
                "--nolockcheck",
                "--accept=pipe,name=" + pipe + ";urp;StarOffice.ComponentContext"};
        url = ustr("uno:pipe,name=" + pipe + ";urp;StarOffice.ComponentContext");
    }
};

std::unique_ptr<Office> Office::start()
{
    const auto started = Clock::now();
    ignore_sigpipe();
    if (access(soffice_bin, X_OK) != 0)
        fail(std::string(soffice_bin) + " is missing (is LibreOffice Writer installed?)");
    auto local = local_context();

    std::unique_ptr<Office> office(new Office);
    office->take_profile();
    const Launch launch(office->profile());
    auto resolver = css::bridge::UnoUrlResolver::create(local);
    // Tries: a profile that keeps asking for restarts, fails to start or
    // whose office keeps failing once connected is thrown away once and made
    // anew.
    std::string last_reason;
    const auto& replacements = missing_faces();
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt == 1)
            office->replace_profile();
        write_font_replacements(office->profile(), replacements);
        if (office->connect(launch, resolver, started, last_reason))
            return office;
    }
    fail(last_reason);
}

// The first free profile slot, held until this office ends; what earlier
// programs left in the profiles' folder and on the slot's profile goes.
void Office::take_profile()
{
    const fs::path dir = cache_dir();
    std::string why;
    slot_ = ProfileSlot::take(dir, why);
    if (!slot_.held())
        fail(why);
    remove_discarded(dir);
    if (damaged(profile()))
        replace_profile();
    // What an earlier program on this slot left behind when it was killed.
    std::error_code ignored;
    fs::remove_all(profile() / story_folder, ignored);
    OfficeLeavings::clear(profile());
}

void Office::replace_profile()
{
    if (!wipe(profile()))
        fail("the damaged profile " + profile().string() + " can be neither removed nor moved aside");
    profile_replaced_ = true;
}

// The office keeps the profile slot's lock (as its descriptor 3): the slot is
// then held until both this process and the office have ended, so that no
// later office takes it from an office that outlives us for a moment. Its
// temporary folder is one of the profile's, emptied when it ends; it leads a
// process group of its own, out of reach of the terminal's Ctrl-C, which is
// this program's to answer (it ends the office in order).
pid_t Office::launch(const Launch& launch)
{
    ++launches_;
    const fs::path temporary = OfficeLeavings::prepare_temporary(profile());
    OfficeLeavings::note_pipe(profile(), launch.pipe);
    const pid_t pid = start_child(Child{.args = launch.args,
                                        .fds = {slot_.fd()},
                                        .unblock_signals = true,
                                        .environment = {"TMPDIR=" + temporary.string()},
                                        .own_process_group = true});
    if (pid < 0)
        fail(std::string("fork failed: ") + std::strerror(errno));
    return pid;
}

// One try: the office started and connected within the bound (started again
// while a new profile asks for it), then made ready. False, with the reason
// in `why` and no office running, when it did not answer.
bool Office::connect(const Launch& launch, const Reference<css::bridge::XUnoUrlResolver>& resolver,
                     Clock::time_point started, std::string& why)
{
    int restarts = 0, answered_failures = 0;
    pid_ = this->launch(launch);
    const auto deadline = Clock::now() + connect_bound;
    while (Clock::now() < deadline && answered_failures < 5) {
        try {
            make_ready(resolver->resolve(launch.url), started);
            return true;
        } catch (const css::connection::NoConnectException&) {
            // not listening yet
        } catch (const css::uno::Exception& e) {
            why = "the office did not answer: " + utf8(e.Message);
            ++answered_failures;
        }
        const int code = exited(pid_);
        if (code == restart_code && restarts < 3) {
            ++restarts;
            pid_ = this->launch(launch);
            continue;
        }
        if (code >= 0) {
            why = "soffice.bin exited with code " + std::to_string(code) +
                  (code == restart_code ? " again and again" : "");
            pid_ = -1;
            break;
        }
        std::this_thread::sleep_for(poll_interval);
    }
    if (pid_ > 0) {
        if (why.empty())
            why = "no answer within " + std::to_string(connect_bound.count()) + " s";
        kill_and_reap(pid_);
        pid_ = -1;
    }
    context_.clear();
    desktop_.clear();
    return false;
}

// The connected office made ready for calls: its desktop, the settings of its
// profile, its version, the watchdog.
void Office::make_ready(const Reference<css::uno::XInterface>& remote, Clock::time_point started)
{
    context_.set(remote, UNO_QUERY_THROW);
    desktop_ = css::frame::Desktop::create(context_);
    configure(context_);
    version_ = product_version(context_);
    start_seconds_ = std::chrono::duration<double>(Clock::now() - started).count();
    watchdog_ = std::thread([this] { watch(); });
}

bool Office::alive()
{
    std::lock_guard lock(mutex_);
    if (pid_ <= 0)
        return false;
    if (exited(pid_, &ending_) >= 0) {
        if (hung_)
            ending_ = "used no CPU time for " + std::to_string(bounds_.stall_bound.count() / 1000) +
                      " s during a call (hung) and was killed";
        else if (!overrun_.empty())
            ending_ = "was killed: " + overrun_;
        pid_ = -1;
        return false;
    }
    return true;
}

bool Office::answers()
{
    if (!alive() || !context_.is())
        return false;
    try {
        Call call(*this);
        return context_->getServiceManager().is();
    } catch (const css::uno::Exception&) {
        return false;
    }
}

void Office::abandon()
{
    const auto end = Clock::now() + std::chrono::seconds(2);
    while (alive()) {
        if (Clock::now() >= end) {
            std::lock_guard lock(mutex_);
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            ending_ = "stopped answering and was killed";
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

Office::Call::Call(Office& office) : office_(office)
{
    std::lock_guard lock(office_.mutex_);
    if (office_.calls_++ == 0) {
        office_.call_since_ = Clock::now();
        office_.wake_.notify_one();
    }
}

Office::Call::~Call()
{
    std::lock_guard lock(office_.mutex_);
    --office_.calls_;
}

void Office::bounds(const Renewal& bounds)
{
    std::lock_guard lock(mutex_);
    bounds_ = bounds;
}

std::string Office::overrun()
{
    std::lock_guard lock(mutex_);
    return overrun_;
}

namespace {

std::string seconds_text(std::chrono::milliseconds bound)
{
    const auto ms = bound.count();
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

} // namespace

// The watchdog: while a call is under way, the office's CPU time and memory
// are read four times a second. Unchanged CPU time for the stall bound finds
// it hung; a call longer than the call bound, or memory above the call's
// memory bound, overran: either way the office is killed. Between calls it
// sleeps until the next one begins.
void Office::watch()
{
    std::unique_lock lock(mutex_);
    long long ticks = -1;
    auto since = Clock::now();
    while (!stopping_) {
        if (calls_ == 0)
            wake_.wait(lock, [&] { return stopping_ || calls_ > 0; });
        else
            wake_.wait_for(lock, std::chrono::milliseconds(250));
        if (stopping_ || calls_ == 0 || pid_ <= 0 || hung_ || !overrun_.empty()) {
            ticks = -1;
            continue;
        }
        const auto now = Clock::now();
        const long long cpu = cpu_ticks(pid_);
        if (const std::size_t resident = memory(); resident > bounds_.call_memory_bound) {
            overrun_ = "it used more than " + std::to_string(bounds_.call_memory_bound >> 20) +
                       " MB of memory during one call";
            kill(pid_, SIGKILL);
        } else if (now - call_since_ >= bounds_.call_bound) {
            overrun_ = "one call took longer than " + seconds_text(bounds_.call_bound);
            kill(pid_, SIGKILL);
        } else if (cpu != ticks) {
            ticks = cpu;
            since = now;
        } else if (now - std::max(since, call_since_) >= bounds_.stall_bound) {
            hung_ = true;
            kill(pid_, SIGKILL);
        }
    }
}

std::size_t Office::memory() const
{
    if (pid_ <= 0)
        return 0;
    std::ifstream statm("/proc/" + std::to_string(pid_) + "/statm");
    std::size_t pages = 0, resident = 0;
    if (!(statm >> pages >> resident))
        return 0;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

void Office::stop()
{
    if (alive() && desktop_.is()) {
        try {
            Call call(*this);
            desktop_->terminate();
        } catch (...) {
            // the bridge goes away with the office
        }
        if (pid_ > 0 && wait_exit(pid_, std::chrono::milliseconds(5000)))
            pid_ = -1;
    }
    kill_and_reap(pid_);
    pid_ = -1;
    try {
        desktop_.clear();
        context_.clear();
    } catch (...) {
    }
}

Office::~Office()
{
    stop();
    OfficeLeavings::clear(profile());
    if (watchdog_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        watchdog_.join();
    }
}

} // namespace word::uno
