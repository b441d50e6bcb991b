/*
 * Switches a document's change recording off around edits and back on before it is written, and
 * edits text inside recorded insertions and deletions. The pause is remembered in doc.changes, so
 * repeated calls cost no further office calls. tracked_changes gathers the ranges into a list
 * first, so its enumeration is over before replace_in_changes makes new redlines. Replacement
 * expects recording to be paused: otherwise the office would record setString as a change of its
 * own.
 */
#include "docops/word/uno/changes.h"

#include "docops/word/uno/document.h"

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/document/XRedlinesSupplier.hpp>
#include <com/sun/star/text/XRedline.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/text/XTextCursor.hpp>

namespace word::uno {

namespace {

// Switches tracking, keeping the modified flag: the setting changes nothing
// the document shows, and an unchanged document must stay one.
void set_tracking(DocImpl& doc, bool on)
{
    Reference<css::util::XModifiable> modifiable(doc.component, UNO_QUERY_THROW);
    const bool was = modifiable->isModified();
    Reference<css::beans::XPropertySet>(doc.component, UNO_QUERY_THROW)->setPropertyValue("RecordChanges", Any(on));
    // Close tests for modifications right after resume_tracking, so a flag raised by the switch
    // alone must not remain. A flag that was already set stays set.
    if (!was && modifiable->isModified())
        modifiable->setModified(false);
}

// The code points of the UTF-16 units [from, to) of a text, as a cursor
// moves over them.
sal_Int16 characters(const OUString& text, sal_Int32 from, sal_Int32 to)
{
    sal_Int32 n = 0;
    for (sal_Int32 i = from; i < to; ++n)
        text.iterateCodePoints(&i);
    return static_cast<sal_Int16>(n);
}

} // namespace

void pause_tracking(DocImpl& doc)
{
    if (doc.changes.checked || !doc.component.is())
        return;
    // Set before the office is asked, so a document that does not record changes is not asked
    // again either.
    doc.changes.checked = true;
    if (!get_bool(Reference<css::beans::XPropertySet>(doc.component, UNO_QUERY_THROW), "RecordChanges", false))
        return;
    set_tracking(doc, false);
    doc.changes.paused = true;
}

void resume_tracking(DocImpl& doc)
{
    if (!doc.changes.paused || !doc.component.is())
        return;
    set_tracking(doc, true);
    doc.changes.paused = false;
    // Close resumes before it writes, and a failed write leaves the document open: the next
    // pause_tracking must then ask and switch off anew.
    doc.changes.checked = false;
}

std::vector<TrackedChange> tracked_changes(DocImpl& doc,
                                           const std::function<bool(const Reference<css::text::XTextRange>&)>& in_main)
{
    std::vector<TrackedChange> out;
    Reference<css::document::XRedlinesSupplier> supplier(doc.component, UNO_QUERY);
    if (!supplier.is())
        return out;
    auto e = supplier->getRedlines()->createEnumeration();
    while (e->hasMoreElements()) {
        Reference<css::beans::XPropertySet> change(e->nextElement(), UNO_QUERY);
        if (!change.is())
            continue;
        OUString type;
        change->getPropertyValue("RedlineType") >>= type;
        // Other kinds of redline, such as formatting changes, are left out.
        if (type != "Insert" && type != "Delete")
            continue;
        Reference<css::text::XTextRange> start, end;
        change->getPropertyValue("RedlineStart") >>= start;
        change->getPropertyValue("RedlineEnd") >>= end;
        if (!start.is() || !end.is() || !in_main(start))
            continue;
        auto text = start->getText();
        auto cursor = text->createTextCursorByRange(start);
        cursor->gotoRange(end, true);
        std::vector<css::beans::PropertyValue> record;
        // Kept in the form makeRedline takes, so that replaced text can carry the same author,
        // time and comment.
        for (const char* name : {"RedlineAuthor", "RedlineDateTime", "RedlineComment"})
            record.push_back(prop(name, change->getPropertyValue(OUString::createFromAscii(name))));
        out.push_back({type, seq(record), Reference<css::text::XTextRange>(cursor, UNO_QUERY_THROW)});
    }
    return out;
}

sal_Int32 replace_in_changes(const std::vector<TrackedChange>& changes, const Matches& matches)
{
    sal_Int32 replaced = 0;
    for (const auto& change : changes) {
        const auto text = change.range->getText();
        const OUString inner = change.range->getString();
        // Each stays empty where the cursor cannot move, at the very start or end of the text.
        OUString before, after;
        if (auto left = text->createTextCursorByRange(change.range->getStart()); left->goLeft(1, true))
            before = left->getString();
        if (auto right = text->createTextCursorByRange(change.range->getEnd()); right->goRight(1, true))
            after = right->getString();
        // The length is measured because one cursor step may cover two UTF-16 units.
        const sal_Int32 first = before.getLength(), past = first + inner.getLength();
        auto found = matches(before + inner + after);
        // From the last, so that the places of those before stay.
        for (auto it = found.rbegin(); it != found.rend(); ++it) {
            const auto& [start, end, with] = *it;
            // With before "a", inner "b." and after " ", first is 1 and past is 3: a match at [2,
            // 3) is replaced, one at [2, 4) reaches outside the change and is skipped, as is an
            // empty one.
            if (start < first || end > past || end <= start)
                continue;
            auto match = text->createTextCursorByRange(change.range->getStart());
            // Offsets count UTF-16 units but the cursor steps by character, hence the conversion.
            match->goRight(characters(inner, 0, start - first), false);
            match->goRight(characters(inner, start - first, end - first), true);
            match->setString(with); // the cursor now holds the new text
            Reference<css::text::XRedline>(match, UNO_QUERY_THROW)->makeRedline(change.type, change.record);
            ++replaced;
        }
    }
    return replaced;
}

} // namespace word::uno
