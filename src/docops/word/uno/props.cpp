#include "docops/word/uno/props.h"

#include "docops/word/word.h"

#include <com/sun/star/beans/XMultiPropertySet.hpp>

#include <string>

namespace word::uno {

css::beans::PropertyValue prop(const char* name, const Any& value)
{
    css::beans::PropertyValue p;
    p.Name = OUString::createFromAscii(name);
    p.Value = value;
    return p;
}

// Every byte of the path that is not a plain ASCII letter, digit or one of
// "/-._~" is percent-escaped: the office then finds the file by its bytes,
// also when its name is not valid UTF-8 ("%", "#" and "?" stay characters of
// the name).
OUString file_url(const fs::path& path)
{
    const std::string& bytes = path.native();
    if (bytes.empty() || bytes.front() != '/')
        throw word::Error(path, "the path has no file URL (it is not absolute)");
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (const unsigned char c : bytes) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '-' ||
            c == '.' || c == '_' || c == '~')
            url += static_cast<char>(c);
        else
            url += {'%', hex[c >> 4], hex[c & 15]};
    }
    return OUString::createFromAscii(url.c_str());
}

void set_props(const Reference<css::uno::XInterface>& target, const Props& props)
{
    std::vector<OUString> names;
    std::vector<Any> values;
    for (const auto& [n, v] : props) {
        names.push_back(n);
        values.push_back(v);
    }
    Reference<css::beans::XMultiPropertySet> multi(target, UNO_QUERY);
    if (multi.is()) {
        multi->setPropertyValues(seq(names), seq(values));
        return;
    }
    Reference<css::beans::XPropertySet> single(target, UNO_QUERY_THROW);
    for (const auto& [n, v] : props)
        single->setPropertyValue(n, v);
}

bool get_bool(const Reference<css::beans::XPropertySet>& p, const char* name, bool fallback)
{
    bool v = fallback;
    p->getPropertyValue(OUString::createFromAscii(name)) >>= v;
    return v;
}

} // namespace word::uno
