/*
 * Carries calls to Word over to the one thread that holds its objects, and gives the instance up
 * when an answer takes too long. launch puts Word's application object in a table used on that
 * thread; keep_node adds further objects, and a node fetches its object through its reach function
 * for each invocation. A wait that runs out leads to stopped_answering, which tries to end the
 * process, records the reason and stops the thread; an orderly end goes through finish. The table
 * and the process knowledge are shared pointers, so a task still stuck in Word can outlive the
 * instance.
 */
#include "docops/word/com/instance.h"

namespace word::com {

namespace {

// How long the thread of an ended instance is waited for: its Word is gone,
// so what it still does (giving references back) takes moments.
constexpr std::chrono::seconds thread_end_wait{10};

std::string duration_text(std::chrono::milliseconds d)
{
    // Whole seconds read as seconds, anything else stays exact: 30000 gives "30 s", 1500 gives
    // "1500 ms".
    if (d.count() % 1000 == 0)
        return std::to_string(d.count() / 1000) + " s";
    return std::to_string(d.count()) + " ms";
}

// Gives back every reference of the instance, on its thread.
void release_all(Table& table)
{
    // The map is emptied before its references are released, so a lookup made meanwhile finds
    // nothing rather than a half-destroyed entry. The application goes last.
    auto objects = std::move(table.objects);
    table.objects.clear();
    objects.clear();
    table.application.reset();
}

// Asks a Word the program gave up on (its process not known) to quit, with
// nothing saved, unless it shows: then its user's own Word has joined it and
// their documents are in it. On its thread; whatever it answers, nothing more
// can be done with it.
void quit_if_hidden(IDispatch* application)
{
    if (!application)
        return;
    const Where nowhere = [] { return std::filesystem::path(); };
    try {
        const Variant visible = invoke(application, "Application", L"Visible", Kind::get, {}, {}, nowhere);
        Variant hidden;
        // An answer that cannot be read as a boolean counts as visible: in doubt Word is left
        // alone.
        if (FAILED(VariantChangeType(hidden.out(), const_cast<VARIANT*>(&visible.raw()), 0, VT_BOOL)) ||
            hidden.raw().boolVal != VARIANT_FALSE)
            return;
        const Named save{L"SaveChanges", Variant::number(0)};
        invoke(application, "Application", L"Quit", Kind::call, {}, {&save, 1}, nowhere);
    } catch (const word::Error&) {
    }
}

} // namespace

WordProcess Known::process()
{
    // A copy leaves the lock, so end, quitted and leave run their callbacks without holding it and
    // a slow one does not block identified.
    std::lock_guard<std::mutex> guard(lock_);
    return process_;
}

void Known::identified(WordProcess process)
{
    std::lock_guard<std::mutex> guard(lock_);
    // A process without an end callback is passed over and does not use up the single slot, so a
    // later, complete one can still fill it.
    if (identified_ || !process.end)
        return;
    process_ = std::move(process);
    identified_ = true;
}

Ending Known::end()
{
    const WordProcess p = process();
    // With no process identified there is nothing to end, which counts as not_ended.
    return p.end ? p.end() : Ending::not_ended;
}

void Known::quitted()
{
    const WordProcess p = process();
    if (p.quitted)
        p.quitted();
}

void Known::leave()
{
    const WordProcess p = process();
    if (p.leave)
        p.leave();
}

bool wait_painting(HANDLE answered, std::chrono::milliseconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        // Worked out anew on each round, so repeated paint messages cannot stretch the bound.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // This must come before the cast to DWORD below, where a negative remainder would turn
        // into a huge wait. The zero wait still accepts an answer that arrived right at the
        // deadline.
        if (left.count() <= 0)
            return WaitForSingleObject(answered, 0) == WAIT_OBJECT_0;
        const DWORD woke = MsgWaitForMultipleObjects(1, &answered, FALSE, static_cast<DWORD>(left.count()), QS_PAINT);
        if (woke == WAIT_OBJECT_0)
            return true;
        if (woke == WAIT_OBJECT_0 + 1) {
            MSG message;
            while (PeekMessageW(&message, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE))
                DispatchMessageW(&message);
        } else if (woke == WAIT_TIMEOUT) {
            return WaitForSingleObject(answered, 0) == WAIT_OBJECT_0;
        } else {
            // The message wait itself failed: the rest of the bound is spent in a plain wait,
            // without painting.
            return WaitForSingleObject(answered, static_cast<DWORD>(left.count())) == WAIT_OBJECT_0;
        }
    }
}

