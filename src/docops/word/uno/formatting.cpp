// Character and paragraph formatting: where a format call lands and what a
// reset removes.
#include "docops/word/uno/core.h"

#include <com/sun/star/beans/XMultiPropertyStates.hpp>
#include <com/sun/star/text/XTextCursor.hpp>

namespace quno {

namespace {

// Word's own faces are East Asian when their names hold CJK characters.
bool east_asian_face(const std::string& face)
{
    const OUString u = ustr(face);
    for (sal_Int32 i = 0; i < u.getLength();) {
        const sal_uInt32 c = u.iterateCodePoints(&i);
        if ((c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
            (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF))
            return true;
    }
    return false;
}

// The direct paragraph formatting ParagraphFormat.Reset() removes (the
// paragraph style, page breaks, numbering and outline level stay).
const std::vector<const char*> paragraph_format_props{
    "ParaAdjust",          "ParaLastLineAdjust",  "ParaLineSpacing",     "ParaTopMargin",
    "ParaBottomMargin",    "ParaLeftMargin",      "ParaRightMargin",     "ParaFirstLineIndent",
    "ParaIsAutoFirstLineIndent", "ParaTabStops",  "ParaKeepTogether",    "ParaSplit",
    "ParaWidows",          "ParaOrphans",         "ParaContextMargin",   "ParaBackColor",
    "LeftBorder",          "RightBorder",         "TopBorder",           "BottomBorder",
    "ParaRegisterModeActive", "ParaVertAlignment",
};

// Where a format call lands: a text cursor over the range, or for the whole
// main text a cursor over the body plus every table of the body (a body
// cursor does not reach into tables).
std::vector<Reference<css::uno::XInterface>> format_targets(DocImpl& doc, const Reference<css::text::XTextRange>& range)
{
    std::vector<Reference<css::uno::XInterface>> out;
    if (range.is()) {
        auto text = range->getText();
        out.push_back(text->createTextCursorByRange(range));
        return out;
    }
    auto body = doc.body();
    auto cursor = body->createTextCursor();
    cursor->gotoStart(false);
    cursor->gotoEnd(true);
    out.push_back(cursor);
    return out;
}

} // namespace

Props font_name_props(const std::string& face)
{
    const Any name(ustr(face));
    if (east_asian_face(face))
        return {{"CharFontName", name}, {"CharFontNameAsian", name}};
    return {{"CharFontName", name}};
}

void apply(DocImpl& doc, const Reference<css::text::XTextRange>& range, const Props& props)
{
    for (auto& target : format_targets(doc, range))
        set_props(target, props);
}

void reset(DocImpl& doc, const Reference<css::text::XTextRange>& range, bool characters_too)
{
    for (auto& target : format_targets(doc, range)) {
        Reference<css::beans::XMultiPropertyStates> state(target, UNO_QUERY_THROW);
        if (characters_too) {
            // Writer's cursor resets its direct paragraph and character
            // attributes together (the styles stay).
            state->setAllPropertiesToDefault();
        } else {
            std::vector<OUString> names;
            for (const char* n : paragraph_format_props)
                names.push_back(OUString::createFromAscii(n));
            state->setPropertiesToDefault(seq(names));
        }
    }
}

} // namespace quno
