// Page setup: paper size, orientation and odd/even headers, kept by Writer
// with each page style the document uses.
#include "docops/word/uno/core.h"

#include <com/sun/star/beans/XMultiPropertySet.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/style/XStyle.hpp>

#include <algorithm>

namespace quno {

namespace {

// A page style the pages use: those in use, the styles that follow them (a
// distinct first page is followed by the next pages' style) and the style of
// the first page when nothing names it. Each is named once.
struct UsedStyle {
    OUString name;
    Reference<css::beans::XMultiPropertySet> style;
};

std::vector<UsedStyle> page_styles_used(DocImpl& doc)
{
    std::vector<UsedStyle> out;
    auto styles = doc.page_styles();
    auto add = [&](const OUString& name, const Reference<css::uno::XInterface>& style) {
        if (name.isEmpty() || std::any_of(out.begin(), out.end(), [&](const auto& u) { return u.name == name; }))
            return;
        Reference<css::beans::XMultiPropertySet> set(style, UNO_QUERY);
        if (!set.is() && styles->hasByName(name))
            set.set(styles->getByName(name), UNO_QUERY);
        if (set.is())
            out.push_back({name, set});
    };
    Reference<css::container::XIndexAccess> all(styles, UNO_QUERY_THROW);
    for (sal_Int32 i = 0, n = all->getCount(); i < n; ++i) {
        Reference<css::style::XStyle> style(all->getByIndex(i), UNO_QUERY);
        if (style.is() && style->isInUse())
            add(style->getName(), style);
    }
    Reference<css::container::XEnumerationAccess> body(doc.body(), UNO_QUERY_THROW);
    auto first = body->createEnumeration();
    if (first->hasMoreElements()) {
        Reference<css::beans::XPropertySet> element(first->nextElement(), UNO_QUERY);
        OUString name;
        if (element.is() && element->getPropertySetInfo()->hasPropertyByName("PageStyleName"))
            element->getPropertyValue("PageStyleName") >>= name;
        add(name, {});
    }
    if (out.empty())
        add("Standard", {});
    for (std::size_t i = 0; i < out.size(); ++i) {
        OUString follow;
        Reference<css::beans::XPropertySet>(out[i].style, UNO_QUERY_THROW)->getPropertyValue("FollowStyle") >>= follow;
        add(follow, {});
    }
    return out;
}

// A page style's size and orientation, read in one call.
struct PageShape {
    bool landscape = false;
    sal_Int32 width = 0, height = 0;
};

PageShape shape_of(const Reference<css::beans::XMultiPropertySet>& style)
{
    static const OUString names[] = {"Height", "IsLandscape", "Width"};
    const auto values = style->getPropertyValues(Sequence<OUString>(names, 3));
    PageShape s;
    values[0] >>= s.height;
    values[1] >>= s.landscape;
    values[2] >>= s.width;
    return s;
}

void set_shape(const Reference<css::beans::XMultiPropertySet>& style, const PageShape& s)
{
    static const OUString names[] = {"Height", "IsLandscape", "Width"};
    const Any values[] = {Any(s.height), Any(s.landscape), Any(s.width)};
    style->setPropertyValues(Sequence<OUString>(names, 3), Sequence<Any>(values, 3));
}

class PageSetupImpl : public word::PageSetup {
public:
    explicit PageSetupImpl(DocImpl& doc) : doc_(doc) {}
    // A4 keeps each page style's orientation. Each style the pages use is
    // read once and written at most once, not at all when it is already so.
    void PaperSize(int value) override
    {
        if (value != 7)
            throw word::Error(doc_.path, "paper size " + std::to_string(value) + " is not supported (only 7, A4)");
        doc_.call([&] {
            doc_.lock_view();
            for (const auto& [name, style, shape] : known(doc_)) {
                const PageShape a4{shape.landscape, shape.landscape ? 29700 : 21000, shape.landscape ? 21000 : 29700};
                if (a4.width != shape.width || a4.height != shape.height)
                    set_shape(style, a4);
            }
        });
    }
    void Orientation(int value) override
    {
        if (value != 0 && value != 1)
            throw word::Error(doc_.path, "orientation " + std::to_string(value) + " is not supported");
        doc_.call([&] {
            doc_.lock_view();
            for (const auto& [name, style, shape] : known(doc_)) {
                const sal_Int32 lo = std::min(shape.width, shape.height), hi = std::max(shape.width, shape.height);
                const bool landscape = value == 1;
                const PageShape turned{landscape, landscape ? hi : lo, landscape ? lo : hi};
                if (turned.landscape != shape.landscape || turned.width != shape.width || turned.height != shape.height)
                    set_shape(style, turned);
            }
        });
    }
    // On when any page style shows headers or footers of its own on even pages.
    bool OddAndEvenPagesHeaderFooter() override
    {
        return doc_.call([&] {
            for (const auto& name : doc_.styles_in_use()) {
                auto style = doc_.page_style(name);
                if ((get_bool(style, "HeaderIsOn", false) && !get_bool(style, "HeaderIsShared", true)) ||
                    (get_bool(style, "FooterIsOn", false) && !get_bool(style, "FooterIsShared", true)))
                    return true;
            }
            return false;
        });
    }
    // Writer keeps the setting with each style's header and footer: a style
    // with neither switched on cannot carry it.
    void OddAndEvenPagesHeaderFooter(bool on) override
    {
        doc_.call([&] {
            for (const auto& name : doc_.styles_in_use()) {
                auto style = doc_.page_style(name);
                if (get_bool(style, "HeaderIsOn", false))
                    style->setPropertyValue("HeaderIsShared", Any(!on));
                if (get_bool(style, "FooterIsOn", false))
                    style->setPropertyValue("FooterIsShared", Any(!on));
            }
        });
    }

private:
    struct Known {
        OUString name;
        Reference<css::beans::XMultiPropertySet> style;
        PageShape shape;
    };
    // The styles the pages use, with their shapes.
    static std::vector<Known> known(DocImpl& doc)
    {
        std::vector<Known> out;
        for (auto& u : page_styles_used(doc))
            out.push_back({u.name, u.style, shape_of(u.style)});
        return out;
    }

    DocImpl& doc_;
};

} // namespace

std::unique_ptr<word::PageSetup> make_page_setup(DocImpl& doc)
{
    return std::make_unique<PageSetupImpl>(doc);
}

} // namespace quno
