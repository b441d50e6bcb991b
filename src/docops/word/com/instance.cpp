#include "docops/word/com/instance.h"

namespace word::com {

namespace {

// How long the thread of an ended instance is waited for: its Word is gone,
// so what it still does (giving references back) takes moments.
constexpr std::chrono::seconds thread_end_wait{10};

std::string duration_text(std::chrono::milliseconds d)
{
    if (d.count() % 1000 == 0)
        return std::to_string(d.count() / 1000) + " s";
    return std::to_string(d.count()) + " ms";
}

// Gives back every reference of the instance, on its thread.
void release_all(Table& table)
{
    auto objects = std::move(table.objects);
    table.objects.clear();
    objects.clear();
    table.application.reset();
}

} // namespace

bool wait_painting(HANDLE answered, std::chrono::milliseconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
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

std::shared_ptr<Instance> Instance::start(const Launcher& launch, std::chrono::milliseconds bound)
{
    std::shared_ptr<Instance> instance(new Instance(bound));
    const Where nowhere = [] { return std::filesystem::path(); };
    instance->started_ = instance->run("Word.Application", nowhere, [table = instance->table_, launch] {
        Launched s = launch();
        table->application = Dispatch::adopt(s.application);
        s.application = nullptr;
        if (!table->application)
            throw word::Error({}, "Word gave no application object");
        return s;
    });
    return instance;
}

Instance::~Instance()
{
    ended_ = true;
    stop_thread();
}

Kept Instance::keep(Dispatch object)
{
    const std::uint64_t id = ++table_->next;
    table_->objects.emplace(id, std::move(object));
    return std::make_shared<const Held>(table_, shared_from_this(), id);
}

void Instance::forget(std::uint64_t id)
{
    if (apartment_.here()) {
        Dispatch released;
        if (auto it = table_->objects.find(id); it != table_->objects.end()) {
            released = std::move(it->second);
            table_->objects.erase(it);
        }
        return;
    }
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
    const bool ended_process = started_.end && started_.end();
    ended_reason_ = "Word stopped answering (no answer within " + duration_text(bound_) +
                    "; a dialog may be waiting in the hidden Word); " +
                    (ended_process ? "that Word was ended" : "that Word could not be ended and was left running");
    stop_thread();
}

void Instance::stop_thread()
{
    if (stopped_)
        return;
    stopped_ = true;
    apartment_.stop([table = table_] { release_all(*table); }, thread_end_wait);
}

void Instance::finish(std::function<bool()> last)
{
    if (!ended_) {
        bool stays = false;
        try {
            const Where nowhere = [] { return std::filesystem::path(); };
            stays = run("Application", nowhere, [last = std::move(last)] { return last(); });
        } catch (const word::Error&) {
            // Word did not answer (and was ended) or refused: nothing more to do.
        }
        if (stays && started_.leave)
            started_.leave();
        if (!ended_) {
            ended_ = true;
            ended_reason_ = "the program has let its Word go";
        }
    }
    stop_thread();
}

Node Node::child(const wchar_t* member) const
{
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

long Node::number(const wchar_t* member) const { return convert(get(member), VT_I4, member).raw().lVal; }

bool Node::flag(const wchar_t* member) const { return convert(get(member), VT_BOOL, member).raw().boolVal != 0; }

std::optional<bool> Node::setting(const wchar_t* member) const
{
    constexpr long wdUndefined = 9999999;
    const long value = number(member);
    if (value == wdUndefined)
        return std::nullopt;
    return value != 0;
}

std::string Node::text(const wchar_t* member) const
{
    const Variant v = convert(get(member), VT_BSTR, member);
    return narrow(std::wstring_view(v.raw().bstrVal, SysStringLen(v.raw().bstrVal)));
}

Dispatch Node::as_object(const Variant& value, const wchar_t* member) const
{
    const VARIANT& v = value.raw();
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
    const Dispatch target = reach_();
    return invoke(target.get(), name_, member, kind, positional, named, where_);
}

Node keep_node(const Node& from, std::string name, Dispatch object, std::function<void()> usable)
{
    Kept kept = from.instance()->keep(std::move(object));
    return Node(
        from.instance(), std::move(name),
        [kept, usable = std::move(usable)] {
            if (usable)
                usable();
            return kept->get();
        },
        from.where());
}

} // namespace word::com
