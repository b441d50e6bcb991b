// The fake Word's own members: what a test tells it (documents' layouts,
// refusals, hangs, a user's document) and what it finds in it afterwards.
#include "fake_word_objects.h"

#include <algorithm>

namespace fake {

// Keeps what a test arranges and gives back what it asks for afterwards, all in one Impl. Most
// arranging members only store an entry: refusals and failures in one list, hangs and the user's
// openings in another, layouts by FullName. They must therefore come before the call or the Open
// they concern. end and answer_dialog act at once, by setting the event that wakes a hanging call.
Word::Word() : impl_(std::make_unique<Impl>())
{
    impl_->application = impl_->make("Application", "Application", nullptr);
}

Word::~Word()
{
    if (impl_->ended_event)
        CloseHandle(impl_->ended_event);
    if (impl_->answered_event)
        CloseHandle(impl_->answered_event);
}

// Handed out without AddRef, so a caller that keeps it must take its own reference, and give it
// back before unbalanced() is asked.
IDispatch* Word::application() { return impl_->application; }

void Word::refuse(std::string object_member, int nth, std::string message, bool deferred)
{
    // Kept with S_OK and the message; fail() puts its HRESULT in the same list with an empty
    // message.
    impl_->refusals.push_back({std::move(object_member), nth, std::move(message), deferred, S_OK});
}

void Word::fail(std::string object_member, int nth, HRESULT hr)
{
    impl_->refusals.push_back({std::move(object_member), nth, {}, false, hr});
}

void Word::layout(std::string full_name, int sections, bool odd_and_even)
{
    auto& layout = impl_->layouts[std::move(full_name)];
    layout.sections = sections;
    layout.odd_and_even = odd_and_even;
    // At least one entry, even for 0 sections, and a negative number never reaches the cast to
    // size_t.
    layout.stories.resize(static_cast<size_t>(std::max(sections, 1)));
}

void Word::stories(std::string full_name, std::vector<SectionStories> sections)
{
    auto& layout = impl_->layouts[std::move(full_name)];
    // Counted before the move, which leaves the vector empty.
    layout.sections = static_cast<int>(sections.size());
    layout.stories = std::move(sections);
}

void Word::with_fields(std::string full_name) { impl_->layouts[std::move(full_name)].fields = true; }

void Word::opens_read_only(std::string full_name) { impl_->layouts[std::move(full_name)].read_only = true; }

void Word::hang(std::string object_member, int nth) { impl_->triggers.push_back({std::move(object_member), nth, {}}); }

void Word::end()
{
    // The flag is set before the event, so a call woken by it already finds the fake ended.
    impl_->ended = true;
    SetEvent(impl_->ended_event);
}

bool Word::ended() const { return impl_->ended; }

void Word::answer_dialog() { SetEvent(impl_->answered_event); }

void Word::user_opens(std::string object_member, int nth, std::string full_name)
{
    impl_->triggers.push_back({std::move(object_member), nth, std::move(full_name)});
}

int Word::quits() const { return impl_->quits; }

HWND Word::Impl::word_window(const std::string& title, bool shown)
{
    // The class can be registered once per process, so the result is kept. A failed registration
    // gives 0, and then no window is made.
    static const ATOM registered = [] {
        WNDCLASSW kind{};
        kind.lpfnWndProc = DefWindowProcW;
        kind.hInstance = GetModuleHandleW(nullptr);
        kind.lpszClassName = L"OpusApp";
        return RegisterClassW(&kind);
    }();
    if (!registered)
        return nullptr;
    const HWND window = CreateWindowExW(0, L"OpusApp", wide(title).c_str(), WS_OVERLAPPEDWINDOW, 100, 100, 400, 300,
                                        nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (window && shown)
        ShowWindow(window, SW_SHOWNOACTIVATE);
    return window;
}

void Word::show_windows()
{
    impl_->windows_shown = true;
    if (!impl_->main_window)
        impl_->main_window = Impl::word_window("Microsoft Word", false);
}

void Word::on_call(std::function<void(const Call&)> observer) { impl_->observer = std::move(observer); }

const Document* Word::document(const std::string& full_name) const
{
    // Newest first: a document closed and opened again has two records under one name, and the
    // later one is wanted.
    for (auto it = impl_->documents.rbegin(); it != impl_->documents.rend(); ++it)
        if ((*it)->full_name == full_name)
            return it->get();
    return nullptr;
}

std::string Word::application_property(const std::string& name) const
{
    const auto it = impl_->application_properties.find(name);
    return it == impl_->application_properties.end() ? std::string() : it->second;
}

std::vector<std::string> Word::unbalanced() const
{
    std::vector<std::string> out;
    for (const auto& o : impl_->objects) {
        if (o->references() != 0)
            out.push_back(o->path() + ": " + std::to_string(o->references()) + " reference(s) left");
        // Counted apart from the references, so one release too many shows even when the count
        // itself is 0.
        if (o->over_released() != 0)
            out.push_back(o->path() + ": released " + std::to_string(o->over_released()) + " time(s) too many");
    }
    return out;
}

long Word::references() const
{
    long total = 0;
    for (const auto& o : impl_->objects)
        total += o->references();
    return total;
}

} // namespace fake
