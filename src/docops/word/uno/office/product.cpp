/*
 * Asks a connected office for its own name and version by opening the product node of its
 * configuration and joining the two values it reads there. A UNO exception on the way, a lost
 * connection included, ends in an empty string, so a start need not fail over a missing version.
 */
#include "docops/word/uno/office/product.h"

#include <com/sun/star/beans/NamedValue.hpp>
#include <com/sun/star/configuration/theDefaultProvider.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>

namespace word::uno {

namespace css = ::com::sun::star;
using css::uno::Reference;
using css::uno::UNO_QUERY_THROW;
using ::rtl::OUString;

std::string product_version(const Reference<css::uno::XComponentContext>& context)
{
    try {
        auto provider = css::configuration::theDefaultProvider::get(context);
        css::beans::NamedValue path;
        path.Name = "nodepath";
        path.Value <<= OUString("/org.openoffice.Setup/Product");
        css::uno::Sequence<css::uno::Any> args(1);
        args.getArray()[0] <<= path;
        Reference<css::container::XNameAccess> product(
            provider->createInstanceWithArguments("com.sun.star.configuration.ConfigurationAccess", args),
            UNO_QUERY_THROW);
        // An extraction that does not fit leaves its string empty, which the fallbacks below rely
        // on.
        OUString name, version;
        product->getByName("ooName") >>= name;
        product->getByName("ooSetupVersionAboutBox") >>= version;
        if (version.isEmpty())
            product->getByName("ooSetupVersion") >>= version;
        // With only one of the two known, it stands alone, without a stray space.
        const OUString both = name.isEmpty() ? version : version.isEmpty() ? name : name + " " + version;
        return OUStringToOString(both, RTL_TEXTENCODING_UTF8).getStr();
    } catch (const css::uno::Exception&) {
        return {};
    }
}

} // namespace word::uno
