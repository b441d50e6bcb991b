// What the files of the fake Word (fake_word.h) share: the members of Word's
// object model it answers, its automation objects, the answers they give, the
// world they live in (Word::Impl) and the call being answered (Request), whose
// behaviour for each of the fake's object types stands in the file of its
// subject. Private to the fake: its callers include fake_word.h.
#pragma once

#include "fake_word.h"
#include "support/windows_text.h"

#include <atomic>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fake {

using testsupport::utf8;
using testsupport::wide;

// The text of a BSTR (empty for none).
std::string bstr_text(BSTR b);
// A VARIANT as "TYPE value", independent of any locale.
std::string show(const VARIANT& v);

enum class Shape { read, read_write, method };

struct Member {
    const wchar_t* name;
    Shape shape;
    std::vector<const wchar_t*> parameters; // a method's, in Word's order
};

// The members of Word's object model that the fake answers, by object type,
// with the parameter lists of Word's methods. DISPIDs: a member's index + 1;
// a parameter's DISPID is its position, as in a type library.
const std::map<std::string, std::vector<Member>>& members();
// Names are matched as IDispatch does: ignoring case.
bool same_name(const wchar_t* a, const wchar_t* b);

// Word's errors: HRESULT 0x800A0000 + Word's error number.
constexpr HRESULT word_error(int number) { return static_cast<HRESULT>(0x800A0000u | static_cast<unsigned>(number)); }
constexpr int no_document_open = 4248;
constexpr int no_such_member = 5941;
constexpr int clipboard_empty = 4605;
constexpr int object_deleted = 5825;
constexpr int would_prompt = 4198;
constexpr int cancelled = 4199; // the dialog behind a call answered Cancel (the fake's own number)

struct Refusal {
    std::string object_member;
    int remaining; // calls of it still to let through, plus one
    std::string message;
    bool deferred;
    HRESULT bare; // non-zero: fail with this HRESULT and no EXCEPINFO
};

// A call that never answers, and a user who opens a document of theirs.
struct Trigger {
    std::string object_member;
    int remaining;
    std::string full_name; // the user's document; empty for a hang
};

// One automation object of the fake.
class Object final : public IDispatch {
public:
    Object(Word::Impl& world, std::string type, std::string path, Document* document)
        : world_(world), type_(std::move(type)), path_(std::move(path)), document_(document)
    {
    }

    // Where in its document the object is (a section, a header or footer, a
    // story's range): section index, 0 headers or 1 footers, position 0 .. 2.
    struct Place {
        int section = -1;
        int kind = -1;
        int position = -1;
    } place;

    const std::string& type() const { return type_; }
    const std::string& path() const { return path_; }
    Document* document() const { return document_; }
    long references() const { return references_; }
    long over_released() const { return over_released_; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch)) {
            *out = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Counted, never deleted: the world owns every object, so that a count
    // gone wrong shows instead of crashing.
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references_); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        if (references_ == 0) {
            ++over_released_;
            return 0;
        }
        return static_cast<ULONG>(--references_);
    }

    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override
    {
        if (count)
            *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override
    {
        if (info)
            *info = nullptr;
        return E_NOTIMPL;
    }

    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO* info, UINT* wrong_argument) override;

private:
    Word::Impl& world_;
    std::string type_;
    std::string path_;
    Document* document_;
    long references_ = 0;
    long over_released_ = 0;
};

// What a call was given, by parameter position (named ones put in place).
struct Arguments {
    std::vector<const VARIANT*> by_position;
    const VARIANT* at(size_t i) const { return i < by_position.size() ? by_position[i] : nullptr; }
};

// An answer: a value, or a refusal with Word's error number and message.
struct Answer {
    VARIANT value{};
    int error = 0;
    std::string message;
    bool hang = false; // a dialog opened: no answer until the process ends

    static Answer none() { return {}; }
    static Answer refused(int number, std::string text)
    {
        Answer a;
        a.error = number;
        a.message = std::move(text);
        return a;
    }
};

// Answers that hold a value; `give` hands out a reference to the object.
Answer give(Object* object);
Answer flag(bool on);
Answer number(long n);
Answer text(const std::string& s);
// An argument as a number (`fallback` when missing or not one), or as a text.
long as_number(const VARIANT* v, long fallback);
std::optional<std::string> as_text(const VARIANT* v);
// The file name of a FullName.
std::string file_name(const std::string& full_name);

