// One Word process of ours and the thread that talks to it. Every call to it
// runs on that thread within a bound, the start of Word included; a call Word
// does not answer in time ends the instance: its process is ended (by its
// process id) and every later call through it throws word::Error. Internal to
// the COM backend.
#pragma once

#include "docops/word/com/apartment.h"
#include "docops/word/com/application.h"
#include "docops/word/com/dispatch.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>

namespace word::com {

// The Word objects an instance keeps for handles, by number; used on the
// instance's thread only.
struct Table {
    Dispatch application;
    std::unordered_map<std::uint64_t, Dispatch> objects;
    std::uint64_t next = 0;
};

class Instance;

// What an instance knows of its Word's process: shared with the thread that
// starts Word, which may still run after the instance has given up on it.
// Used from any thread.
class Known {
public:
    // The process, as the launcher identified it; only the first counts.
    void identified(WordProcess process);
    Ending end();
    void quitted();
    void leave();

    // The instance gave up on its Word (it did not answer in time).
    std::atomic<bool> abandoned = false;
    // That Word could not be ended: it may run on, and is asked to quit
    // once the call it is stuck in returns.
    std::atomic<bool> left_running = false;

private:
    WordProcess process();

    std::mutex lock_;
    WordProcess process_;
    bool identified_ = false;
};

// One kept object. Whichever thread lets it go, its reference is given back
// on the instance's thread.
class Held {
public:
    Held(std::shared_ptr<Table> table, std::shared_ptr<Instance> instance, std::uint64_t id)
        : table_(std::move(table)), instance_(std::move(instance)), id_(id)
    {
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held();
    // On the instance's thread: the object, or none once the instance let
    // everything go.
    Dispatch get() const;

private:
    std::shared_ptr<Table> table_;
    std::weak_ptr<Instance> instance_;
    std::uint64_t id_;
};
using Kept = std::shared_ptr<const Held>;

class Instance : public std::enable_shared_from_this<Instance> {
public:
    // The thread, without Word yet.
    static std::shared_ptr<Instance> make(std::chrono::milliseconds bound);
    // Starts Word on the thread, within the bound, as one call. Throws
    // word::Error (empty path) when Word cannot be started, or does not start
    // in time: then the instance has ended, and its Word too where its
    // process was known by then (see left_running).
    void launch(const Launcher& launcher);
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
    ~Instance();

    // Runs `work` on the instance's thread (at once if already there) and
    // waits for it at most the bound. A word::Error it throws passes on. When
    // the bound expires, the instance ends (its Word is ended) and the call
    // throws word::Error "<what>: Word stopped answering ...". Once ended,
    // every call throws word::Error without reaching Word.
    template <class Work>
    auto run(std::string_view what, const Where& where, Work work) -> decltype(work());

    // Whether calls still reach this instance's Word.
    bool serving() const { return !ended_; }
    // Whether the instance ended with a Word that could not be ended and has
    // not answered since: it may still hold a dialog.
    bool left_running() const { return known_->left_running; }

    // Ends the instance as the program ends: `last` runs on the thread
    // (within the bound) and answers whether Word stays running for its user
    // (else it has asked Word to quit); then everything kept is given back,
    // the thread ends, and a Word that was asked to quit is waited for until
    // it has exited (within the exit bound its launcher was given; ended after
    // that). A bound that expires ends the Word process as a call's would.
    void finish(std::function<bool()> last);

    // On the instance's thread only.
    Dispatch application() const { return table_->application; }
    Kept keep(Dispatch object);

    std::chrono::milliseconds bound() const { return bound_; }

private:
    explicit Instance(std::chrono::milliseconds bound);
    friend class Held;
    void forget(std::uint64_t id);
    void stopped_answering();
    void stop_thread(std::chrono::milliseconds wait);
    [[noreturn]] void refuse(std::string_view what, const Where& where) const;

    std::chrono::milliseconds bound_;
    Apartment apartment_;
    std::shared_ptr<Table> table_ = std::make_shared<Table>();
    std::shared_ptr<Known> known_ = std::make_shared<Known>();
    std::atomic<bool> ended_ = false;
    bool stopped_ = false;
    std::string ended_reason_;
};

// One call handed to the instance's thread: the work, then its result. The
// work (and what it captured) is gone before the caller is told the call is
// done, so that the caller's references are the last ones.
template <class Work, class Result>
struct Job {
    using Stored = std::conditional_t<std::is_void_v<Result>, bool, Result>;
    explicit Job(Work w) : work(std::move(w)) {}
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;
    ~Job()
    {
        if (answered)
            CloseHandle(answered);
    }

