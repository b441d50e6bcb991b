/*
 * Converts between UNO's UTF-16 strings and UTF-8 bytes.
 */
#include "docops/word/uno/utf8.h"

namespace word::uno {

// The result ends at the first NUL character.
std::string utf8(const rtl::OUString& s) { return rtl::OUStringToOString(s, RTL_TEXTENCODING_UTF8).getStr(); }

rtl::OUString ustr(const std::string& s)
{
    // The explicit length keeps embedded NULs.
    return rtl::OUString(s.data(), static_cast<sal_Int32>(s.size()), RTL_TEXTENCODING_UTF8);
}

} // namespace word::uno
