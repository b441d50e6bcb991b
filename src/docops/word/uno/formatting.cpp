#include "docops/word/uno/formatting.h"

#include "docops/word/uno/document.h"
#include "docops/word/faces.h"

#include <com/sun/star/beans/PropertyAttribute.hpp>
#include <com/sun/star/beans/XMultiPropertySet.hpp>
#include <com/sun/star/beans/XMultiPropertyStates.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/document/XUndoManager.hpp>
#include <com/sun/star/document/XUndoManagerSupplier.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/style/ParagraphAdjust.hpp>
#include <com/sun/star/text/XTextCursor.hpp>
#include <com/sun/star/text/XTextTable.hpp>
#include <com/sun/star/text/XTextTableCursor.hpp>

#include <set>

namespace word::uno {

namespace {

// The direct paragraph formatting ParagraphFormat.Reset() removes (the
// paragraph style, page breaks, numbering and outline level stay).
const std::vector<const char*> paragraph_format_props{
    "ParaAdjust",        "ParaLastLineAdjust",  "ParaLineSpacing",
    "ParaTopMargin",     "ParaBottomMargin",    "ParaLeftMargin",
    "ParaRightMargin",   "ParaFirstLineIndent", "ParaIsAutoFirstLineIndent",
    "ParaTabStops",      "ParaKeepTogether",    "ParaSplit",
    "ParaWidows",        "ParaOrphans",         "ParaContextMargin",
    "ParaBackColor",     "LeftBorder",          "RightBorder",
    "TopBorder",         "BottomBorder",        "ParaRegisterModeActive",
    "ParaVertAlignment",
};

// What Selection.ClearFormatting removes: every direct character and
// paragraph property a text cursor can reset, character styles included.
// What stays is content or structure: hyperlinks, list membership and
// numbering, page and section breaks, outline level, the data Writer keeps for
// a faithful Word round trip. The paragraph style is set apart.
bool cleared_property(const css::beans::Property& p)
{
    if (p.Attributes & css::beans::PropertyAttribute::READONLY)
        return false;
    static const std::set<OUString> kept{
        "ParaStyleName",      "ParaIsNumberingRestart", "ParaChapterNumberingLevel",
        "ParaInteropGrabBag", "CharInteropGrabBag",     "ParaUserDefinedAttributes",
    };
    static const std::set<OUString> paragraph_extra{
        "BorderDistance",
        "LeftBorder",
        "RightBorder",
        "TopBorder",
        "BottomBorder",
        "LeftBorderDistance",
        "RightBorderDistance",
        "TopBorderDistance",
        "BottomBorderDistance",
        "LeftBorderComplexColor",
        "RightBorderComplexColor",
        "TopBorderComplexColor",
        "BottomBorderComplexColor",
        "DropCapFormat",
        "DropCapWholeWord",
        "DropCapCharStyleName",
        "SnapToGrid",
    };
    if (kept.count(p.Name))
        return false;
    return p.Name.startsWith("Char") || p.Name.startsWith("Para") || paragraph_extra.count(p.Name);
}

const Sequence<OUString>& cleared_properties(const Reference<css::uno::XInterface>& cursor)
{
    // The same for every text cursor of the office.
    static Sequence<OUString> names;
    if (!names.hasElements()) {
        std::vector<OUString> out;
        Reference<css::beans::XPropertySet> set(cursor, UNO_QUERY_THROW);
        for (const auto& p : set->getPropertySetInfo()->getProperties())
            if (cleared_property(p))
                out.push_back(p.Name);
        names = seq(out);
    }
    return names;
}

// A cursor over a whole text (a new cursor starts at its start).
Reference<css::uno::XInterface> whole(const Reference<css::text::XText>& text)
{
    auto cursor = text->createTextCursor();
    cursor->gotoEnd(true);
    return cursor;
}

void reset_to_default(const Reference<css::uno::XInterface>& target, const Sequence<OUString>& names)
{
    Reference<css::beans::XMultiPropertyStates>(target, UNO_QUERY_THROW)->setPropertiesToDefault(names);
}

} // namespace

// The cells of a table, selected together.
Reference<css::uno::XInterface> all_cells(const Reference<css::text::XTextTable>& table)
{
    const auto names = table->getCellNames();
    auto cursor = table->createCursorByCellName(names.hasElements() ? names[0] : OUString("A1"));
    cursor->gotoEnd(true);
    return cursor;
}

// Where a format call lands: the range itself when it takes formatting (a
// paragraph, a found range), otherwise (a header's text, or to reset
// properties, which a paragraph cannot do for many at once) a text cursor
// over it; for the whole main text a cursor over the body (which reaches the
// tables inside it and a table at its end) and each table before the body's
// first paragraph, where a body cursor cannot start, whole and cell by cell.
Targets format_targets(DocImpl& doc, const Reference<css::text::XTextRange>& range, bool to_reset)
{
    Targets out;
    if (range.is()) {
        Reference<css::beans::XMultiPropertySet> direct;
        if (!to_reset)
            direct.set(range, UNO_QUERY);
        if (direct.is())
            out.cursors.push_back(direct);
        else
            out.cursors.push_back(range->getText()->createTextCursorByRange(range));
        return out;
    }
    auto body = doc.body();
    out.cursors.push_back(whole(body));
    Reference<css::container::XEnumerationAccess> access(body, UNO_QUERY_THROW);
    auto e = access->createEnumeration();
    while (e->hasMoreElements()) {
        Reference<css::text::XTextTable> table(e->nextElement(), UNO_QUERY);
        if (!table.is())
            break;
        out.tables.push_back(all_cells(table));
        for (const auto& name : table->getCellNames())
            out.cells.push_back(whole(Reference<css::text::XText>(table->getCellByName(name), UNO_QUERY_THROW)));
    }
    return out;
}

const Targets& main_text(DocImpl& doc)
{
    auto& main = doc.formatting.main_targets;
    if (!main)
        main = format_targets(doc, {}, true);
    return *main;
}

void lock_view(DocImpl& doc)
{
    auto& state = doc.formatting;
    if (state.view_locked || !doc.component.is())
        return;
    Reference<css::frame::XModel>(doc.component, UNO_QUERY_THROW)->lockControllers();
    state.view_locked = true;
    if (Reference<css::document::XUndoManagerSupplier> supplier{doc.component, UNO_QUERY}; supplier.is())
        state.undo = supplier->getUndoManager();
    if (state.undo.is())
        state.undo->lock();
}

void unlock_view(DocImpl& doc)
{
    auto& state = doc.formatting;
    if (!state.view_locked || !doc.component.is())
        return;
    state.view_locked = false;
    state.main_targets.reset();
    doc.search.main.reset();
    doc.pages.known.reset();
    if (state.undo.is())
        state.undo->unlock();
    state.undo.clear();
    Reference<css::frame::XModel>(doc.component, UNO_QUERY_THROW)->unlockControllers();
}

Props font_name_props(const std::string& face)
{
    const Any name(ustr(face));
    if (word::east_asian_face(face))
        return {{"CharFontName", name}, {"CharFontNameAsian", name}};
    return {{"CharFontName", name}};
}

void apply(DocImpl& doc, const Reference<css::text::XTextRange>& range, const Props& props)
{
    apply(doc, format_targets(doc, range, false), props);
}

void apply(DocImpl& doc, const Targets& targets, const Props& props)
{
    lock_view(doc);
    for (const auto& cursor : targets.cursors)
        set_props(cursor, props);
    for (const auto& table : targets.tables)
        set_props(table, props);
}

void reset(DocImpl& doc, const Reference<css::text::XTextRange>& range)
{
    lock_view(doc);
    std::vector<OUString> list;
    for (const char* n : paragraph_format_props)
        list.push_back(OUString::createFromAscii(n));
    const Sequence<OUString> names = seq(list);
    const Targets targets = format_targets(doc, range, true);
    for (const auto& text : targets.texts())
        reset_to_default(text, names);
}

// Word's ClearFormatting: the default paragraph style (Word's Normal, as
// Writer imports it), then no direct formatting. Numbering the paragraph has
// of its own stays; numbering that came with its former style goes with it.
void clear_formatting(DocImpl& doc, const Targets& targets)
{
    lock_view(doc);
    auto clear = [&](const Reference<css::uno::XInterface>& cursor) {
        Reference<css::beans::XPropertySet>(cursor, UNO_QUERY_THROW)
            ->setPropertyValue("ParaStyleName", Any(OUString("Standard")));
        reset_to_default(cursor, cleared_properties(cursor));
    };
    for (const auto& text : targets.texts())
        clear(text);
}

void ParagraphFormatImpl::Reset()
{
    doc_->call([&] { reset(*doc_, range_); });
}

void ParagraphFormatImpl::Alignment(int value)
{
    css::style::ParagraphAdjust adjust;
    switch (value) {
    case 0: adjust = css::style::ParagraphAdjust_LEFT; break;
    case 1: adjust = css::style::ParagraphAdjust_CENTER; break;
    case 2: adjust = css::style::ParagraphAdjust_RIGHT; break;
    case 3: adjust = css::style::ParagraphAdjust_BLOCK; break;
    default: throw word::Error(doc_->path, "alignment " + std::to_string(value) + " is not supported");
    }
    doc_->call([&] { apply(*doc_, range_, {{"ParaAdjust", Any(static_cast<sal_Int16>(adjust))}}); });
}

} // namespace word::uno
