// Page setup: paper size, orientation and odd/even headers, kept by Writer
// with each page style the document uses.
#include "docops/word/uno/core.h"

#include <algorithm>

namespace quno {

namespace {

class PageSetupImpl : public word::PageSetup {
public:
    explicit PageSetupImpl(DocImpl& doc) : doc_(doc) {}
    // A4 keeps each page style's orientation.
    void PaperSize(int value) override
    {
        if (value != 7)
            throw word::Error(doc_.path, "paper size " + std::to_string(value) + " is not supported (only 7, A4)");
        doc_.call([&] {
            for (const auto& name : doc_.styles_in_use()) {
                auto style = doc_.page_style(name);
                const bool landscape = get_bool(style, "IsLandscape", false);
                set_props(style, {{"Width", Any(sal_Int32(landscape ? 29700 : 21000))},
                                  {"Height", Any(sal_Int32(landscape ? 21000 : 29700))}});
            }
        });
    }
    void Orientation(int value) override
    {
        if (value != 0 && value != 1)
            throw word::Error(doc_.path, "orientation " + std::to_string(value) + " is not supported");
        doc_.call([&] {
            for (const auto& name : doc_.styles_in_use()) {
                auto style = doc_.page_style(name);
                sal_Int32 w = 0, h = 0;
                style->getPropertyValue("Width") >>= w;
                style->getPropertyValue("Height") >>= h;
                const sal_Int32 lo = std::min(w, h), hi = std::max(w, h);
                set_props(style, {{"IsLandscape", Any(value == 1)},
                                  {"Width", Any(value == 1 ? hi : lo)},
                                  {"Height", Any(value == 1 ? lo : hi)}});
            }
        });
    }
    // The setting written last; else on when any page style shows headers or
    // footers of its own on even pages.
    bool OddAndEvenPagesHeaderFooter() override
    {
        return doc_.call([&] {
            if (doc_.odd_and_even)
                return *doc_.odd_and_even;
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
    // with neither switched on takes it when one is (headers.cpp). A style
    // is written only where the setting differs.
    void OddAndEvenPagesHeaderFooter(bool on) override
    {
        doc_.call([&] {
            doc_.odd_and_even = on;
            for (const auto& name : doc_.styles_in_use()) {
                auto style = doc_.page_style(name);
                if (get_bool(style, "HeaderIsOn", false) && get_bool(style, "HeaderIsShared", true) == on)
                    style->setPropertyValue("HeaderIsShared", Any(!on));
                if (get_bool(style, "FooterIsOn", false) && get_bool(style, "FooterIsShared", true) == on)
                    style->setPropertyValue("FooterIsShared", Any(!on));
            }
        });
    }

private:
    DocImpl& doc_;
};

} // namespace

std::unique_ptr<word::PageSetup> make_page_setup(DocImpl& doc)
{
    return std::make_unique<PageSetupImpl>(doc);
}

} // namespace quno
