/*
 * Turns one by-name automation call into the raw IDispatch protocol and brings the answer, or the
 * failure, back in C++ terms. invoke resolves the names to DISPIDs, lays out the arguments, makes
 * the call, and builds any word::Error from the texts gathered by exception_message and
 * hresult_message. The BSTR and VARIANT owners make sure that strings and results are released on
 * every path, including when an error is thrown. Text is UTF-8 in messages and UTF-16 towards COM,
 * with widen and narrow converting between them.
 */
#include "docops/word/com/dispatch.h"

#include <cstdio>
#include <new>
#include <vector>

namespace word::com {

std::wstring widen(std::string_view utf8)
{
    // The API treats a source length of 0 as an error, so empty text is answered here.
    if (utf8.empty())
        return {};
    // The first call only measures, the second fills. Because the source length is given
    // explicitly, no terminating null is needed in the view and none is counted in the result.
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring text(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), length);
    return text;
}

std::string narrow(std::wstring_view text)
{
    if (text.empty())
        return {};
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), length, nullptr, nullptr);
    return utf8;
}

Bstr::Bstr(std::wstring_view text) : text_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())))
{
    if (!text_)
        throw std::bad_alloc();
}

Bstr Bstr::adopt(BSTR owned) noexcept
{
    Bstr b;
    b.text_ = owned;
    return b;
}

Bstr& Bstr::operator=(Bstr&& other) noexcept
{
    // Without this check a self-move would free the string and then store the dead pointer back.
    if (this != &other) {
        SysFreeString(text_);
        text_ = std::exchange(other.text_, nullptr);
    }
    return *this;
}

// Takes the length from the BSTR itself, so text with embedded nulls is kept whole. No BSTR gives
// an empty string.
std::string Bstr::utf8() const { return text_ ? narrow(std::wstring_view(text_, SysStringLen(text_))) : std::string(); }

Unknown identity(IDispatch* object)
{
    IUnknown* unknown = nullptr;
    if (!object || FAILED(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown))))
        return {};
    // QueryInterface has already added the reference, so it is adopted, not shared. A null object,
    // or one that refuses, yields an empty Unknown.
    return Unknown::adopt(unknown);
}

Variant::Variant(const Variant& other)
{
    // VariantCopy clears its destination first, so v_ must hold a valid empty VARIANT before the
    // call. The copy owns its own string or interface reference.
    VariantInit(&v_);
    if (FAILED(VariantCopy(&v_, const_cast<VARIANT*>(&other.v_))))
        throw std::bad_alloc();
}

Variant Variant::flag(bool on)
{
    Variant v;
    v.v_.vt = VT_BOOL;
    // VARIANT_TRUE is -1, not 1, so a bool must not be stored directly.
    v.v_.boolVal = on ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
}

Variant Variant::number(long value)
{
    Variant v;
    v.v_.vt = VT_I4;
    v.v_.lVal = value;
    return v;
}

Variant Variant::single(float value)
{
    Variant v;
    v.v_.vt = VT_R4;
    v.v_.fltVal = value;
    return v;
}

Variant Variant::text(std::wstring_view text)
{
    BSTR owned = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    // Checked before the type is set, so that no VT_BSTR with a null string is passed off as empty
    // text.
    if (!owned)
        throw std::bad_alloc();
    Variant v;
    v.v_.vt = VT_BSTR;
    v.v_.bstrVal = owned;
    return v;
}

namespace {

// Texts for the codes an automation client meets most, for systems whose
// message table lacks them.
const char* known_message(HRESULT hr)
{
    switch (hr) {
    case RPC_E_DISCONNECTED: return "The object invoked has disconnected from its clients";
    case RPC_E_SERVER_DIED: return "The server process has ended";
    case RPC_E_SERVER_DIED_DNE: return "The server process has ended";
    case RPC_E_CALL_REJECTED: return "The server is busy and refused the call";
    case RPC_E_SERVERCALL_RETRYLATER: return "The server is busy";
    case RPC_E_SERVERFAULT: return "The server threw an exception";
    case DISP_E_MEMBERNOTFOUND: return "Member not found";
    case DISP_E_UNKNOWNNAME: return "Unknown name";
    case DISP_E_TYPEMISMATCH: return "Type mismatch";
    case DISP_E_BADPARAMCOUNT: return "Invalid number of parameters";
    case DISP_E_PARAMNOTFOUND: return "Parameter not found";
    case DISP_E_PARAMNOTOPTIONAL: return "Parameter not optional";
    case DISP_E_BADVARTYPE: return "Bad variable type";
    case DISP_E_OVERFLOW: return "Out of present range";
    case DISP_E_EXCEPTION: return "Exception occurred";
    case CO_E_CLASSSTRING: return "Invalid class string";
    case REGDB_E_CLASSNOTREG: return "Class not registered";
    case CO_E_SERVER_EXEC_FAILURE: return "Server execution failed";
    case CO_E_NOTINITIALIZED: return "CoInitialize has not been called";
    case E_OUTOFMEMORY: return "Out of memory";
    default: return nullptr;
    }
}

std::string trimmed(std::string text)
{
    // System messages usually end in a line break, which would push the code that callers append
    // onto a new line.
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// What a refused Invoke reported: Word's own words where it gave them.
std::string exception_message(EXCEPINFO& info, HRESULT& code)
{
    // A server may postpone filling in the texts; this must run before any field is read.
    if (info.pfnDeferredFillIn)
        info.pfnDeferredFillIn(&info);
    // The caller of Invoke has to free all three strings. Adopting them does so on return, even
    // though only the description is used.
    const Bstr source = Bstr::adopt(info.bstrSource);
    const Bstr description = Bstr::adopt(info.bstrDescription);
    const Bstr help = Bstr::adopt(info.bstrHelpFile);
    info.bstrSource = info.bstrDescription = info.bstrHelpFile = nullptr;
    // code is the caller's variable: the server's specific code replaces the general
    // DISP_E_EXCEPTION there too. With scode 0 the general code stays.
    if (info.scode)
        code = info.scode;
    std::string text = trimmed(description.utf8());
    if (text.empty())
        return hresult_message(code);
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
    return text + " (" + hex + ")";
}

} // namespace

std::string hresult_message(HRESULT hr)
{
    wchar_t buffer[1024];
    // Inserts are ignored because there are no arguments to fill them. On failure the length is 0,
    // which leads to the fallback texts below.
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                        static_cast<DWORD>(hr), 0, buffer, 1024, nullptr);
    std::string text = trimmed(narrow(std::wstring_view(buffer, length)));
    if (text.empty()) {
        const char* known = known_message(hr);
        text = known ? known : "Error";
    }
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(hr));
    return text + " (" + hex + ")";
}

