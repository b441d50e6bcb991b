#include "docops/word/uno/find.h"

#include "docops/word/uno/document.h"
#include "docops/word/uno/formatting.h"
#include "docops/word/uno/wildcards.h"

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/beans/XPropertyState.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/i18n/TransliterationModules.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/lang/IllegalArgumentException.hpp>
#include <com/sun/star/text/XTextCursor.hpp>
#include <com/sun/star/text/XTextRangeCompare.hpp>
#include <com/sun/star/text/XTextTable.hpp>
#include <com/sun/star/util/SearchAlgorithms2.hpp>
#include <com/sun/star/util/SearchOptions2.hpp>
#include <com/sun/star/util/TextSearch2.hpp>
#include <com/sun/star/util/XPropertyReplace.hpp>
#include <com/sun/star/util/XReplaceDescriptor.hpp>
#include <com/sun/star/util/XReplaceable.hpp>
#include <com/sun/star/util/XSearchable.hpp>
#include <rtl/ustrbuf.hxx>

#include <algorithm>
#include <set>
#include <utility>

namespace word::uno {

class ReplacementImpl : public word::Replacement {
public:
    ReplacementImpl()
        : font_([this](const Props& p) {
              for (const auto& [n, v] : p) {
                  auto it = std::find_if(props_.begin(), props_.end(), [&](const auto& x) { return x.first == n; });
                  if (it != props_.end())
                      it->second = v;
                  else
                      props_.emplace_back(n, v);
              }
          })
    {
    }
    void ClearFormatting() override { props_.clear(); }
    word::Font& Font() override { return font_; }
    const Props& props() const { return props_; }

private:
    Props props_;
    FontImpl font_;
};

// A character property and a value that mark the main text while Writer's
// own replace-all works on it (FindImpl::Execute).
struct Mark {
    const char* name;
    Any value;
};

// What the passes over a document's main text need, found once for it: the
// mark it can carry (none when its text uses every mark's property), the
// hyperlinks Writer would cut, and Writer's replace-all set to search text
// that carries the mark.
struct MainSearch {
    const Mark* mark = nullptr;
    std::vector<Reference<css::text::XTextRange>> links;
    Reference<css::util::XReplaceable> replaceable;
    Reference<css::util::XReplaceDescriptor> descriptor;
    int case_sensitive = -1;
    bool replaces_attributes = false;
};

class FindImpl : public word::Find {
public:
    explicit FindImpl(std::function<std::shared_ptr<DocImpl>()> doc) : doc_(std::move(doc)) {}
    void ClearFormatting() override {}
    word::Replacement& Replacement() override { return replacement_; }
    bool Execute(const std::string& FindText, bool MatchCase, bool MatchWholeWord, bool MatchWildcards,
                 bool MatchSoundsLike, bool MatchAllWordForms, bool Forward, int Wrap, bool Format,
                 const std::string& ReplaceWith, int Replace) override;

private:
    MainSearch& main_search(DocImpl& doc);
    bool replace_each(DocImpl& doc, const Reference<css::util::XReplaceDescriptor>& descriptor,
                      const SearchPattern& pattern, bool wildcards, const Props& attributes);

