/*
 * Keeps symbol text in its own face while the text around it takes another, and mends runs whose
 * new face would not show in the saved document. find_symbols takes a snapshot: ranges and the
 * face properties read from them, which keep_symbols later sets back, so the snapshot has to be
 * taken before the faces change. mend_faces works the other way round: it needs the new properties
 * already set, because it compares the face each portion now has with the one asked for. Both
 * parts work on live document objects; the style faces mend_faces looks up last for one call only.
 */
#include "docops/word/uno/faces.h"

#include "docops/word/uno/document.h"
#include "docops/word/uno/formatting.h"

#include <com/sun/star/awt/CharSet.hpp>
#include <com/sun/star/awt/FontPitch.hpp>
#include <com/sun/star/beans/PropertyState.hpp>
#include <com/sun/star/beans/XMultiPropertySet.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/beans/XPropertyState.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/lang/XServiceInfo.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/text/XTextCursor.hpp>
#include <com/sun/star/text/XTextTable.hpp>
#include <com/sun/star/util/XPropertyReplace.hpp>
#include <com/sun/star/util/XSearchable.hpp>

#include <algorithm>
#include <map>

namespace word::uno {

namespace {

// Faces of symbols, as Word and the office name them.
constexpr const char* symbol_faces[] = {"Symbol",   "Wingdings", "Wingdings 2",  "Wingdings 3", "Webdings",
                                        "MT Extra", "Marlett",   "ZapfDingbats", "OpenSymbol",  "MS Outlook"};

// What makes a face, for each script.
constexpr const char* face_properties[] = {
    "CharFontName",          "CharFontStyleName",      "CharFontFamily",         "CharFontCharSet",
    "CharFontPitch",         "CharFontNameAsian",      "CharFontStyleNameAsian", "CharFontFamilyAsian",
    "CharFontCharSetAsian",  "CharFontPitchAsian",     "CharFontNameComplex",    "CharFontStyleNameComplex",
    "CharFontFamilyComplex", "CharFontCharSetComplex", "CharFontPitchComplex"};

// The ranges of all stories whose character property has the value. (The
// office's search also gives numbered paragraphs whose label has it, and
// cells of tables: what it finds is asked again.)
std::vector<Reference<css::text::XTextRange>> find_with(DocImpl& doc, const char* name, const Any& value)
{
    Reference<css::util::XSearchable> searchable(doc.component, UNO_QUERY_THROW);
    auto descriptor = searchable->createSearchDescriptor();
    descriptor->setSearchString(OUString());
    Reference<css::util::XPropertyReplace> attributes(descriptor, UNO_QUERY_THROW);
    attributes->setSearchAttributes(seq(std::vector{prop(name, value)}));
    // Matches the value itself and not merely the presence of the property, so text in an ordinary
    // face is not found.
    attributes->setValueSearch(true);
    std::vector<Reference<css::text::XTextRange>> out;
    // A null result counts as no matches.
    auto found = searchable->findAll(descriptor);
    // (As cursors, which take many properties at once.)
    for (sal_Int32 i = 0, n = found.is() ? found->getCount() : 0; i < n; ++i)
        if (Reference<css::text::XTextRange> range(found->getByIndex(i), UNO_QUERY); range.is()) {
            Reference<css::beans::XPropertySet> cursor(range->getText()->createTextCursorByRange(range),
                                                       UNO_QUERY_THROW);
            // A range that mixes values gives a void value here, which equals nothing, so it is
            // dropped along with the label and cell matches.
            if (cursor->getPropertyValue(OUString::createFromAscii(name)) == value)
                out.emplace_back(cursor, UNO_QUERY_THROW);
        }
    return out;
}

// The grab-bag entries that name a theme's face for the Latin script, or for
// the East Asian one.
bool theme_face(const OUString& key, bool latin, bool asian)
{
    // Other entries of the grab bag have nothing to do with theme faces and must survive for the
    // round trip.
    if (!key.startsWith("CharTheme"))
        return false;
    // A key such as CharThemeFontNameAscii goes only when a Latin face was set, and
    // CharThemeFontNameEastAsia only when an Asian one was. A theme key with another ending is
    // kept whatever the flags.
    if (latin && (key.endsWith("Ascii") || key.endsWith("HAnsi")))
        return true;
    return asian && key.endsWith("EastAsia");
}

// Calls `portion` for each text portion of a target: a paragraph's, or
// those of the whole text a cursor lies in (with its tables' cells).
void each_portion(const Reference<css::uno::XInterface>& target,
                  const std::function<void(const Reference<css::beans::XPropertySet>&, const OUString&)>& portion)
{
    // Declared before it is assigned because the lambda calls itself for the cells of a table,
    // which may hold tables in turn.
    std::function<void(const Reference<css::container::XEnumerationAccess>&)> text;
    // The paragraph style is read once and handed to each portion, so that the callback need not
    // find its paragraph again.
    auto paragraph = [&](const Reference<css::container::XEnumerationAccess>& p) {
        OUString style;
        Reference<css::beans::XPropertySet>(p, UNO_QUERY_THROW)->getPropertyValue("ParaStyleName") >>= style;
        for (auto e = p->createEnumeration(); e->hasMoreElements();)
            if (Reference<css::beans::XPropertySet> part(e->nextElement(), UNO_QUERY); part.is())
                portion(part, style);
    };
    text = [&](const Reference<css::container::XEnumerationAccess>& t) {
        for (auto e = t->createEnumeration(); e->hasMoreElements();) {
            // Held in a variable because it is queried for two interfaces, while nextElement moves
            // on with each call.
            const Any element = e->nextElement();
            if (Reference<css::text::XTextTable> table(element, UNO_QUERY); table.is()) {
                for (const auto& name : table->getCellNames())
                    text(Reference<css::container::XEnumerationAccess>(table->getCellByName(name), UNO_QUERY_THROW));
            } else if (Reference<css::container::XEnumerationAccess> p(element, UNO_QUERY); p.is()) {
                paragraph(p);
            }
        }
    };
    // Asked first, since a paragraph is a text range as well: the branch below would go from it to
    // its whole text and visit far more than the target.
    if (Reference<css::lang::XServiceInfo> info(target, UNO_QUERY);
        info.is() && info->supportsService("com.sun.star.text.Paragraph")) {
        paragraph(Reference<css::container::XEnumerationAccess>(target, UNO_QUERY_THROW));
        return;
    }
    if (Reference<css::text::XTextRange> range(target, UNO_QUERY); range.is())
        text(Reference<css::container::XEnumerationAccess>(range->getText(), UNO_QUERY_THROW));
}

} // namespace

// Searches once for each listed face name and once for the symbol character set, then reads all
// face properties of each range found. Text that both kinds of search find is listed twice, which
// does no harm as all values are read before any is set.
Symbols find_symbols(DocImpl& doc)
{
    std::vector<Reference<css::text::XTextRange>> ranges;
    for (const char* face : symbol_faces)
        for (auto& r : find_with(doc, "CharFontName", Any(OUString::createFromAscii(face))))
            ranges.push_back(r);
    // Catches symbols in faces that the list of names does not have.
    for (auto& r : find_with(doc, "CharFontCharSet", Any(sal_Int16(css::awt::CharSet::SYMBOL))))
        ranges.push_back(r);
    Symbols out;
    std::vector<OUString> names;
    for (const char* n : face_properties)
        names.push_back(OUString::createFromAscii(n));
    for (const auto& range : ranges) {
        // One call for each range; the values come back in the order of the names, which the index
        // below relies on.
        const auto values =
            Reference<css::beans::XMultiPropertySet>(range, UNO_QUERY_THROW)->getPropertyValues(seq(names));
        Props face;
        for (sal_Int32 i = 0; i < values.getLength(); ++i)
            if (values[i].hasValue()) // (void where the range holds more than one)
                face.emplace_back(names[static_cast<std::size_t>(i)], values[i]);
        out.runs.emplace_back(range, std::move(face));
    }
    return out;
}

// Sets only the values that were uniform over a range when it was read; a property that was mixed
// there has no entry and stays as it is now.
void keep_symbols(const Symbols& symbols)
{
    for (const auto& [range, face] : symbols.runs)
        set_props(range, face);
}

// The prefix covers CharFontName, CharFontNameAsian and CharFontNameComplex; a change of
// CharFontPitch or CharFontStyleName alone does not count.
bool sets_face(const Props& props)
{
    return std::any_of(props.begin(), props.end(), [](const auto& p) { return p.first.startsWith("CharFontName"); });
}

// Reads the Latin and Asian faces from the properties, then walks the portions of each target that
// could need mending. In each it first drops the theme entries of the scripts that were set, then
// looks for a Latin face hidden by a character style.
void mend_faces(DocImpl& doc, const Targets& targets, const Props& props)
{
    OUString latin, asian;
    for (const auto& [name, value] : props) {
        if (name == "CharFontName")
            value >>= latin;
        else if (name == "CharFontNameAsian")
            value >>= asian;
    }
    // An empty name means that the script was not set, so a change of the complex face alone ends
    // here.
    if (latin.isEmpty() && asian.isEmpty())
        return;
    const std::vector<OUString> asked{"CharInteropGrabBag", "CharStyleName"};
    auto styles = [&](const char* family) {
        Reference<css::style::XStyleFamiliesSupplier> sup(doc.component, UNO_QUERY_THROW);
        return Reference<css::container::XNameAccess>(sup->getStyleFamilies()->getByName(
                                                          OUString::createFromAscii(family)),
                                                      UNO_QUERY_THROW);
    };
    // The Latin face and pitch of paragraph and character styles, asked once.
    std::map<std::pair<char, OUString>, std::pair<OUString, sal_Int16>> known;
    // The kind is part of the key because a paragraph style and a character style may share a
    // name. A style that does not exist gives an empty face, which never equals the Latin face
    // compared with it below.
    auto style_face = [&](char kind, const OUString& name) {
        const auto key = std::make_pair(kind, name);
        if (auto it = known.find(key); it != known.end())
            return it->second;
        std::pair<OUString, sal_Int16> face{{}, css::awt::FontPitch::DONTKNOW};
        auto family = styles(kind == 'p' ? "ParagraphStyles" : "CharacterStyles");
        if (family->hasByName(name)) {
            Reference<css::beans::XPropertySet> style(family->getByName(name), UNO_QUERY_THROW);
            style->getPropertyValue("CharFontName") >>= face.first;
            style->getPropertyValue("CharFontPitch") >>= face.second;
        }
        return known[key] = face;
    };
    for (const auto& target : targets.texts()) {
        // Nothing to mend where no text keeps such data or has a character style.
        const auto states =
            Reference<css::beans::XPropertyState>(target, UNO_QUERY_THROW)->getPropertyStates(seq(asked));
        // One call for the whole target spares the walk over its portions; a single property that
        // is set or mixed is enough to go on.
        if (std::all_of(states.begin(), states.end(),
                        [](auto s) { return s == css::beans::PropertyState_DEFAULT_VALUE; }))
            continue;
        each_portion(target, [&](const Reference<css::beans::XPropertySet>& portion, const OUString& para_style) {
            Sequence<css::beans::PropertyValue> bag;
            portion->getPropertyValue("CharInteropGrabBag") >>= bag;
            std::vector<css::beans::PropertyValue> kept;
            for (const auto& entry : bag)
                if (!theme_face(entry.Name, !latin.isEmpty(), !asian.isEmpty()))
                    kept.push_back(entry);
            // Written back only if an entry was dropped, so untouched portions get no needless
            // change.
            if (kept.size() != static_cast<std::size_t>(bag.getLength()))
                portion->setPropertyValue("CharInteropGrabBag", Any(seq(kept)));
            OUString char_style, face;
            portion->getPropertyValue("CharStyleName") >>= char_style;
            // Only the Latin face is compared with styles; a portion without a character style has
            // nothing to override its paragraph style.
            if (latin.isEmpty() || char_style.isEmpty())
                return;
            portion->getPropertyValue("CharFontName") >>= face;
            const auto paragraph = style_face('p', para_style);
            // Goes on only if the portion has the new face, its paragraph style has it too and its
            // character style does not. With Arial set over a paragraph style in Arial and a
            // character style in Courier New, the pitch is changed: VARIABLE in the paragraph
            // style gives DONTKNOW, any other pitch gives VARIABLE, so the two always differ.
            if (face != latin || style_face('c', char_style).first == latin || paragraph.first != latin)
                return;
            // A face that differs from the paragraph style's only in its
            // pitch (which names no face) is written as the run's own.
            portion->setPropertyValue("CharFontPitch", Any(paragraph.second == css::awt::FontPitch::VARIABLE
                                                               ? sal_Int16(css::awt::FontPitch::DONTKNOW)
                                                               : sal_Int16(css::awt::FontPitch::VARIABLE)));
        });
    }
}

} // namespace word::uno