word::Error failure(const std::filesystem::path& path, std::string_view what, HRESULT hr)
{
    return word::Error(path, std::string(what) + ": " + hresult_message(hr));
}

Variant invoke(IDispatch* target, std::string_view object, const wchar_t* member, Kind kind,
               std::span<const Variant> positional, std::span<const Named> named, const Where& where)
{
    const std::string what = std::string(object) + "." + narrow(member);
    if (!target)
        throw word::Error(where(), what + ": no object");

    // The member first, then the names of the named arguments; Word answers
    // with one DISPID for each.
    std::vector<LPOLESTR> names;
    names.push_back(const_cast<LPOLESTR>(member));
    for (const auto& n : named)
        names.push_back(const_cast<LPOLESTR>(n.name));
    // Filled with DISPID_UNKNOWN beforehand, so that after a failure the names left unresolved can
    // be listed in the message.
    std::vector<DISPID> ids(names.size(), DISPID_UNKNOWN);
    HRESULT hr =
        target->GetIDsOfNames(IID_NULL, names.data(), static_cast<UINT>(names.size()), LOCALE_USER_DEFAULT, ids.data());
    if (FAILED(hr)) {
        std::string unknown;
        for (size_t i = 0; i < ids.size(); ++i)
            if (ids[i] == DISPID_UNKNOWN)
                unknown += (unknown.empty() ? "" : ", ") + narrow(names[i]);
        throw word::Error(where(), what + ": " + hresult_message(hr) + (unknown.empty() ? "" : ": " + unknown));
    }

    // DISPPARAMS: the named arguments first, each beside its DISPID, then the
    // positional ones in reverse order (the last argument at index 0 of them).
    // The VARIANTs are lent, not copied: their owners outlive the call.
    std::vector<VARIANTARG> args;
    std::vector<DISPID> named_ids;
    args.reserve(named.size() + positional.size());
    for (size_t i = 0; i < named.size(); ++i) {
        args.push_back(named[i].value.raw());
        // ids[0] belongs to the member, so named argument i has its DISPID at i + 1.
        named_ids.push_back(ids[i + 1]);
    }
    // Example: positional A, B and one named N give args N, B, A, with cArgs 3 and cNamedArgs 1.
    for (auto it = positional.rbegin(); it != positional.rend(); ++it)
        args.push_back(it->raw());
    DISPID put_id = DISPID_PROPERTYPUT;
    if (kind == Kind::put) {
        if (positional.size() != 1 || !named.empty())
            throw word::Error(where(), what + ": a property takes one value");
        // IDispatch requires the new value of a property to be passed as a named argument with the
        // DISPID DISPID_PROPERTYPUT, although the caller gives it as a positional one.
        named_ids.assign(1, put_id);
    }
    DISPPARAMS params{};
    params.rgvarg = args.empty() ? nullptr : args.data();
    params.cArgs = static_cast<UINT>(args.size());
    params.rgdispidNamedArgs = named_ids.empty() ? nullptr : named_ids.data();
    params.cNamedArgs = static_cast<UINT>(named_ids.size());

    Variant result;
    EXCEPINFO info{};
    UINT wrong_argument = 0;
    // A put returns no value, so no result VARIANT is offered for it.
    hr = target->Invoke(ids[0], IID_NULL, LOCALE_USER_DEFAULT, static_cast<WORD>(kind), &params,
                        kind == Kind::put ? nullptr : result.out(), &info, &wrong_argument);
    if (FAILED(hr)) {
        std::string message;
        if (hr == DISP_E_EXCEPTION)
            message = exception_message(info, hr);
        else
            message = hresult_message(hr);
        if (hr == DISP_E_TYPEMISMATCH || hr == DISP_E_PARAMNOTFOUND) {
            // wrong_argument counts in DISPPARAMS order; give it in Word's.
            const size_t n = named.size();
            // With one named and two positional arguments, args holds three: index 0 is the named
            // one and is reported by name, index 1 gives 3 - 1 = argument 2, and index 2 gives
            // argument 1.
            if (wrong_argument < n)
                message += ": argument " + narrow(named[wrong_argument].name);
            else if (wrong_argument < args.size())
                message += ": argument " + std::to_string(args.size() - wrong_argument);
        }
        throw word::Error(where(), what + ": " + message);
    }
    return result;
}

} // namespace word::com
