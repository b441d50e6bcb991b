// What the fake records: each call as Word saw it, its arguments shown as
// "TYPE value", and the calls as lines.
#include "fake_word_objects.h"

#include <charconv>

namespace fake {

namespace {

// std::to_chars ignores the locale, so the decimal sign is a point everywhere, and it gives
// floating-point values their shortest exact form: 0.5 becomes "0.5". It writes no terminator,
// hence the string built from both ends.
template <class Number>
std::string number_text(Number value)
{
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc() ? std::string(buffer, end) : std::string("?");
}

} // namespace

std::string show(const VARIANT& v)
{
    switch (v.vt) {
    case VT_EMPTY: return "EMPTY";
    case VT_BSTR: return "BSTR \"" + bstr_text(v.bstrVal) + "\"";
    // VARIANT_TRUE is -1, so a caller that passes 1 for true shows up as "BOOL 1 (neither ...)"
    // and cannot pass for a proper true.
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
    // An optional argument left out is passed as VT_ERROR with this code.
    case VT_ERROR: return v.scode == DISP_E_PARAMNOTFOUND ? "MISSING" : "ERROR";
    default: return "VT " + number_text(static_cast<int>(v.vt));
    }
}

// A put reads "Application.Visible = BOOL false". A method lists positional arguments first and
// then named ones, as in "(I4 0, ReadOnly:=I4 3)". A get shows no arguments, even if it was given
// some.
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

// This is the live list, not a copy: a further call may move its elements, and forget_calls()
// empties it.
const std::vector<Call>& Word::calls() const { return impl_->calls; }

std::vector<std::string> Word::lines() const
{
    std::vector<std::string> out;
    for (const auto& c : impl_->calls)
        out.push_back(c.line());
    return out;
}

// Drops the calls that only lead to another object, which are gets and Item calls that gave one. A
// get of a plain value stays, and so does a method such as Open, although it gives an object too.
std::vector<std::string> Word::effects() const
{
    std::vector<std::string> out;
    for (const auto& c : impl_->calls)
        if (!(c.gave_object && (c.kind == Kind::get || c.member == "Item")))
            out.push_back(c.line());
    return out;
}

void Word::forget_calls() { impl_->calls.clear(); }

} // namespace fake
