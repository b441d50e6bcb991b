/*
 * Presents a document's page styles and text sections as Word's sections, and finds the header and
 * footer stories of each. read_sections walks the body and keeps the list in the document's state;
 * the objects handed out hold the document and plain indexes into that list. A story is looked up
 * only when the callback given to story_range runs: it goes through resolve_story, which picks
 * page style and property and may switch the header or footer on. styles_in_use builds on the same
 * list.
 */
#include "docops/word/uno/headers.h"

#include "docops/word/uno/document.h"
#include "docops/word/uno/ranges.h"

#include <com/sun/star/beans/XPropertySetInfo.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/style/XStyle.hpp>
#include <com/sun/star/text/XTextSection.hpp>

#include <algorithm>

namespace word::uno {

namespace {

// The page style properties that differ between headers and footers, so that resolve_story serves
// both with the same steps.
struct StoryNames {
    const char* on;
    const char* shared;
    const char* main;
    const char* left;
    const char* first;
};
constexpr StoryNames header_names{"HeaderIsOn", "HeaderIsShared", "HeaderText", "HeaderTextLeft", "HeaderTextFirst"};
constexpr StoryNames footer_names{"FooterIsOn", "FooterIsShared", "FooterText", "FooterTextLeft", "FooterTextFirst"};

// The story of a section at a position: Word's primary (0), first page (1) and
// even pages (2). A section whose first page has a page style of its own (the
// way Writer imports Word's "different first page") takes the first-page
// story from that style and the others from its follow style; otherwise the
// first page story is the style's own first-page text when the style shows one.
// A story switched on takes the odd-and-even setting written last.
Story resolve_story(DocImpl& doc, const SectionInfo& section, int position, const StoryNames& names, bool switch_on)
{
    // With style "First Page" and follow "Standard", position 1 reads "First Page" while positions
    // 0 and 2 read "Standard". With no follow, all three read the one style.
    const bool first_style = !section.follow.isEmpty();
    const OUString& name = position == 1 || !first_style ? section.style : section.follow;
    auto style = doc.page_style(name);
    bool on = get_bool(style, names.on, false);
    // Says whether the story is shown, switching it on first if the caller allows that. "Shared"
    // is the opposite of odd-and-even, so equal values mean a mismatch: odd_and_even true with
    // shared true writes shared false, while true with false is left alone.
    auto make_shown = [&] {
        if (!on && switch_on) {
            style->setPropertyValue(OUString::createFromAscii(names.on), Any(true));
            on = true;
            if (doc.sections.odd_and_even && get_bool(style, names.shared, true) == *doc.sections.odd_and_even)
                style->setPropertyValue(OUString::createFromAscii(names.shared), Any(!*doc.sections.odd_and_even));
        }
        return on;
    };
    // Reads the text when called, so it must come after make_shown: a style whose header is off
    // has no text to give.
    auto story = [&](const char* property) {
        Story out{nullptr, name, OUString::createFromAscii(property)};
        style->getPropertyValue(out.property) >>= out.text;
        return out;
    };
    switch (position) {
    case 0: return make_shown() ? story(names.main) : Story{};
    case 1:
        // The section's first style serves the first page alone, so its main text is the
        // first-page story.
        if (first_style)
            return make_shown() ? story(names.main) : Story{};
        // Returns before make_shown, so asking for a first-page story the style does not keep
        // apart never switches the header on.
        if (get_bool(style, "FirstIsShared", true))
            return {};
        return make_shown() ? story(names.first) : Story{};
    case 2:
        // Tests the state as it stands and ignores switch_on: even pages get a story only where
        // the header is on already and not shared.
        if (!on || get_bool(style, names.shared, true))
            return {};
        return story(names.left);
    }
    return {};
}

} // namespace

class HeaderFooterImpl : public word::HeaderFooter {
public:
    HeaderFooterImpl(std::shared_ptr<DocImpl> doc, int section, int position, bool header)
        : doc_(std::move(doc)), section_(section), position_(position), header_(header)
    {
    }
    std::shared_ptr<word::Range> Range() override
    {
        doc_->call([] {});
        auto doc = doc_;
        const int s = section_, p = position_;
        const bool h = header_;
        // Copies the values instead of capturing this, so the callback may outlive this object.
        // The section is looked up by index at each run; at() throws if the list has become too
        // short.
        return story_range(doc_, [doc, s, p, h](bool switch_on) {
            return resolve_story(*doc, read_sections(*doc).at(static_cast<std::size_t>(s)), p,
                                 h ? header_names : footer_names, switch_on);
        });
    }

private:
    std::shared_ptr<DocImpl> doc_;
    int section_, position_;
    bool header_;
};

class HeadersFootersImpl : public word::HeadersFooters {
public:
    HeadersFootersImpl(std::shared_ptr<DocImpl> doc, int section, bool header)
        : doc_(std::move(doc)), section_(section), header_(header)
    {
    }
    int Count() override
    {
        // The three positions exist for every section, whether or not their stories are shown.
        doc_->call([] {});
        return 3;
    }
    std::shared_ptr<word::HeaderFooter> Item(int position) override
    {
        doc_->call([] {});
        if (position < 0 || position > 2)
            throw word::Error(doc_->path, "no header or footer position " + std::to_string(position));
        return std::make_shared<HeaderFooterImpl>(doc_, section_, position, header_);
    }

private:
    std::shared_ptr<DocImpl> doc_;
    int section_;
    bool header_;
};

class SectionImpl : public word::Section {
public:
    SectionImpl(std::shared_ptr<DocImpl> doc, int index) : headers_(doc, index, true), footers_(doc, index, false) {}
    word::HeadersFooters& Headers() override { return headers_; }
    word::HeadersFooters& Footers() override { return footers_; }

private:
    HeadersFootersImpl headers_, footers_;
};

class SectionsImpl : public word::Sections {
public:
    // Holds a plain reference because the document's own state has a place for this object
    // (SectionsState::handle); a shared pointer there would keep the document alive for good. Item
    // hands out sections that do share ownership.
    explicit SectionsImpl(DocImpl& doc) : doc_(doc) {}
    int Count() override
    {
        return doc_.call([&] { return static_cast<int>(read_sections(doc_).size()); });
    }
    std::shared_ptr<word::Section> Item(int position) override
    {
        const int count = Count();
        if (position < 0 || position >= count)
            throw word::Error(doc_.path, "no section " + std::to_string(position) + " (the document has " +
                                             std::to_string(count) + ")");
        return std::make_shared<SectionImpl>(doc_.shared_from_this(), position);
    }

private:
    DocImpl& doc_;
};

std::unique_ptr<word::Sections> make_sections(DocImpl& doc) { return std::make_unique<SectionsImpl>(doc); }

// Word's sections as Writer imports them: a section break that starts a new
// page becomes a page style change at the section's first paragraph (or
// table), a continuous one a text section. A new section starts at the first
// element, at each page style change and where the top-level text section
// changes.
const std::vector<SectionInfo>& read_sections(DocImpl& doc)
{
    auto& sections = doc.sections.list;
    if (doc.sections.read)
        return sections;
    // Drops what a read that threw halfway left behind; the read flag is set only at the end, so
    // such a read starts over.
    sections.clear();
    Reference<css::container::XEnumerationAccess> access(doc.body(), UNO_QUERY_THROW);
    auto e = access->createEnumeration();
    OUString current;
    Reference<css::uno::XInterface> previous_section;
    bool first = true;
    auto styles = doc.page_styles();
    while (e->hasMoreElements()) {
        Reference<css::beans::XPropertySet> element(e->nextElement(), UNO_QUERY);
        if (!element.is())
            continue;
        OUString desc;
        element->getPropertyValue("PageDescName") >>= desc;
        Reference<css::text::XTextSection> ts;
        element->getPropertyValue("TextSection") >>= ts;
        // Climbs to the outermost text section, so that entering or leaving a nested one starts no
        // new section.
        while (ts.is() && ts->getParentSection().is())
            ts = ts->getParentSection();
        Reference<css::uno::XInterface> section_id(ts, UNO_QUERY);
        // A first element without a page style change of its own still lies on some page style:
        // the one in effect there, or "Standard" when the element names none.
        if (first && desc.isEmpty()) {
            Reference<css::beans::XPropertySetInfo> info = element->getPropertySetInfo();
            if (info->hasPropertyByName("PageStyleName"))
                element->getPropertyValue("PageStyleName") >>= current;
            if (current.isEmpty())
                current = "Standard";
        }
        if (!desc.isEmpty())
            current = desc;
        // For five elements, plain, page style change, in text section A, in A, plain, sections
        // start at the first, second, third and fifth: four in all. The last two carry on the page
        // style in current, and so share its headers with the second.
        if (first || !desc.isEmpty() || section_id != previous_section) {
            SectionInfo info{current, {}};
            OUString follow;
            if (styles->hasByName(current))
                Reference<css::beans::XPropertySet>(styles->getByName(current), UNO_QUERY_THROW)
                    ->getPropertyValue("FollowStyle") >>= follow;
            // A style that follows itself simply repeats and has no distinct first page. The
            // follow style must also exist, since resolve_story looks it up by name.
            if (!follow.isEmpty() && follow != current && styles->hasByName(follow))
                info.follow = follow;
            sections.push_back(info);
        }
        previous_section = section_id;
        first = false;
    }
    // Even a body that yielded no element has one section, so index 0 is always valid.
    if (sections.empty())
        sections.push_back({"Standard", {}});
    doc.sections.read = true;
    return sections;
}

std::vector<OUString> styles_in_use(DocImpl& doc)
{
    std::vector<OUString> out;
    // Keeps the order of first appearance and skips the empty follow of sections without a
    // distinct first page.
    auto add = [&](const OUString& n) {
        if (!n.isEmpty() && std::find(out.begin(), out.end(), n) == out.end())
            out.push_back(n);
    };
    for (const auto& s : read_sections(doc)) {
        add(s.style);
        add(s.follow);
    }
    // Adds the styles the office reports in use that no section starts with or names as its
    // follow.
    auto styles = doc.page_styles();
    for (const auto& name : styles->getElementNames()) {
        Reference<css::style::XStyle> style(styles->getByName(name), UNO_QUERY);
        if (style.is() && style->isInUse())
            add(name);
    }
    return out;
}

} // namespace word::uno