    void operator()()
    {
        try {
            if constexpr (std::is_void_v<Result>)
                (*work)();
            else
                value.emplace((*work)());
        } catch (...) {
            error = std::current_exception();
        }
        work.reset();
        SetEvent(answered);
    }

    std::optional<Work> work;
    std::optional<Stored> value;
    std::exception_ptr error;
    HANDLE answered = CreateEventW(nullptr, TRUE, FALSE, nullptr); // set once done
};

// Waits for `answered` at most `bound`, keeping the caller's windows painted
// meanwhile (as COM's own wait for a call does); nothing else is dispatched,
// so no input reaches them. Returns whether it was set in time.
bool wait_painting(HANDLE answered, std::chrono::milliseconds bound);

template <class Work>
auto Instance::run(std::string_view what, const Where& where, Work work) -> decltype(work())
{
    using Result = decltype(work());
    if (apartment_.here())
        return work();
    if (ended_)
        refuse(what, where);
    auto job = std::make_shared<Job<Work, Result>>(std::move(work));
    if (!job->answered)
        throw failure(where(), what, HRESULT_FROM_WIN32(GetLastError()));
    if (!apartment_.post([job] { (*job)(); }))
        refuse(what, where);
    if (!wait_painting(job->answered, bound_)) {
        stopped_answering();
        throw word::Error(where(), std::string(what) + ": " + ended_reason_);
    }
    if (job->error)
        std::rethrow_exception(job->error);
    if constexpr (!std::is_void_v<Result>)
        return std::move(*job->value);
}

// A Word object as a way to reach it: `reach` yields it anew for every call
// (on the instance's thread), so that an object Word replaces behind our back
// (a document's collections, its window's Selection) is never used stale.
// `where` names the document for errors.
class Node {
public:
    using Reach = std::function<Dispatch()>;

    Node(std::shared_ptr<Instance> instance, std::string name, Reach reach, Where where)
        : instance_(std::move(instance)), name_(std::move(name)), reach_(std::move(reach)), where_(std::move(where))
    {
    }

    // The object that `member` of this one gives.
    Node child(const wchar_t* member) const;
    Node reporting(Where where) const;
    // The same object, under another name for messages.
    Node named(std::string name) const;

    const Where& where() const { return where_; }
    const std::string& name() const { return name_; }
    const std::shared_ptr<Instance>& instance() const { return instance_; }

    // Runs `work` on the instance's thread, within its bound; `member` names
    // the call in errors ("Selection.Font" + "Name").
    template <class Work>
    auto run(const wchar_t* member, Work work) const -> decltype(work())
    {
        return instance_->run(name_ + "." + narrow(member), where_, std::move(work));
    }

    // Puts `member` from the caller's thread: one call of its own (run).
    void run_put(const wchar_t* member, Variant value) const
    {
        run(member, [node = *this, member, value = std::move(value)] { node.put(member, value); });
    }

    // The calls themselves: on the instance's thread only (inside run).
    void put(const wchar_t* member, Variant value) const;
    Variant get(const wchar_t* member) const;
    Variant call(const wchar_t* member, std::initializer_list<Variant> positional = {},
                 std::initializer_list<Named> named = {}) const;
    Dispatch object(const wchar_t* member) const;
    // Item(index) of a collection.
    Dispatch item(long index) const;
    long number(const wchar_t* member) const;
    bool flag(const wchar_t* member) const;
    // A setting Word documents as a Long that is True (-1), False (0) or
    // wdUndefined (9999999, where the sections it covers differ): none for
    // the last.
    std::optional<bool> setting(const wchar_t* member) const;
    std::string text(const wchar_t* member) const;
    Dispatch target() const { return reach_(); }

    Dispatch as_object(const Variant& value, const wchar_t* member) const;
    Variant convert(const Variant& value, VARTYPE type, const wchar_t* member) const;

private:
    Variant invoke_(const wchar_t* member, Kind kind, std::span<const Variant> positional,
                    std::span<const Named> named) const;

    std::shared_ptr<Instance> instance_;
    std::string name_;
    Reach reach_;
    Where where_;
};

// A node over an object kept as Word gave it, usable while `usable` allows
// (it throws word::Error when not). On the instance's thread.
Node keep_node(const Node& from, std::string name, Dispatch object, std::function<void()> usable);

} // namespace word::com