struct Word::Impl {
    std::vector<std::unique_ptr<Object>> objects;
    std::vector<std::unique_ptr<Document>> documents;
    std::vector<std::pair<Document*, Object*>> windows; // open documents, the active one last
    struct Layout {
        int sections = 1;
        bool odd_and_even = false;
        std::vector<SectionStories> stories;
        bool fields = false;
        bool read_only = false;
    };
    std::map<std::string, Layout> layouts;
    std::vector<Trigger> triggers;
    std::atomic<bool> ended{false};
    HANDLE ended_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE answered_event = CreateEventW(nullptr, FALSE, FALSE, nullptr); // one hanging call answered
    int quits = 0;
    std::map<std::string, std::string> application_properties;
    std::vector<Call> calls;
    std::vector<Refusal> refusals;
    std::string clipboard;
    Object* application = nullptr;
    std::function<void(const Call&)> observer;
    bool windows_shown = false; // show_windows()
    HWND main_window = nullptr;
    std::string caption = "Microsoft Word";

    // A call as it reaches the fake: recorded, and shown to the observer.
    void record(const Call& call)
    {
        calls.push_back(call);
        if (observer)
            observer(call);
    }
    // The window of Word's class with that title, on screen or hidden.
    static HWND word_window(const std::string& title, bool shown);

    Object* make(std::string type, std::string path, Document* document)
    {
        objects.push_back(std::make_unique<Object>(*this, std::move(type), std::move(path), document));
        return objects.back().get();
    }

    Document* active() { return windows.empty() ? nullptr : windows.back().first; }

    // A document's layout and file content, as on disk.
    void load(Document& d);
    // Its changes written to its file.
    static void write(Document& d);
    // Word opens a file, through the automation interface or for its user
    // (`users`): a new Document, now the active one.
    Object* open(const std::string& full_name, bool users);
    // A header's or footer's LinkToPrevious; the place of the story it shows
    // (the section before's while linked), and that story.
    static bool& linked(Document& d, Object::Place at);
    static Object::Place shown(Document& d, Object::Place at);
    static std::string& story(Document& d, Object::Place at);
    // The fake's object that a VARIANT holds, if it is one.
    Object* own(const VARIANT* v);
};

// One call being answered, and the behaviour of each object type that
// answers it: Application and Documents (fake_word_application.cpp);
// Document, Window, PageSetup, Paragraphs and Paragraph
// (fake_word_document.cpp); sections, headers and footers, ranges and their
// formatting (fake_word_ranges.cpp); Selection, Find and Replacement
// (fake_word_find.cpp).
struct Request {
    Request(Word::Impl& world, Object& self, std::wstring member, Kind kind, const Arguments& args);

    // Word's answer, or its refusal.
    Answer answer();

    Word::Impl& world;
    Object& self;
    const std::string& type;
    Document* doc;
    const Object::Place place;
    const std::wstring m; // the member, as the table names it
    const Kind kind;
    const Arguments& args;
    const std::string what; // "Document[a.docx].PageSetup.Orientation"

    bool is(const wchar_t* member) const { return same_name(m.c_str(), member); }
    const VARIANT* value() const { return args.at(0); }
    // An object of `child_type` reached from this one as `name`.
    Answer child(const std::string& child_type, const std::string& name, Document* d, Object::Place at = {}) const;
    // When the member is one of `leads` (a member, the type of the object it
    // leads to), the object of its document that it leads to, named after it.
    std::optional<Answer> lead(std::initializer_list<std::pair<const wchar_t*, const char*>> leads) const;
    // `d` changed by this call: no longer Saved, the call recorded in its content.
    void changed(Document* d) const;
    static Answer no_member();

    Answer application();
    Answer documents();
    Answer document();
    Answer window();
    Answer page_setup();
    Answer paragraphs();
    Answer paragraph();
    Answer collection(); // Sections and HeadersFooters
    Answer section();
    Answer header_footer();
    Answer range();
    Answer formatting(); // Font and ParagraphFormat
    Answer selection();
    Answer find();
    Answer replacement();
};

} // namespace fake
