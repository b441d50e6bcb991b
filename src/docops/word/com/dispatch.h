// Late-bound automation calls: owners for BSTRs, VARIANTs and interface
// pointers, and one invoke that turns every failure into word::Error.
// Internal to the COM backend. Calls run on the thread of the Word instance
// (an apartment-threaded COM thread, instance.h).
#pragma once

#include "docops/word/word.h"

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace word::com {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view text);

// Owns one BSTR (or none).
class Bstr {
public:
    Bstr() noexcept = default;
    // A copy of text. Throws std::bad_alloc when the system has no memory.
    explicit Bstr(std::wstring_view text);
    // Takes over a BSTR that the caller would otherwise free.
    static Bstr adopt(BSTR owned) noexcept;
    Bstr(Bstr&& other) noexcept : text_(std::exchange(other.text_, nullptr)) {}
    Bstr& operator=(Bstr&& other) noexcept;
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    ~Bstr() { SysFreeString(text_); }

    BSTR get() const noexcept { return text_; }
    std::string utf8() const;

private:
    BSTR text_ = nullptr;
};

// Owns one reference to a COM interface (or none).
template <class Interface>
class Ptr {
public:
    Ptr() noexcept = default;
    // Takes over a reference that the caller holds.
    static Ptr adopt(Interface* owned) noexcept
    {
        Ptr p;
        p.p_ = owned;
        return p;
    }
    // Adds a reference of its own.
    static Ptr share(Interface* borrowed) noexcept
    {
        if (borrowed)
            borrowed->AddRef();
        return adopt(borrowed);
    }
    Ptr(const Ptr& other) noexcept : p_(other.p_)
    {
        if (p_)
            p_->AddRef();
    }
    Ptr(Ptr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    Ptr& operator=(Ptr other) noexcept
    {
        std::swap(p_, other.p_);
        return *this;
    }
    ~Ptr() { reset(); }

    void reset() noexcept
    {
        if (auto* p = std::exchange(p_, nullptr))
            p->Release();
    }
    // Hands the reference over to the caller.
    Interface* detach() noexcept { return std::exchange(p_, nullptr); }
    Interface* get() const noexcept { return p_; }
    Interface* operator->() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }

private:
    Interface* p_ = nullptr;
};

using Dispatch = Ptr<IDispatch>;
using Unknown = Ptr<IUnknown>;

// The identity of a COM object: its IUnknown, which every interface of one
// object answers with the same pointer.
Unknown identity(IDispatch* object);

// Owns one VARIANT: cleared (and whatever it holds released) when destroyed.
class Variant {
public:
    Variant() noexcept { VariantInit(&v_); }
    Variant(const Variant& other);
    Variant(Variant&& other) noexcept : v_(other.v_) { VariantInit(&other.v_); }
    Variant& operator=(Variant other) noexcept
    {
        std::swap(v_, other.v_);
        return *this;
    }
    ~Variant() { VariantClear(&v_); }

    static Variant flag(bool on);           // VT_BOOL, VARIANT_TRUE or VARIANT_FALSE
    static Variant number(long value);      // VT_I4
    static Variant single(float value);     // VT_R4
    static Variant text(std::wstring_view); // VT_BSTR

    const VARIANT& raw() const noexcept { return v_; }
    // Clears the value and hands out the VARIANT for a callee to fill.
    VARIANT* out() noexcept
    {
        VariantClear(&v_);
        return &v_;
    }

private:
    VARIANT v_;
};

// A named argument: its name as Word's documentation spells it, and its value.
struct Named {
    const wchar_t* name;
    Variant value;
};

// Where an error is reported: the path of the document concerned (empty for
// none), asked for only when a call fails.
using Where = std::function<std::filesystem::path()>;

enum class Kind : WORD {
    get = DISPATCH_PROPERTYGET,
    put = DISPATCH_PROPERTYPUT,
    call = DISPATCH_METHOD,
};

// One IDispatch call by name. `object` names the Word object for messages
// ("Documents", "Selection.Font"); positional arguments are given in Word's
// order. A put takes exactly one positional argument, the value. Throws
// word::Error with where() and Word's message when Word refuses the call.
Variant invoke(IDispatch* target, std::string_view object, const wchar_t* member, Kind kind,
               std::span<const Variant> positional, std::span<const Named> named, const Where& where);

// The message of a failing HRESULT: the system's text, or a short one of our
// own where the system has none; always ends in the code in hex.
std::string hresult_message(HRESULT hr);

// The error for a failure that is not a call (object creation, COM start-up).
word::Error failure(const std::filesystem::path& path, std::string_view what, HRESULT hr);

} // namespace word::com
