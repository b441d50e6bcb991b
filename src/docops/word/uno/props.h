// The UNO idioms every file of the object model uses: references, property
// values and lists, sequences, object identity, a boolean property, and the
// file URL of a path.
#pragma once

#include "docops/word/uno/utf8.h"

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/uno/Any.hxx>
#include <com/sun/star/uno/Reference.hxx>
#include <com/sun/star/uno/Sequence.hxx>

#include <filesystem>
#include <utility>
#include <vector>

namespace word::uno {

namespace css = ::com::sun::star;
using css::uno::Any;
using css::uno::Reference;
using css::uno::Sequence;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;
namespace fs = std::filesystem;

css::beans::PropertyValue prop(const char* name, const Any& value);

template <class T>
Sequence<T> seq(const std::vector<T>& v)
{
    return Sequence<T>(v.data(), static_cast<sal_Int32>(v.size()));
}

// The file URL of an absolute path, by which the office finds the file by its
// bytes (also when its name is not valid UTF-8); throws word::Error for a
// relative path.
OUString file_url(const fs::path& path);

using Props = std::vector<std::pair<OUString, Any>>;

void set_props(const Reference<css::uno::XInterface>& target, const Props& props);

// Whether two references are one object.
inline bool same_object(const Reference<css::uno::XInterface>& a, const Reference<css::uno::XInterface>& b)
{
    return Reference<css::uno::XInterface>(a, UNO_QUERY) == Reference<css::uno::XInterface>(b, UNO_QUERY);
}

// A boolean property of an object; the fallback when its value is void.
bool get_bool(const Reference<css::beans::XPropertySet>& p, const char* name, bool fallback);

} // namespace word::uno
