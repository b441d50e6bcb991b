// Text between this program (UTF-8 std::string) and UNO (OUString), for every
// file of the backend, the office's wing among them.
#pragma once

#include <rtl/ustrbuf.hxx>
#include <rtl/ustring.hxx>

#include <string>

namespace word::uno {

using ::rtl::OString;
using ::rtl::OUString;
using ::rtl::OUStringBuffer;
using ::rtl::OUStringToOString;

inline std::string utf8(const OUString& s) { return OUStringToOString(s, RTL_TEXTENCODING_UTF8).getStr(); }

inline OUString ustr(const std::string& s)
{
    return OUString(s.data(), static_cast<sal_Int32>(s.size()), RTL_TEXTENCODING_UTF8);
}

} // namespace word::uno
