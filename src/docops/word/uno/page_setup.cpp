#include "docops/word/uno/page_setup.h"

#include "docops/word/uno/document.h"
#include "docops/word/uno/formatting.h"
#include "docops/word/uno/headers.h"

#include <com/sun/star/beans/XMultiPropertySet.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/style/XStyle.hpp>

#include <algorithm>

namespace word::uno {

// A page style the pages use, with what the page setup reads of it.
struct PageStyle {
    OUString name;
    Reference<css::beans::XMultiPropertySet> style;
    OUString follow;
    bool landscape = false;
    sal_Int32 width = 0, height = 0;
};

// The page styles the pages use, as the page setup last read them.
struct PageStyles {
    Reference<css::container::XIndexAccess> family;
    sal_Int32 count = -1;
    std::vector<PageStyle> styles;
};

namespace {

PageStyle read_style(const OUString& name, const Reference<css::beans::XMultiPropertySet>& style)
{
    static const OUString names[] = {"FollowStyle", "Height", "IsLandscape", "Width"};
    const auto values = style->getPropertyValues(Sequence<OUString>(names, 4));
    PageStyle s;
    s.name = name;
    s.style = style;
    values[0] >>= s.follow;
    values[1] >>= s.height;
    values[2] >>= s.landscape;
    values[3] >>= s.width;
    return s;
}

void write_shape(PageStyle& s, bool landscape, sal_Int32 width, sal_Int32 height)
{
    if (s.landscape == landscape && s.width == width && s.height == height)
        return;
    static const OUString names[] = {"Height", "IsLandscape", "Width"};
    const Any values[] = {Any(height), Any(landscape), Any(width)};
    s.style->setPropertyValues(Sequence<OUString>(names, 3), Sequence<Any>(values, 3));
    s.landscape = landscape;
    s.width = width;
    s.height = height;
}

// The page styles the pages use: those in use, the style of the first page
// when nothing names it, and the styles that follow them (a distinct first
// page is followed by the next pages' style). Each is named once.
std::vector<PageStyle> page_styles_used(DocImpl& doc, const Reference<css::container::XIndexAccess>& family)
{
    std::vector<PageStyle> out;
    Reference<css::container::XNameAccess> names(family, UNO_QUERY_THROW);
    auto add = [&](const OUString& name, Reference<css::beans::XMultiPropertySet> style) {
        if (name.isEmpty() || std::any_of(out.begin(), out.end(), [&](const auto& u) { return u.name == name; }))
            return;
        if (!style.is() && names->hasByName(name))
            style.set(names->getByName(name), UNO_QUERY);
        if (style.is())
            out.push_back(read_style(name, style));
    };
    for (sal_Int32 i = 0, n = family->getCount(); i < n; ++i) {
        Reference<css::style::XStyle> style(family->getByIndex(i), UNO_QUERY);
        if (style.is() && style->isInUse())
            add(style->getName(), Reference<css::beans::XMultiPropertySet>(style, UNO_QUERY));
    }
    OUString first; // the page style where the text starts
    Reference<css::beans::XPropertySet>(doc.body()->createTextCursor(), UNO_QUERY_THROW)
        ->getPropertyValue("PageStyleName") >>= first;
    add(first, {});
    if (out.empty())
        add("Standard", {});
    for (std::size_t i = 0; i < out.size(); ++i)
        add(out[i].follow, {});
    return out;
}

class PageSetupImpl : public word::PageSetup {
public:
    explicit PageSetupImpl(DocImpl& doc) : doc_(doc) {}
    // A4 keeps each page style's orientation. Each style the pages use is
    // written at most once, not at all when it is already so.
    void PaperSize(int value) override
    {
        if (value != word::wdPaperA4)
            throw word::Error(doc_.path, "paper size " + std::to_string(value) + " is not supported (only 7, A4)");
        doc_.call([&] {
            lock_view(doc_);
            for (auto& s : styles())
                write_shape(s, s.landscape, s.landscape ? 29700 : 21000, s.landscape ? 21000 : 29700);
        });
    }
    void Orientation(int value) override
    {
        if (value != 0 && value != 1)
            throw word::Error(doc_.path, "orientation " + std::to_string(value) + " is not supported");
        doc_.call([&] {
            lock_view(doc_);
            for (auto& s : styles()) {
                const sal_Int32 lo = std::min(s.width, s.height), hi = std::max(s.width, s.height);
                write_shape(s, value == 1, value == 1 ? hi : lo, value == 1 ? lo : hi);
            }
        });
    }
    // The setting written last; else on when any page style shows headers or
    // footers of its own on even pages.
    bool OddAndEvenPagesHeaderFooter() override
    {
        return doc_.call([&] {
            if (doc_.sections.odd_and_even)
                return *doc_.sections.odd_and_even;
            for (const auto& name : styles_in_use(doc_)) {
                auto style = doc_.page_style(name);
                if ((get_bool(style, "HeaderIsOn", false) && !get_bool(style, "HeaderIsShared", true)) ||
                    (get_bool(style, "FooterIsOn", false) && !get_bool(style, "FooterIsShared", true)))
                    return true;
            }
            return false;
        });
    }
    // Writer keeps the setting with each style's header and footer: a style
    // with neither switched on takes it when one is (headers.cpp). A style
    // is written only where the setting differs.
    void OddAndEvenPagesHeaderFooter(bool on) override
    {
        doc_.call([&] {
            doc_.sections.odd_and_even = on;
            for (const auto& name : styles_in_use(doc_)) {
                auto style = doc_.page_style(name);
                if (get_bool(style, "HeaderIsOn", false) && get_bool(style, "HeaderIsShared", true) == on)
                    style->setPropertyValue("HeaderIsShared", Any(!on));
                if (get_bool(style, "FooterIsOn", false) && get_bool(style, "FooterIsShared", true) == on)
                    style->setPropertyValue("FooterIsShared", Any(!on));
            }
        });
    }

private:
    // The styles the pages use. While formatting holds the view, the page
    // setup is the only thing that changes page styles and the styles the
    // pages use stay those it found, unless styles were added to the
    // document: one reading serves the size and the orientation alike.
    std::vector<PageStyle>& styles()
    {
        auto& known = doc_.pages.known;
        if (!known) {
            known = std::make_shared<PageStyles>();
            known->family.set(doc_.page_styles(), UNO_QUERY_THROW);
        }
        const sal_Int32 count = known->family->getCount();
        if (count != known->count) {
            known->styles = page_styles_used(doc_, known->family);
            known->count = count;
        }
        return known->styles;
    }

    DocImpl& doc_;
};

} // namespace

std::unique_ptr<word::PageSetup> make_page_setup(DocImpl& doc) { return std::make_unique<PageSetupImpl>(doc); }

} // namespace word::uno
