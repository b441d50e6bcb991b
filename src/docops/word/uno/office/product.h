// What the office says about itself.
#pragma once

#include <com/sun/star/uno/XComponentContext.hpp>

#include <string>

namespace word::uno {

// The office's product name and version from its configuration, such as
// "LibreOffice 25.2.3.2"; empty when it does not say. Never throws.
std::string product_version(const ::com::sun::star::uno::Reference<::com::sun::star::uno::XComponentContext>& context);

} // namespace word::uno