    std::function<std::shared_ptr<DocImpl>()> doc_;
    ReplacementImpl replacement_;
};

namespace {

// The names of the tables of a text and of the tables nested in their cells.
void collect_tables(const Reference<css::text::XText>& text, std::set<OUString>& names)
{
    Reference<css::container::XEnumerationAccess> access(text, UNO_QUERY_THROW);
    auto e = access->createEnumeration();
    while (e->hasMoreElements()) {
        Reference<css::text::XTextTable> table(e->nextElement(), UNO_QUERY);
        if (!table.is())
            continue;
        names.insert(Reference<css::container::XNamed>(table, UNO_QUERY_THROW)->getName());
        for (const auto& cell : table->getCellNames())
            collect_tables(Reference<css::text::XText>(table->getCellByName(cell), UNO_QUERY_THROW), names);
    }
}

// Whether a found range lies in the main text: the body, or a table of the
// body (at any depth); not a header, footer, frame or note.
class MainText {
public:
    explicit MainText(Reference<css::text::XText> body) : body_(std::move(body)) {}
    bool contains(const Reference<css::text::XTextRange>& range)
    {
        Reference<css::text::XText> text = range->getText();
        if (text.is() && same_object(text, body_))
            return true;
        // A cell of a table (a header's table is no table of the body).
        Reference<css::table::XCell> cell(text, UNO_QUERY);
        if (!cell.is())
            return false;
        Reference<css::beans::XPropertySet> props(range, UNO_QUERY);
        Reference<css::container::XNamed> table;
        if (props.is())
            props->getPropertyValue("TextTable") >>= table;
        if (!table.is())
            return false;
        if (!tables_read_) {
            collect_tables(body_, tables_);
            tables_read_ = true;
        }
        return tables_.count(table->getName()) != 0;
    }

private:
    Reference<css::text::XText> body_;
    std::set<OUString> tables_;
    bool tables_read_ = false;
};

// A LibreOffice replacement text ("&", "$n", "\x") for one match.
OUString expand(const OUString& replacement, const OUString& found, const css::util::SearchResult& result)
{
    auto group = [&](sal_Int32 n) -> OUString {
        if (n >= result.subRegExpressions)
            return {};
        const sal_Int32 a = result.startOffset[n], b = result.endOffset[n];
        if (a < 0 || b < a)
            return {};
        return found.copy(a, b - a);
    };
    OUStringBuffer out;
    for (sal_Int32 i = 0; i < replacement.getLength(); ++i) {
        const sal_Unicode c = replacement[i];
        if (c == '\\' && i + 1 < replacement.getLength()) {
            out.append(replacement[++i]);
        } else if (c == '&') {
            out.append(group(0));
        } else if (c == '$' && i + 1 < replacement.getLength() && replacement[i + 1] >= '0' &&
                   replacement[i + 1] <= '9') {
            out.append(group(replacement[++i] - '0'));
        } else {
            out.append(c);
        }
    }
    return out.makeStringAndClear();
}

// Writer writes a hyperlink to a place inside another file (an address with
// "#") as a field, which it ends with the first run of the link's text in the
// saved file: the rest of the text would lose the link. Such links of the main
// text are kept in one run: a formatting pass formats them whole, a pass that
// changes text leaves them alone (a "。" among Latin letters starts a run).
std::vector<Reference<css::text::XTextRange>> field_links(DocImpl& doc, MainText& main)
{
    std::vector<Reference<css::text::XTextRange>> out;
    Reference<css::util::XSearchable> searchable(doc.component, UNO_QUERY_THROW);
    auto descriptor = searchable->createSearchDescriptor();
    descriptor->setSearchString(OUString());
    Reference<css::util::XPropertyReplace> attributes(descriptor, UNO_QUERY_THROW);
    attributes->setSearchAttributes(seq(std::vector{prop("HyperLinkURL", Any(OUString()))}));
    attributes->setValueSearch(false); // any address
    auto links = searchable->findAll(descriptor);
    for (sal_Int32 i = 0; links.is() && i < links->getCount(); ++i) {
        Reference<css::text::XTextRange> link(links->getByIndex(i), UNO_QUERY);
        Reference<css::beans::XPropertySet> props(link, UNO_QUERY);
        OUString url;
        if (props.is() && (props->getPropertyValue("HyperLinkURL") >>= url) && url.indexOf('#') > 0 &&
            main.contains(link))
            out.push_back(link);
    }
    return out;
}

// Whether a range lies within one of the links.
bool within(const Reference<css::text::XTextRange>& range, const std::vector<Reference<css::text::XTextRange>>& links)
{
    if (links.empty())
        return false;
    Reference<css::text::XTextRangeCompare> compare(range->getText(), UNO_QUERY);
    if (!compare.is())
        return false;
    for (const auto& link : links) {
        try {
            if (compare->compareRegionStarts(link, range) >= 0 && compare->compareRegionEnds(range, link) >= 0)
                return true;
        } catch (const css::lang::IllegalArgumentException&) {
            // The link lies in another text.
        }
    }
    return false;
}

// A mark the main text carries while Writer's own replace-all works on it:
// the search then reaches the main text only, and a replacement that is the
// text found changes formatting only (Writer rewrites no text when a search
// names formatting and the replacement text is empty). The mark is a
// character property with a value no one gives text, on text that has no
// such property of its own (main_state); it is removed before the next call
// other than another pass reaches the document (SearchState::restore).
const Mark marks[] = {{"CharScaleWidth", Any(sal_Int16(1))}, {"CharKerning", Any(sal_Int16(-7))}};

// What the main text holds of the marks' properties and of hyperlinks, read
// in one call for each of its texts.
struct MainState {
    const Mark* mark = nullptr; // the first mark no text uses, if any
    bool links = false;         // whether it has hyperlinks
};

MainState main_state(const Targets& main)
{
    std::vector<OUString> names;
    for (const auto& m : marks)
        names.push_back(OUString::createFromAscii(m.name));
    names.push_back("HyperLinkURL");
    std::vector<bool> used(names.size(), false);
    for (const auto& text : main.texts()) {
        const auto states = Reference<css::beans::XPropertyState>(text, UNO_QUERY_THROW)->getPropertyStates(seq(names));
        for (sal_Int32 i = 0; i < states.getLength(); ++i)
            used[i] = used[i] || states[i] != css::beans::PropertyState_DEFAULT_VALUE;
    }
    MainState out;
    for (std::size_t i = 0; i < std::size(marks) && !out.mark; ++i)
        if (!used[i])
            out.mark = &marks[i];
    out.links = used.back();
    return out;
}

void clear_mark(const Reference<css::uno::XInterface>& range, const Mark& mark)
{
    Reference<css::beans::XPropertyState>(range, UNO_QUERY_THROW)
        ->setPropertyToDefault(OUString::createFromAscii(mark.name));
}

Sequence<css::beans::PropertyValue> values(const Props& props)
{
    std::vector<css::beans::PropertyValue> out;
    for (const auto& [n, v] : props) {
        css::beans::PropertyValue p;
        p.Name = n;
        p.Value = v;
        out.push_back(p);
    }
    return seq(out);
}

} // namespace

std::unique_ptr<word::Find> make_find(std::function<std::shared_ptr<DocImpl>()> doc)
{
    return std::make_unique<FindImpl>(std::move(doc));
}

MainSearch& FindImpl::main_search(DocImpl& doc)
{
    if (!doc.search.main) {
        auto m = std::make_shared<MainSearch>();
        const MainState state = main_state(main_text(doc));
        m->mark = state.mark;
        if (m->mark) {
            if (state.links) {
                MainText text(doc.body());
                m->links = field_links(doc, text);
            }
            m->replaceable.set(doc.component, UNO_QUERY_THROW);
            m->descriptor = m->replaceable->createReplaceDescriptor();
            m->descriptor->setPropertyValue("SearchRegularExpression", Any(true));
            Reference<css::util::XPropertyReplace> replace(m->descriptor, UNO_QUERY_THROW);
            replace->setSearchAttributes(values({{OUString::createFromAscii(m->mark->name), m->mark->value}}));
            replace->setValueSearch(true);
        }
        doc.search.main = m;
    }
    return *doc.search.main;
}

// Replace-all over the document's main text (body and its tables), whatever is
// selected, changing only what the replacement changes: what the replacement
// keeps of the match is context of the search (translate_search), not part of
// the match. Writer's own search also reaches headers, footers, frames and
// notes, which Word's main story does not; Writer's replace-all works on the
// main text alone while it carries a mark (main_state). A hyperlink that Writer
// would cut (field_links) keeps its text and takes formatting whole.
bool FindImpl::Execute(const std::string& FindText, bool MatchCase, bool MatchWholeWord, bool MatchWildcards,
                       bool MatchSoundsLike, bool MatchAllWordForms, bool /*Forward*/, int Wrap, bool Format,
                       const std::string& ReplaceWith, int Replace)
{
    auto doc = doc_();
    auto refuse = [&](const std::string& what) {
        throw word::Error(doc->path, "find: " + what + " is not supported by this engine");
    };
    if (MatchCase)
        refuse("MatchCase");
    if (MatchWholeWord)
        refuse("MatchWholeWord");
    if (MatchSoundsLike)
        refuse("MatchSoundsLike");
    if (MatchAllWordForms)
        refuse("MatchAllWordForms");
    if (Wrap != 1)
        refuse("Wrap " + std::to_string(Wrap));
    if (Replace != 2)
        refuse("Replace " + std::to_string(Replace));
    SearchPattern pattern;
    try {
        pattern = translate_search(FindText, ReplaceWith, MatchWildcards);
    } catch (const word::Error& e) {
        throw word::Error(doc->path, e.reason());
    }
    const Props attributes = Format ? replacement_.props() : Props{};
    // The mark a pass just before left on the main text serves this one.
    std::function<void()> marked = std::exchange(doc->search.restore, nullptr);
    try {
        return doc->call([&] {
            lock_view(*doc);
            MainSearch& main = main_search(*doc);
            if (!main.mark) {
                Reference<css::util::XReplaceable> replaceable(doc->component, UNO_QUERY_THROW);
                auto descriptor = replaceable->createReplaceDescriptor();
                descriptor->setSearchString(ustr(pattern.find));
                set_props(descriptor,
                          {{"SearchCaseSensitive", Any(MatchWildcards)}, {"SearchRegularExpression", Any(true)}});
                return replace_each(*doc, descriptor, pattern, MatchWildcards, attributes);
            }
            const Mark& mark = *main.mark;
            auto& descriptor = main.descriptor;
            descriptor->setSearchString(ustr(pattern.find));
            if (main.case_sensitive != int(MatchWildcards)) {
                descriptor->setPropertyValue("SearchCaseSensitive", Any(MatchWildcards));
                main.case_sensitive = MatchWildcards;
            }
            descriptor->setReplaceString(pattern.same_text ? OUString() : ustr(pattern.replace));
            if (!attributes.empty() || main.replaces_attributes)
                Reference<css::util::XPropertyReplace>(descriptor, UNO_QUERY_THROW)
                    ->setReplaceAttributes(values(attributes));
            main.replaces_attributes = !attributes.empty();
            const auto texts = main_text(*doc).texts();
            if (!marked) {
                // (A table's cursor marks it whole; its cells lose the mark one by one.)
                for (const auto& t : main_text(*doc).cursors)
                    Reference<css::beans::XPropertySet>(t, UNO_QUERY_THROW)
                        ->setPropertyValue(OUString::createFromAscii(mark.name), mark.value);
                for (const auto& t : main_text(*doc).tables)
                    Reference<css::beans::XPropertySet>(t, UNO_QUERY_THROW)
                        ->setPropertyValue(OUString::createFromAscii(mark.name), mark.value);
                marked = [texts, &mark] {
                    for (const auto& t : texts)
                        clear_mark(t, mark);
                };
            }
            if (!pattern.same_text)
                for (const auto& link : main.links)
                    clear_mark(link, mark);
            const sal_Int32 replaced =
                main.replaceable->replaceAll(Reference<css::util::XSearchDescriptor>(descriptor, UNO_QUERY_THROW));
            if (pattern.same_text && replaced > 0 && !attributes.empty())
                for (const auto& link : main.links)
                    set_props(link, attributes);
            doc->search.restore = std::exchange(marked, nullptr);
            return replaced > 0;
        });
    } catch (...) {
        if (marked) {
            try {
                marked();
            } catch (...) {
                // The call's own failure is the one to report.
            }
        }
        throw;
    }
}

// The same replace-all, match by match, for a document whose main text uses
// every mark's property: the matches are found with Writer's search in all
// stories, those of the main text are replaced here as Writer would (the new
// text goes in before the old is removed, so that a bookmark or hyperlink
// around the old text holds the new). Its cost grows faster than the
// document: a fallback.
bool FindImpl::replace_each(DocImpl& doc, const Reference<css::util::XReplaceDescriptor>& descriptor,
                            const SearchPattern& pattern, bool wildcards, const Props& attributes)
{
    const OUString find = ustr(pattern.find), replace = ustr(pattern.replace);
    Reference<css::util::XSearchable> searchable(doc.component, UNO_QUERY_THROW);
    auto found = searchable->findAll(Reference<css::util::XSearchDescriptor>(descriptor, UNO_QUERY_THROW));
    const sal_Int32 count = found.is() ? found->getCount() : 0;
    if (count == 0)
        return false;
    auto match = [&](sal_Int32 i) { return Reference<css::text::XTextRange>(found->getByIndex(i), UNO_QUERY); };
    MainText main(doc.body());
    auto in_main = [&](sal_Int32 i) {
        auto range = match(i);
        return range.is() && main.contains(range);
    };
    // Writer lists the matches story by story, the main text last: its
    // matches are those from the first that lies in it, found by halves.
    sal_Int32 first = 0, past = count;
    while (first < past) {
        const sal_Int32 mid = first + (past - first) / 2;
        if (in_main(mid))
            past = mid;
        else
            first = mid + 1;
    }
    if (first == count)
        return false;
    const auto links = field_links(doc, main);
    if (pattern.same_text) {
        if (!attributes.empty()) {
            for (sal_Int32 i = first; i < count; ++i)
                set_props(match(i), attributes);
            for (const auto& link : links)
                set_props(link, attributes);
        }
        return true;
    }
    // The groups of each match, for a replacement that refers to them.
    Reference<css::util::XTextSearch2> searcher;
    if (replace.indexOf('$') >= 0 || replace.indexOf('&') >= 0) {
        searcher = css::util::TextSearch2::create(doc.core->office->context());
        css::util::SearchOptions2 options;
        options.AlgorithmType2 = css::util::SearchAlgorithms2::REGEXP;
        options.searchString = find;
        if (!wildcards)
            options.transliterateFlags = css::i18n::TransliterationModules_IGNORE_CASE;
        searcher->setOptions2(options);
    }
    bool any = false;
    for (sal_Int32 i = first; i < count; ++i) {
        auto range = match(i);
        if (within(range, links))
            continue;
        any = true;
        OUString with = replace;
        if (searcher.is()) {
            const OUString text = range->getString();
            with = expand(replace, text, searcher->searchForward(text, 0, text.getLength()));
        } else {
            with = expand(replace, {}, {});
        }
        auto text = range->getText();
        text->insertString(range->getStart(), with, false);
        range->setString(OUString());
        if (!attributes.empty()) {
            auto cursor = text->createTextCursorByRange(range->getStart());
            cursor->goLeft(static_cast<sal_Int16>(with.getLength()), true);
            set_props(cursor, attributes);
        }
    }
    return any;
}

} // namespace word::uno