Held::~Held()
{
    // With the instance gone its thread has given everything back, or will.
    if (auto instance = instance_.lock())
        instance->forget(id_);
}

Dispatch Held::get() const
{
    const auto it = table_->objects.find(id_);
    return it == table_->objects.end() ? Dispatch() : it->second;
}

Instance::Instance(std::chrono::milliseconds bound) : bound_(bound) {}

std::shared_ptr<Instance> Instance::make(std::chrono::milliseconds bound)
{
    // The constructor is private, so make_shared cannot be used. Shared ownership is required,
    // because keep calls shared_from_this.
    return std::shared_ptr<Instance>(new Instance(bound));
}

void Instance::launch(const Launcher& launcher)
{
    const Where nowhere = [] { return std::filesystem::path(); };
    // The task captures the shared table and process knowledge instead of the instance, since a
    // slow start may return after the instance is gone.
    run("Word.Application", nowhere, [table = table_, known = known_, launcher] {
        // The launcher can report the process while Word is still starting, so stopped_answering
        // has something to end if the start hangs. The report after it only matters when this one
        // did not count.
        Launched s = launcher([known](WordProcess process) { known->identified(std::move(process)); });
        Dispatch application = Dispatch::adopt(s.application);
        known->identified(std::move(s.process));
        if (known->abandoned) {
            // The start came back after the instance gave up on it: that
            // Word is not used, and must not be left running.
            if (known->end() != Ending::ended)
                quit_if_hidden(application.get());
            known->left_running = false;
            return;
        }
        if (!application)
            throw word::Error({}, "Word gave no application object");
        table->application = std::move(application);
    });
}

Instance::~Instance()
{
    ended_ = true;
    stop_thread(thread_end_wait);
}

Kept Instance::keep(Dispatch object)
{
    // Numbers start at 1 and are not reused, so a late forget cannot hit a newer object.
    const std::uint64_t id = ++table_->next;
    table_->objects.emplace(id, std::move(object));
    return std::make_shared<const Held>(table_, shared_from_this(), id);
}

void Instance::forget(std::uint64_t id)
{
    if (apartment_.here()) {
        // Declared outside the lookup so that the reference is released on leaving the block,
        // after the map entry has been erased.
        Dispatch released;
        if (auto it = table_->objects.find(id); it != table_->objects.end()) {
            released = std::move(it->second);
            table_->objects.erase(it);
        }
        return;
    }
    // Another thread only queues the removal. The task holds the table itself, as the instance may
    // be destroyed before it runs.
    apartment_.post([table = table_, id] {
        Dispatch released;
        if (auto it = table->objects.find(id); it != table->objects.end()) {
            released = std::move(it->second);
            table->objects.erase(it);
        }
    });
}

void Instance::refuse(std::string_view what, const Where& where) const
{
    throw word::Error(where(), std::string(what) + ": " + ended_reason_);
}

void Instance::stopped_answering()
{
    ended_ = true;
    // Set before the attempt to end Word, so that a start which returns late sees it and does not
    // put its Word into use.
    known_->abandoned = true;
    const Ending ending = known_->end();
    // Only not_ended asks for a later quit; a Word left to its user must not get one from
    // stop_thread.
    if (ending == Ending::not_ended)
        known_->left_running = true;
    ended_reason_ = "Word stopped answering (no answer within " + duration_text(bound_) +
                    "; a dialog may be waiting in the hidden Word); " +
                    (ending == Ending::ended          ? "that Word was ended"
                     : ending == Ending::left_to_user ? "that Word was left running: its user works in it"
                                                      : "that Word could not be ended and was left running");
    // A thread stuck in a call to a Word that was not ended is not waited for.
    stop_thread(ending == Ending::ended ? thread_end_wait : std::chrono::milliseconds(0));
}

void Instance::stop_thread(std::chrono::milliseconds wait)
{
    // finish, stopped_answering and the destructor may each come here; only the first call stops
    // the thread.
    if (stopped_)
        return;
    stopped_ = true;
    // Runs once the thread is done with what it was doing: a Word that could
    // not be ended, and answers at last, is asked to quit.
    apartment_.stop(
        [table = table_, known = known_] {
            // Quitting needs the application object, so it has to come before release_all.
            if (known->left_running) {
                quit_if_hidden(table->application.get());
                known->left_running = false;
            }
            release_all(*table);
        },
        wait);
}

