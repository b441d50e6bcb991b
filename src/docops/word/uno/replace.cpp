// Find and replace over the document's main text.
#include "docops/word/uno/core.h"
#include "docops/word/uno/find.h"

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/i18n/TransliterationModules.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/text/XTextTable.hpp>
#include <com/sun/star/util/SearchAlgorithms2.hpp>
#include <com/sun/star/util/SearchOptions2.hpp>
#include <com/sun/star/util/TextSearch2.hpp>
#include <com/sun/star/util/XReplaceDescriptor.hpp>
#include <com/sun/star/util/XSearchable.hpp>
#include <rtl/ustrbuf.hxx>

#include <algorithm>
#include <set>

namespace quno {

// Collects the formatting that replaced text is to get, as a list of property names and values.
// Setting a font attribute ends in the callback, which overwrites an entry of the same name, so
// the last value set wins and a name stands in the list once. No document is touched here;
// FindImpl::Execute reads the list through props().
class ReplacementImpl : public word::Replacement {
public:
    // The callback keeps this object's address, so the object must stay where it was built; in a
    // copy, font_ would still write to the first one's list.
    ReplacementImpl() : font_([this](const Props& p) {
        for (const auto& [n, v] : p) {
            auto it = std::find_if(props_.begin(), props_.end(), [&](const auto& x) { return x.first == n; });
            if (it != props_.end())
                it->second = v;
            else
                props_.emplace_back(n, v);
        }
    }) {}
    void ClearFormatting() override { props_.clear(); }
    word::Font& Font() override { return font_; }
    const Props& props() const { return props_; }

private:
    Props props_;
    FontImpl font_;
};

// Keeps the replacement's formatting between calls, but no document: doc_ is asked at the start of
// Execute, so a search works on what is selected then, not on what was selected when the object
// was made.
class FindImpl : public word::Find {
public:
    explicit FindImpl(std::function<std::shared_ptr<DocImpl>()> doc) : doc_(std::move(doc)) {}
    // No formatting is kept for the text searched for, so there is nothing to clear; the
    // replacement's is cleared through its own object.
    void ClearFormatting() override {}
    word::Replacement& Replacement() override { return replacement_; }
    bool Execute(const std::string& FindText, bool MatchCase, bool MatchWholeWord, bool MatchWildcards,
                 bool MatchSoundsLike, bool MatchAllWordForms, bool Forward, int Wrap, bool Format,
                 const std::string& ReplaceWith, int Replace) override;

private:
    std::function<std::shared_ptr<DocImpl>()> doc_;
    ReplacementImpl replacement_;
};

namespace {

bool same(const Reference<css::uno::XInterface>& a, const Reference<css::uno::XInterface>& b)
{
    // Without the is() tests two empty references would count as the same object.
    return a.is() && b.is() && a == b; // Reference::operator== compares identity
}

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
        // A cell is a text of its own, so the same walk finds the tables nested in it.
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
        // For a match in a table this is the cell's text, not the body, which is why cells need
        // the second test below.
        Reference<css::text::XText> text = range->getText();
        if (same(text, body_))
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
        // Reading the tables walks the whole body, so it waits for the first match in a cell and
        // is done once. The set is not refreshed, so an instance serves a single pass that adds or
        // renames no tables.
        if (!tables_read_) {
            collect_tables(body_, tables_);
            tables_read_ = true;
        }
        // Compared by name, since the names of a document's text tables are unique.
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
    // Group n of the match, 0 being the whole of it. A group the expression does not have, or one
    // that took no part in the match, gives empty text.
    auto group = [&](sal_Int32 n) -> OUString {
        if (n >= result.subRegExpressions)
            return {};
        const sal_Int32 a = result.startOffset[n], b = result.endOffset[n];
        if (a < 0 || b < a)
            return {};
        return found.copy(a, b - a);
    };
    OUStringBuffer out;
    // For example "$2-$1\$" on the match "ab" with groups "a" and "b" gives "b-a$". A group number
    // is one digit, so "$12" is group 1 followed by "2"; a backslash or "$" at the very end stands
    // for itself.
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

} // namespace

std::unique_ptr<word::Find> make_find(std::function<std::shared_ptr<DocImpl>()> doc)
{
    return std::make_unique<FindImpl>(std::move(doc));
}

// Replace-all over the document's main text (body and its tables), whatever is
// selected. Writer's own replace-all also reaches headers, footers, frames and
// notes, which Word's main story does not: the matches are found with
// Writer's search and replaced here one by one where they lie in the main text.
bool FindImpl::Execute(const std::string& FindText, bool MatchCase, bool MatchWholeWord, bool MatchWildcards,
                       bool MatchSoundsLike, bool MatchAllWordForms, bool /*Forward*/, int Wrap, bool Format,
                       const std::string& ReplaceWith, int Replace)
{
    auto doc = doc_();
    auto refuse = [&](const std::string& what) {
        throw word::Error(doc->path, "find: " + what + " is not supported by this engine");
    };
    // Options are refused before the search starts, so a refused call leaves the document
    // unchanged.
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
        // The translation sees only the texts, so its error is thrown again with the document's
        // path.
        throw word::Error(doc->path, e.reason());
    }
    // With Format false the formatting collected earlier is ignored, but stays for a later call.
    const Props attributes = Format ? replacement_.props() : Props{};
    return doc->call([&] {
        const OUString find = ustr(pattern.find), replace = ustr(pattern.replace);
        Reference<css::util::XSearchable> searchable(doc->component, UNO_QUERY_THROW);
        auto descriptor = searchable->createSearchDescriptor();
        descriptor->setSearchString(find);
        descriptor->setPropertyValue("SearchRegularExpression", Any(true));
        // Case counts in wildcard searches only; a plain search ignores it.
        descriptor->setPropertyValue("SearchCaseSensitive", Any(MatchWildcards));
        auto found = searchable->findAll(descriptor);
        if (!found.is() || found->getCount() == 0)
            return false;
        // The same expression, for the groups of each match.
        auto searcher = css::util::TextSearch2::create(doc->core->office->context());
        // These options must agree with the descriptor above, in expression and in case; otherwise
        // a match could be found there and yield no groups here.
        css::util::SearchOptions2 options;
        options.AlgorithmType2 = css::util::SearchAlgorithms2::REGEXP;
        options.searchString = find;
        if (!MatchWildcards)
            options.transliterateFlags = css::i18n::TransliterationModules_IGNORE_CASE;
        searcher->setOptions2(options);
        // A replacement of "&" alone puts back what was found, so the text is left alone and at
        // most formatting is applied.
        const bool same_text = replace == "&";
        MainText main(doc->body());
        bool any = false;
        const sal_Int32 count = found->getCount();
        // The matches were all collected before the first change, so inserted text is not searched
        // again: replacing "a" with "aa" ends.
        for (sal_Int32 i = 0; i < count; ++i) {
            Reference<css::text::XTextRange> range(found->getByIndex(i), UNO_QUERY);
            if (!range.is() || !main.contains(range))
                continue;
            // Set even when the text turns out the same, so the result tells whether something was
            // found in the main text, not whether it changed.
            any = true;
            if (!same_text) {
                const OUString text = range->getString();
                // The match is searched again within its own text, so the group offsets count from
                // its start, as expand needs.
                const auto result = searcher->searchForward(text, 0, text.getLength());
                const OUString with = expand(replace, text, result);
                if (with != text)
                    range->setString(with);
            }
            // Comes after the text is set, so that the attributes land on the replacement.
            if (!attributes.empty())
                set_props(range, attributes);
        }
        return any;
    });
}

} // namespace quno
