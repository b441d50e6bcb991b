#include "fake_word.h"

#include <algorithm>
#include <charconv>
#include <cwctype>
#include <map>
#include <optional>

namespace fake {

namespace {

std::string utf8(const wchar_t* text, size_t length)
{
    if (length == 0)
        return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring wide(const std::string& text)
{
    if (text.empty())
        return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string bstr_text(BSTR b) { return b ? utf8(b, SysStringLen(b)) : std::string(); }

template <class Number>
std::string number_text(Number value)
{
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc() ? std::string(buffer, end) : std::string("?");
}

// A VARIANT as "TYPE value", independent of any locale.
std::string show(const VARIANT& v)
{
    switch (v.vt) {
    case VT_EMPTY: return "EMPTY";
    case VT_BSTR: return "BSTR \"" + bstr_text(v.bstrVal) + "\"";
    case VT_BOOL:
        if (v.boolVal == VARIANT_TRUE)
            return "BOOL true";
        if (v.boolVal == VARIANT_FALSE)
            return "BOOL false";
        return "BOOL " + number_text(static_cast<int>(v.boolVal)) + " (neither VARIANT_TRUE nor VARIANT_FALSE)";
    case VT_I2: return "I2 " + number_text(v.iVal);
    case VT_I4: return "I4 " + number_text(static_cast<long>(v.lVal));
    case VT_R4: return "R4 " + number_text(v.fltVal);
    case VT_R8: return "R8 " + number_text(v.dblVal);
    case VT_DISPATCH: return "DISPATCH";
    case VT_ERROR: return v.scode == DISP_E_PARAMNOTFOUND ? "MISSING" : "ERROR";
    default: return "VT " + number_text(static_cast<int>(v.vt));
    }
}

enum class Shape { read, read_write, method };

struct Member {
    const wchar_t* name;
    Shape shape;
    std::vector<const wchar_t*> parameters; // a method's, in Word's order
};

// The members of Word's object model that the fake answers, with the
// parameter lists of Word's methods. DISPIDs: a member's index + 1; a
// parameter's DISPID is its position, as in a type library.
const std::map<std::string, std::vector<Member>>& members()
{
    static const std::map<std::string, std::vector<Member>> table = {
        {"Application",
         {{L"Visible", Shape::read_write, {}},
          {L"DisplayAlerts", Shape::read_write, {}},
          {L"AutomationSecurity", Shape::read_write, {}},
          {L"Caption", Shape::read_write, {}},
          {L"Documents", Shape::read, {}},
          {L"ActiveDocument", Shape::read, {}},
          {L"Selection", Shape::read, {}},
          {L"Quit", Shape::method, {L"SaveChanges", L"OriginalFormat", L"RouteDocument"}}}},
        {"Documents",
         {{L"Count", Shape::read, {}},
          {L"Item", Shape::method, {L"Index"}},
          {L"Open", Shape::method,
           {L"FileName", L"ConfirmConversions", L"ReadOnly", L"AddToRecentFiles", L"PasswordDocument",
            L"PasswordTemplate", L"Revert", L"WritePasswordDocument", L"WritePasswordTemplate", L"Format",
            L"Encoding", L"Visible", L"OpenAndRepair", L"DocumentDirection", L"NoEncodingDialog",
            L"XMLTransform"}}}},
        {"Document",
         {{L"PageSetup", Shape::read, {}},
          {L"Paragraphs", Shape::read, {}},
          {L"Sections", Shape::read, {}},
          {L"Saved", Shape::read_write, {}},
          {L"FullName", Shape::read, {}},
          {L"Name", Shape::read, {}},
          {L"ReadOnly", Shape::read, {}},
          {L"ActiveWindow", Shape::read, {}},
          {L"Content", Shape::read, {}},
          {L"Select", Shape::method, {}},
          {L"Save", Shape::method, {}},
          {L"SaveAs", Shape::method,
           {L"FileName", L"FileFormat", L"LockComments", L"Password", L"AddToRecentFiles", L"WritePassword",
            L"ReadOnlyRecommended", L"EmbedTrueTypeFonts", L"SaveNativePictureFormat", L"SaveFormsData",
            L"SaveAsAOCELetter", L"Encoding", L"InsertLineBreaks", L"AllowSubstitutions", L"LineEnding",
            L"AddBiDiMarks"}},
          {L"SaveAs2", Shape::method,
           {L"FileName", L"FileFormat", L"LockComments", L"Password", L"AddToRecentFiles", L"WritePassword",
            L"ReadOnlyRecommended", L"EmbedTrueTypeFonts", L"SaveNativePictureFormat", L"SaveFormsData",
            L"SaveAsAOCELetter", L"Encoding", L"InsertLineBreaks", L"AllowSubstitutions", L"LineEnding",
            L"AddBiDiMarks", L"CompatibilityMode"}},
          {L"ExportAsFixedFormat", Shape::method,
           {L"OutputFileName", L"ExportFormat", L"OpenAfterExport", L"OptimizeFor", L"Range", L"From", L"To",
            L"Item", L"IncludeDocProps", L"KeepIRM", L"CreateBookmarks", L"DocStructureTags",
            L"BitmapMissingFonts", L"UseISO19005_1", L"FixedFormatExtClassPtr"}},
          {L"Close", Shape::method, {L"SaveChanges", L"OriginalFormat", L"RouteDocument"}}}},
        {"PageSetup",
         {{L"PaperSize", Shape::read_write, {}},
          {L"Orientation", Shape::read_write, {}},
          {L"OddAndEvenPagesHeaderFooter", Shape::read_write, {}},
          {L"DifferentFirstPageHeaderFooter", Shape::read_write, {}}}},
        {"Window", {{L"Selection", Shape::read, {}}, {L"Visible", Shape::read_write, {}}}},
        {"Paragraphs",
         {{L"Count", Shape::read, {}},
          {L"Item", Shape::method, {L"Index"}},
          {L"LineSpacing", Shape::read_write, {}},
          {L"LineSpacingRule", Shape::read_write, {}}}},
        {"Paragraph", {{L"Range", Shape::read, {}}}},
        {"Sections", {{L"Count", Shape::read, {}}, {L"Item", Shape::method, {L"Index"}}}},
        {"Section", {{L"Headers", Shape::read, {}}, {L"Footers", Shape::read, {}}, {L"PageSetup", Shape::read, {}}}},
        {"HeadersFooters", {{L"Count", Shape::read, {}}, {L"Item", Shape::method, {L"Index"}}}},
        {"HeaderFooter",
         {{L"Range", Shape::read, {}}, {L"Exists", Shape::read_write, {}}, {L"LinkToPrevious", Shape::read_write, {}}}},
        {"Range",
         {{L"Select", Shape::method, {}},
          {L"Font", Shape::read, {}},
          {L"ParagraphFormat", Shape::read, {}},
          {L"Copy", Shape::method, {}},
          {L"Paste", Shape::method, {}},
          {L"Text", Shape::read_write, {}},
          {L"FormattedText", Shape::read_write, {}}}},
        {"Font",
         {{L"Name", Shape::read_write, {}},
          {L"NameFarEast", Shape::read_write, {}},
          {L"NameAscii", Shape::read_write, {}},
          {L"Size", Shape::read_write, {}},
          {L"Bold", Shape::read_write, {}},
          {L"Italic", Shape::read_write, {}}}},
        {"ParagraphFormat", {{L"Reset", Shape::method, {}}, {L"Alignment", Shape::read_write, {}}}},
        {"Selection",
         {{L"Paragraphs", Shape::read, {}},
          {L"Font", Shape::read, {}},
          {L"Find", Shape::read, {}},
          {L"Range", Shape::read, {}},
          {L"ClearFormatting", Shape::method, {}}}},
        {"Find",
         {{L"ClearFormatting", Shape::method, {}},
          {L"Replacement", Shape::read, {}},
          {L"Execute", Shape::method,
           {L"FindText", L"MatchCase", L"MatchWholeWord", L"MatchWildcards", L"MatchSoundsLike",
            L"MatchAllWordForms", L"Forward", L"Wrap", L"Format", L"ReplaceWith", L"Replace", L"MatchKashida",
            L"MatchDiacritics", L"MatchAlefHamza", L"MatchControl"}}}},
        {"Replacement", {{L"ClearFormatting", Shape::method, {}}, {L"Font", Shape::read, {}}}},
    };
    return table;
}

bool same_name(const wchar_t* a, const wchar_t* b)
{
    // Names are matched as IDispatch does: ignoring case.
    for (; *a && *b; ++a, ++b)
        if (std::towlower(*a) != std::towlower(*b))
            return false;
    return *a == *b;
}

// Word's errors: HRESULT 0x800A0000 + Word's error number.
constexpr HRESULT word_error(int number) { return static_cast<HRESULT>(0x800A0000u | static_cast<unsigned>(number)); }
constexpr int no_document_open = 4248;
constexpr int no_such_member = 5941;
constexpr int clipboard_empty = 4605;
constexpr int object_deleted = 5825;
constexpr int would_prompt = 4198;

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

thread_local std::wstring deferred_message;

HRESULT __stdcall fill_in(EXCEPINFO* info)
{
    info->bstrSource = SysAllocString(L"Microsoft Word");
    info->bstrDescription = SysAllocStringLen(deferred_message.data(), static_cast<UINT>(deferred_message.size()));
    info->pfnDeferredFillIn = nullptr;
    return S_OK;
}

} // namespace

namespace {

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

    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override
    {
        if (!names || !ids || count == 0)
            return E_INVALIDARG;
        const auto& table = members().at(type_);
        std::optional<size_t> member;
        for (size_t i = 0; i < table.size(); ++i)
            if (same_name(table[i].name, names[0]))
                member = i;
        HRESULT hr = S_OK;
        ids[0] = member ? static_cast<DISPID>(*member + 1) : DISPID_UNKNOWN;
        if (!member)
            hr = DISP_E_UNKNOWNNAME;
        for (UINT n = 1; n < count; ++n) {
            ids[n] = DISPID_UNKNOWN;
            if (member) {
                const auto& parameters = table[*member].parameters;
                for (size_t p = 0; p < parameters.size(); ++p)
                    if (same_name(parameters[p], names[n]))
                        ids[n] = static_cast<DISPID>(p);
            }
            if (ids[n] == DISPID_UNKNOWN)
                hr = DISP_E_UNKNOWNNAME;
        }
        return hr;
    }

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

} // namespace

struct Word::Impl {
    std::vector<std::unique_ptr<Object>> objects;
    std::vector<std::unique_ptr<Document>> documents;
    std::vector<std::pair<Document*, Object*>> windows;         // open documents, the active one last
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
    int quits = 0;
    std::map<std::string, std::string> application_properties;
    std::vector<Call> calls;
    std::vector<Refusal> refusals;
    std::string clipboard;
    Object* application = nullptr;

    Object* make(std::string type, std::string path, Document* document)
    {
        objects.push_back(std::make_unique<Object>(*this, std::move(type), std::move(path), document));
        return objects.back().get();
    }

    static Answer give(Object* object)
    {
        Answer a;
        a.value.vt = VT_DISPATCH;
        a.value.pdispVal = object;
        object->AddRef();
        return a;
    }
    static Answer flag(bool on)
    {
        Answer a;
        a.value.vt = VT_BOOL;
        a.value.boolVal = on ? VARIANT_TRUE : VARIANT_FALSE;
        return a;
    }
    static Answer number(long n)
    {
        Answer a;
        a.value.vt = VT_I4;
        a.value.lVal = n;
        return a;
    }
    static Answer text(const std::string& s)
    {
        Answer a;
        a.value.vt = VT_BSTR;
        const std::wstring w = wide(s);
        a.value.bstrVal = SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
        return a;
    }

    Document* active() { return windows.empty() ? nullptr : windows.back().first; }

    static std::string file_name(const std::string& full_name)
    {
        const auto slash = full_name.find_last_of("\\/");
        return slash == std::string::npos ? full_name : full_name.substr(slash + 1);
    }

    static long as_number(const VARIANT* v, long fallback)
    {
        if (!v || v->vt == VT_ERROR)
            return fallback;
        VARIANT converted;
        VariantInit(&converted);
        if (FAILED(VariantChangeType(&converted, const_cast<VARIANT*>(v), 0, VT_I4)))
            return fallback;
        return converted.lVal;
    }
    static std::optional<std::string> as_text(const VARIANT* v)
    {
        if (!v || v->vt != VT_BSTR)
            return std::nullopt;
        return bstr_text(v->bstrVal);
    }

    Answer behave(Object& self, const std::wstring& member_name, Kind kind, const Arguments& args);

    // A document's layout and file content, as on disk.
    void load(Document& d);
    // Its changes written to its file.
    static void write(Document& d);
    // A header's or footer's LinkToPrevious, and the story it shows.
    static bool& linked(Document& d, int section, int kind, int position);
    static std::string& story(Document& d, int section, int kind, int position);
    // The user opens a document of theirs in this Word.
    void user_open(const std::string& full_name);
    // The fake's object that a VARIANT holds, if it is one.
    Object* own(const VARIANT* v);
};

namespace {

HRESULT Object::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* info,
                       UINT* wrong_argument)
{
    if (world_.ended)
        return RPC_E_DISCONNECTED; // the process is gone
    const auto& table = members().at(type_);
    if (id < 1 || static_cast<size_t>(id) > table.size())
        return DISP_E_MEMBERNOTFOUND;
    const Member& member = table[static_cast<size_t>(id - 1)];
    if (!params)
        return E_INVALIDARG;

    Kind kind;
    if (flags & DISPATCH_PROPERTYPUT) {
        if (member.shape != Shape::read_write)
            return DISP_E_MEMBERNOTFOUND;
        // A put is one value, named DISPID_PROPERTYPUT.
        if (params->cArgs != 1 || params->cNamedArgs != 1 || !params->rgdispidNamedArgs
            || params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
            return DISP_E_PARAMNOTOPTIONAL;
        kind = Kind::put;
    } else if ((flags & DISPATCH_METHOD) && member.shape == Shape::method) {
        kind = Kind::call;
    } else if ((flags & DISPATCH_PROPERTYGET) && member.shape != Shape::method) {
        kind = Kind::get;
    } else {
        return DISP_E_MEMBERNOTFOUND;
    }

    Call call;
    call.object = path_;
    call.document = document_ ? document_->full_name : std::string();
    call.member = utf8(member.name, wcslen(member.name));
    call.kind = kind;
    Arguments args;
    if (kind == Kind::put) {
        call.positional.push_back(show(params->rgvarg[0]));
        args.by_position.push_back(&params->rgvarg[0]);
    } else {
        const UINT named = params->cNamedArgs;
        const UINT positional = params->cArgs - named;
        if (params->cArgs < named || (params->cArgs && !params->rgvarg))
            return E_INVALIDARG;
        if (positional > member.parameters.size())
            return DISP_E_BADPARAMCOUNT;
        args.by_position.assign(member.parameters.size(), nullptr);
        // Positional arguments stand at the end of rgvarg, the first one last.
        for (UINT i = 0; i < positional; ++i) {
            const VARIANT& v = params->rgvarg[params->cArgs - 1 - i];
            call.positional.push_back(show(v));
            args.by_position[i] = &v;
        }
        for (UINT i = 0; i < named; ++i) {
            const DISPID p = params->rgdispidNamedArgs[i];
            if (p < 0 || static_cast<size_t>(p) >= member.parameters.size() || args.by_position[p]) {
                if (wrong_argument)
                    *wrong_argument = i;
                return DISP_E_PARAMNOTFOUND;
            }
            const wchar_t* name = member.parameters[static_cast<size_t>(p)];
            call.named.emplace_back(utf8(name, wcslen(name)), show(params->rgvarg[i]));
            args.by_position[static_cast<size_t>(p)] = &params->rgvarg[i];
        }
    }

    const std::string key = path_ + "." + call.member;
    for (auto it = world_.refusals.begin(); it != world_.refusals.end(); ++it) {
        if (it->object_member != key || --it->remaining > 0)
            continue;
        const Refusal refusal = *it;
        world_.refusals.erase(it);
        call.refused = true;
        world_.calls.push_back(call);
        if (refusal.bare)
            return refusal.bare;
        if (info) {
            *info = EXCEPINFO{};
            info->scode = word_error(1234);
            if (refusal.deferred) {
                deferred_message = wide(refusal.message);
                info->pfnDeferredFillIn = &fill_in;
            } else {
                info->bstrSource = SysAllocString(L"Microsoft Word");
                const std::wstring text = wide(refusal.message);
                info->bstrDescription = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
            }
        }
        return DISP_E_EXCEPTION;
    }

    for (auto it = world_.triggers.begin(); it != world_.triggers.end(); ++it) {
        if (it->object_member != key || --it->remaining > 0)
            continue;
        const Trigger trigger = *it;
        world_.triggers.erase(it);
        if (!trigger.full_name.empty()) {
            world_.user_open(trigger.full_name);
            break;
        }
        // Behind a dialog nobody sees: no answer until the process ends.
        call.hung = true;
        world_.calls.push_back(call);
        WaitForSingleObject(world_.ended_event, INFINITE);
        return RPC_E_SERVER_DIED;
    }

    Answer answer = world_.behave(*this, member.name, kind, args);
    if (answer.hang) {
        call.hung = true;
        world_.calls.push_back(call);
        WaitForSingleObject(world_.ended_event, INFINITE);
        return RPC_E_SERVER_DIED;
    }
    call.gave_object = answer.value.vt == VT_DISPATCH;
    call.refused = answer.error != 0;
    world_.calls.push_back(call);
    if (answer.error) {
        if (info) {
            *info = EXCEPINFO{};
            info->scode = word_error(answer.error);
            info->bstrSource = SysAllocString(L"Microsoft Word");
            const std::wstring text = wide(answer.message);
            info->bstrDescription = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        }
        return DISP_E_EXCEPTION;
    }
    if (result)
        *result = answer.value; // the caller owns it now
    else
        VariantClear(&answer.value);
    return S_OK;
}

bool is(const std::wstring& a, const wchar_t* b) { return same_name(a.c_str(), b); }

} // namespace

namespace {

std::string read_file(const std::string& full_name, bool& exists)
{
    const std::wstring name = wide(full_name);
    HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    exists = file != INVALID_HANDLE_VALUE;
    if (!exists)
        return {};
    std::string bytes;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
        bytes.append(buffer, got);
    CloseHandle(file);
    return bytes;
}

// Writes the file if its folder exists (paths of the tests' imagined drives have none).
void write_file(const std::string& full_name, const std::string& bytes)
{
    const std::wstring name = wide(full_name);
    HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD put = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
    CloseHandle(file);
}

} // namespace

void Word::Impl::load(Document& d)
{
    const auto l = layouts.find(d.full_name);
    const Layout layout = l == layouts.end() ? Layout{} : l->second;
    d.sections = layout.sections;
    d.odd_and_even = layout.odd_and_even;
    d.stories = layout.stories;
    d.stories.resize(static_cast<size_t>(std::max(layout.sections, 1)));
    d.fields = layout.fields;
    d.read_only = layout.read_only;
    d.content = read_file(d.full_name, d.on_disk);
    d.saved = true;
}

void Word::Impl::write(Document& d)
{
    ++d.writes;
    d.saved = true;
    if (d.on_disk)
        write_file(d.full_name, d.content);
}

bool& Word::Impl::linked(Document& d, int section, int kind, int position)
{
    auto& s = d.stories.at(static_cast<size_t>(section));
    return (kind == 0 ? s.headers_linked : s.footers_linked).at(static_cast<size_t>(position));
}

std::string& Word::Impl::story(Document& d, int section, int kind, int position)
{
    while (section > 0 && linked(d, section, kind, position))
        --section;
    auto& s = d.stories.at(static_cast<size_t>(section));
    return (kind == 0 ? s.headers : s.footers).at(static_cast<size_t>(position));
}

void Word::Impl::user_open(const std::string& full_name)
{
    documents.push_back(std::make_unique<Document>());
    Document* d = documents.back().get();
    d->full_name = full_name;
    d->users = true;
    load(*d);
    windows.emplace_back(d, make("Document", "Document[" + file_name(full_name) + "]", d));
}

Object* Word::Impl::own(const VARIANT* v)
{
    if (!v || v->vt != VT_DISPATCH || !v->pdispVal)
        return nullptr;
    for (const auto& o : objects)
        if (static_cast<IDispatch*>(o.get()) == v->pdispVal)
            return o.get();
    return nullptr;
}

Answer Word::Impl::behave(Object& self, const std::wstring& m, Kind kind, const Arguments& args)
{
    const std::string& type = self.type();
    Document* doc = self.document();
    const auto place = self.place;
    const auto child = [&](const std::string& child_type, const std::string& name, Document* d,
                           Object::Place at = {}) {
        Object* made = make(child_type, self.path() + "." + name, d);
        made->place = at;
        return give(made);
    };
    const std::string what = self.path() + "." + utf8(m.c_str(), m.size());
    const auto changed = [&](Document* d) {
        if (d) {
            d->saved = false;
            d->content += "\n[" + what + "]";
        }
    };
    const auto value = [&] { return args.at(0); };
    const auto no_member = [] {
        return Answer::refused(no_such_member, "The requested member of the collection does not exist.");
    };

    if (doc && !doc->open)
        return Answer::refused(object_deleted, "Object has been deleted.");

    if (type == "Application") {
        if (is(m, L"Quit")) {
            // Word ends: its documents closed as SaveChanges says.
            const long save = as_number(args.at(0), -2);
            for (const auto& [d, object] : windows) {
                if (!d->saved && save == -2)
                    return Answer::refused(would_prompt, "Word would ask whether to save the changes.");
                if (!d->saved && save == -1)
                    write(*d);
            }
            for (const auto& [d, object] : windows) {
                d->open = false;
                d->closed_with.push_back(save);
            }
            windows.clear();
            ++quits;
            return Answer::none();
        }
        if (kind == Kind::put) {
            application_properties[utf8(m.c_str(), m.size())] = show(*value());
            return Answer::none();
        }
        if (is(m, L"Caption")) {
            const auto it = application_properties.find("Caption");
            return text(it == application_properties.end() ? "Microsoft Word" : it->second);
        }
        if (is(m, L"Documents"))
            return child("Documents", "Documents", nullptr);
        if (is(m, L"ActiveDocument") || is(m, L"Selection")) {
            if (windows.empty())
                return Answer::refused(no_document_open,
                                       "This command is not available because no document is open.");
            if (is(m, L"ActiveDocument"))
                return give(windows.back().second);
            return child("Selection", "Selection", active());
        }
        return number(0);
    }

    if (type == "Documents") {
        if (is(m, L"Count"))
            return number(static_cast<long>(windows.size()));
        if (is(m, L"Item")) {
            const long n = as_number(args.at(0), 0);
            if (n < 1 || n > static_cast<long>(windows.size()))
                return no_member();
            return give(windows[static_cast<size_t>(n - 1)].second);
        }
        // Open: Word hands back the same Document for a file it has open, as
        // it is (changed or not); Revert:=True reads its file again first.
        const auto file = as_text(args.at(0));
        if (!file)
            return Answer::refused(would_prompt, "Open needs a FileName text.");
        const bool revert = as_number(args.at(6), 0) != 0;
        for (auto it = windows.begin(); it != windows.end(); ++it) {
            if (it->first->full_name == *file) {
                const auto open = *it;
                windows.erase(it);
                windows.push_back(open);
                if (revert) {
                    load(*open.first);
                    ++open.first->reverts;
                }
                return give(open.second);
            }
        }
        documents.push_back(std::make_unique<Document>());
        Document* d = documents.back().get();
        d->full_name = *file;
        load(*d);
        Object* object = make("Document", "Document[" + file_name(*file) + "]", d);
        windows.emplace_back(d, object);
        return give(object);
    }

    if (type == "Document") {
        if (is(m, L"PageSetup"))
            return child("PageSetup", "PageSetup", doc);
        if (is(m, L"Paragraphs"))
            return child("Paragraphs", "Paragraphs", doc);
        if (is(m, L"Sections"))
            return child("Sections", "Sections", doc);
        if (is(m, L"ActiveWindow"))
            return child("Window", "ActiveWindow", doc);
        if (is(m, L"Content"))
            return child("Range", "Content", doc);
        if (is(m, L"Saved")) {
            if (kind == Kind::put) {
                doc->saved = as_number(value(), 0) != 0;
                return Answer::none();
            }
            return flag(doc->saved);
        }
        if (is(m, L"ReadOnly"))
            return flag(doc->read_only);
        if (is(m, L"FullName"))
            return text(doc->full_name);
        if (is(m, L"Name"))
            return text(file_name(doc->full_name));
        if (is(m, L"Select"))
            return Answer::none();
        if (is(m, L"Save")) {
            write(*doc);
            return Answer::none();
        }
        if (is(m, L"ExportAsFixedFormat")) {
            const auto out = as_text(args.at(0));
            if (!out || as_number(args.at(1), -1) != 17)
                return Answer::refused(would_prompt, "ExportAsFixedFormat needs OutputFileName and ExportFormat 17.");
            // Exporting updates fields (page numbers, tables of contents).
            if (doc->fields)
                doc->saved = false;
            doc->exports.push_back(*out);
            write_file(*out, "%PDF " + doc->content);
            return Answer::none();
        }
        if (is(m, L"SaveAs") || is(m, L"SaveAs2")) {
            // As Word does: the document is now the file it was saved as.
            const auto out = as_text(args.at(0));
            if (!out)
                return Answer::refused(would_prompt, "Word would ask where to save.");
            if (as_number(args.at(1), 0) == 17)
                doc->exports.push_back(*out);
            doc->full_name = *out;
            doc->saved = true;
            return Answer::none();
        }
        // Close. Without SaveChanges, Word would ask about a changed document.
        const long save = as_number(args.at(0), -2);
        if (save == -2 && !doc->saved)
            return Answer::refused(would_prompt, "Word would ask whether to save the changes.");
        if (save == -1 && !doc->saved) {
            if (doc->read_only) {
                // Word cannot write it: it shows Save As, and nobody answers.
                Answer a;
                a.hang = true;
                return a;
            }
            write(*doc);
        }
        doc->closed_with.push_back(save);
        doc->open = false;
        std::erase_if(windows, [doc](const auto& w) { return w.first == doc; });
        return Answer::none();
    }

    if (type == "Window") {
        if (is(m, L"Selection"))
            return child("Selection", "Selection", doc);
        return kind == Kind::get ? flag(true) : Answer::none();
    }

    if (type == "PageSetup") {
        if (is(m, L"OddAndEvenPagesHeaderFooter")) {
            if (kind == Kind::get)
                return flag(doc->odd_and_even);
            doc->odd_and_even = as_number(value(), 0) != 0;
        } else if (is(m, L"DifferentFirstPageHeaderFooter")) {
            // A Long in Word: -1 true, 0 false. The document's PageSetup
            // reads the first section and sets every one.
            const size_t first = place.section < 0 ? 0 : static_cast<size_t>(place.section);
            if (kind == Kind::get)
                return number(doc->stories.at(first).different_first_page ? -1 : 0);
            for (size_t s = 0; s < doc->stories.size(); ++s)
                if (place.section < 0 || s == first)
                    doc->stories[s].different_first_page = as_number(value(), 0) != 0;
        } else if (kind == Kind::get) {
            return number(0);
        }
        changed(doc);
        return Answer::none();
    }

    if (type == "Paragraphs") {
        if (is(m, L"Count"))
            return number(doc->paragraphs);
        if (is(m, L"Item")) {
            const long n = as_number(args.at(0), 0);
            if (n < 1 || n > doc->paragraphs)
                return no_member();
            return give(make("Paragraph", self.path() + "(" + std::to_string(n) + ")", doc));
        }
        changed(doc);
        return Answer::none();
    }

    if (type == "Paragraph")
        return child("Range", "Range", doc);

    if (type == "HeaderFooter") {
        if (is(m, L"Range")) {
            // A linked one's range is the section before's story. Reading
            // an empty one makes Word add a paragraph mark to it.
            Object::Place at = place;
            while (at.section > 0 && linked(*doc, at.section, at.kind, at.position))
                --at.section;
            if (story(*doc, at.section, at.kind, at.position).empty())
                doc->saved = false;
            return child("Range", "Range", doc, at);
        }
        if (is(m, L"LinkToPrevious")) {
            bool& link = linked(*doc, place.section, place.kind, place.position);
            if (kind == Kind::get)
                return flag(link);
            const bool on = as_number(value(), 0) != 0 && place.section > 0;
            if (on != link) {
                // Unlinked, it keeps what it showed, now as its own.
                if (!on) {
                    const std::string shown = story(*doc, place.section, place.kind, place.position);
                    link = false;
                    story(*doc, place.section, place.kind, place.position) = shown;
                } else {
                    link = true;
                }
                changed(doc);
            }
            return Answer::none();
        }
        return flag(true); // Exists
    }

    if (type == "Sections" || type == "HeadersFooters") {
        const long count = type == "Sections" ? doc->sections : 3;
        if (is(m, L"Count"))
            return number(count);
        const long n = as_number(args.at(0), 0);
        if (n < 1 || n > count)
            return no_member();
        Object* item = make(type == "Sections" ? "Section" : "HeaderFooter",
                            self.path() + "(" + std::to_string(n) + ")", doc);
        item->place = place;
        (type == "Sections" ? item->place.section : item->place.position) = static_cast<int>(n - 1);
        return give(item);
    }

    if (type == "Section") {
        if (is(m, L"PageSetup"))
            return child("PageSetup", "PageSetup", doc, place);
        Object::Place at = place;
        at.kind = is(m, L"Headers") ? 0 : 1;
        return child("HeadersFooters", utf8(m.c_str(), m.size()), doc, at);
    }

    if (type == "Range") {
        const bool story_range = place.kind >= 0;
        if (is(m, L"Font"))
            return child("Font", "Font", doc);
        if (is(m, L"ParagraphFormat"))
            return child("ParagraphFormat", "ParagraphFormat", doc);
        if (is(m, L"Copy")) {
            clipboard = story_range ? story(*doc, place.section, place.kind, place.position) : self.path();
            return Answer::none();
        }
        if (is(m, L"Paste")) {
            if (clipboard.empty())
                return Answer::refused(clipboard_empty, "This method or property is not available because the "
                                                        "Clipboard is empty or not valid.");
            if (story_range)
                story(*doc, place.section, place.kind, place.position) = clipboard;
            changed(doc);
            return Answer::none();
        }
        if (is(m, L"FormattedText")) {
            if (kind == Kind::get)
                return child("Range", "FormattedText", doc, place);
            const Object* source = own(value());
            if (!source || source->type() != "Range")
                return Answer::refused(would_prompt, "FormattedText takes a Range.");
            if (story_range && source->place.kind >= 0)
                story(*doc, place.section, place.kind, place.position) =
                    story(*source->document(), source->place.section, source->place.kind, source->place.position);
            changed(doc);
            return Answer::none();
        }
        if (is(m, L"Text"))
            return text(story_range ? story(*doc, place.section, place.kind, place.position) : std::string());
        return Answer::none(); // Select
    }

    if (type == "Font" || type == "ParagraphFormat") {
        if (kind == Kind::get)
            return Answer::none();
        changed(doc);
        return Answer::none();
    }

    if (type == "Selection") {
        if (is(m, L"Paragraphs"))
            return child("Paragraphs", "Paragraphs", doc);
        if (is(m, L"Font"))
            return child("Font", "Font", doc);
        if (is(m, L"Find"))
            return child("Find", "Find", doc);
        if (is(m, L"Range"))
            return child("Range", "Range", doc);
        changed(doc); // ClearFormatting
        return Answer::none();
    }

    if (type == "Find") {
        if (is(m, L"Replacement"))
            return child("Replacement", "Replacement", nullptr);
        if (is(m, L"Execute")) {
            if (as_number(args.at(10), 0) == 2)
                changed(doc);
            return flag(true);
        }
        return Answer::none(); // ClearFormatting
    }

    if (type == "Replacement") {
        if (is(m, L"Font"))
            return child("Font", "Font", nullptr);
        return Answer::none();
    }
    return Answer::refused(would_prompt, "The fake has no behaviour for this member.");
}

std::string Call::line() const
{
    std::string text = object + "." + member;
    if (kind == Kind::put)
        return text + " = " + (positional.empty() ? std::string("?") : positional.front());
    if (kind == Kind::get)
        return text;
    text += "(";
    bool first = true;
    for (const auto& p : positional) {
        text += (first ? "" : ", ") + p;
        first = false;
    }
    for (const auto& [name, v] : named) {
        text += (first ? "" : ", ") + name + ":=" + v;
        first = false;
    }
    return text + ")";
}

Word::Word() : impl_(std::make_unique<Impl>())
{
    impl_->application = impl_->make("Application", "Application", nullptr);
}

Word::~Word()
{
    if (impl_->ended_event)
        CloseHandle(impl_->ended_event);
}

IDispatch* Word::application() { return impl_->application; }

const std::vector<Call>& Word::calls() const { return impl_->calls; }

std::vector<std::string> Word::lines() const
{
    std::vector<std::string> out;
    for (const auto& c : impl_->calls)
        out.push_back(c.line());
    return out;
}

std::vector<std::string> Word::effects() const
{
    std::vector<std::string> out;
    for (const auto& c : impl_->calls)
        if (!(c.gave_object && (c.kind == Kind::get || c.member == "Item")))
            out.push_back(c.line());
    return out;
}

void Word::forget_calls() { impl_->calls.clear(); }

void Word::refuse(std::string object_member, int nth, std::string message, bool deferred)
{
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
    layout.stories.resize(static_cast<size_t>(std::max(sections, 1)));
}

void Word::stories(std::string full_name, std::vector<SectionStories> sections)
{
    auto& layout = impl_->layouts[std::move(full_name)];
    layout.sections = static_cast<int>(sections.size());
    layout.stories = std::move(sections);
}

void Word::with_fields(std::string full_name)
{
    impl_->layouts[std::move(full_name)].fields = true;
}

void Word::opens_read_only(std::string full_name)
{
    impl_->layouts[std::move(full_name)].read_only = true;
}

void Word::hang(std::string object_member, int nth)
{
    impl_->triggers.push_back({std::move(object_member), nth, {}});
}

void Word::end()
{
    impl_->ended = true;
    SetEvent(impl_->ended_event);
}

bool Word::ended() const
{
    return impl_->ended;
}

void Word::user_opens(std::string object_member, int nth, std::string full_name)
{
    impl_->triggers.push_back({std::move(object_member), nth, std::move(full_name)});
}

int Word::quits() const
{
    return impl_->quits;
}

const Document* Word::document(const std::string& full_name) const
{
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