void Instance::finish(std::function<bool()> last)
{
    bool quitting = false;
    if (!ended_) {
        bool stays = false;
        try {
            const Where nowhere = [] { return std::filesystem::path(); };
            // If the bound expires in here, stopped_answering has already set the reason, which
            // the check of ended_ below then preserves. If `last` throws, both flags stay false
            // and neither leave nor quitted is called.
            stays = run("Application", nowhere, [last = std::move(last)] { return last(); });
            quitting = !stays;
        } catch (const word::Error&) {
            // Word did not answer (and was ended) or refused: nothing more to do.
        }
        if (stays)
            known_->leave();
        if (!ended_) {
            ended_ = true;
            ended_reason_ = "the program has let its Word go";
        }
    }
    // Word exits once it has no client left: our references go first.
    stop_thread(thread_end_wait);
    if (quitting)
        known_->quitted();
}

Node Node::child(const wchar_t* member) const
{
    // The new node holds a copy of its parent and reads the member again at each use. `member` is
    // kept as a bare pointer, so it must outlive the node, as a string literal does.
    return Node(
        instance_, name_ + "." + narrow(member), [parent = *this, member] { return parent.object(member); }, where_);
}

Node Node::reporting(Where where) const { return Node(instance_, name_, reach_, std::move(where)); }

Node Node::named(std::string name) const { return Node(instance_, std::move(name), reach_, where_); }

void Node::put(const wchar_t* member, Variant value) const { invoke_(member, Kind::put, {&value, 1}, {}); }

Variant Node::get(const wchar_t* member) const { return invoke_(member, Kind::get, {}, {}); }

Variant Node::call(const wchar_t* member, std::initializer_list<Variant> positional,
                   std::initializer_list<Named> named) const
{
    return invoke_(member, Kind::call, {positional.begin(), positional.size()}, {named.begin(), named.size()});
}

Dispatch Node::object(const wchar_t* member) const { return as_object(get(member), member); }

Dispatch Node::item(long index) const { return as_object(call(L"Item", {Variant::number(index)}), L"Item"); }

// The conversion also accepts other types Word may answer with: a text "12" becomes 12.
long Node::number(const wchar_t* member) const { return convert(get(member), VT_I4, member).raw().lVal; }

bool Node::flag(const wchar_t* member) const { return convert(get(member), VT_BOOL, member).raw().boolVal != 0; }

std::optional<bool> Node::setting(const wchar_t* member) const
{
    const long value = number(member);
    if (value == word::wdUndefined)
        return std::nullopt;
    // Any value other than 0 and wdUndefined counts as on, not just -1.
    return value != 0;
}

std::string Node::text(const wchar_t* member) const
{
    const Variant v = convert(get(member), VT_BSTR, member);
    // The length comes from the BSTR itself, so embedded null characters are kept and a null BSTR
    // gives an empty text.
    return narrow(std::wstring_view(v.raw().bstrVal, SysStringLen(v.raw().bstrVal)));
}

Dispatch Node::as_object(const Variant& value, const wchar_t* member) const
{
    const VARIANT& v = value.raw();
    // An object-typed answer can still hold a null pointer; it is refused here like any other
    // type, so callers need no check of their own.
    if (v.vt == VT_DISPATCH && v.pdispVal)
        return Dispatch::share(v.pdispVal);
    throw word::Error(where_(), name_ + "." + narrow(member) + ": Word gave no object");
}

Variant Node::convert(const Variant& value, VARTYPE type, const wchar_t* member) const
{
    Variant converted;
    const HRESULT hr = VariantChangeType(converted.out(), const_cast<VARIANT*>(&value.raw()), 0, type);
    if (FAILED(hr))
        throw word::Error(where_(), name_ + "." + narrow(member) + ": unexpected answer: " + hresult_message(hr));
    return converted;
}

Variant Node::invoke_(const wchar_t* member, Kind kind, std::span<const Variant> positional,
                      std::span<const Named> named) const
{
    // The local holds the object for the length of the call, even if Word replaces it meanwhile.
    const Dispatch target = reach_();
    return invoke(target.get(), name_, member, kind, positional, named, where_);
}

Node keep_node(const Node& from, std::string name, Dispatch object, std::function<void()> usable)
{
    // The table entry lives as long as some copy of the node's reach function does; when the last
    // goes, Held has it removed.
    Kept kept = from.instance()->keep(std::move(object));
    return Node(
        from.instance(), std::move(name),
        [kept, usable = std::move(usable)] {
            // Checked before the lookup, so an unusable object gives the error thrown by `usable`
            // instead of an empty one.
            if (usable)
                usable();
            return kept->get();
        },
        from.where());
}

} // namespace word::com
