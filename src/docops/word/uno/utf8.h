// Text between this program (UTF-8 std::string) and UNO (OUString).
#pragma once

#include <rtl/ustring.hxx>

#include <string>

namespace word::uno {

std::string utf8(const rtl::OUString& s);
rtl::OUString ustr(const std::string& s);

} // namespace word::uno
