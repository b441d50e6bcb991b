// The fake's sections, headers and footers (their stories, and the links
// that make one show the section before's), ranges, the copy and paste
// between them, and their formatting.
#include "fake_word_objects.h"

namespace fake {

// Both lookups go through at(), so a place whose section or position is still -1 turns into a huge
// index and throws std::out_of_range. Kind 0 picks the headers and any other value the footers.
// The result refers into the document itself, which is what lets header_footer() set the link by
// plain assignment.
bool& Word::Impl::linked(Document& d, Object::Place at)
{
    auto& s = d.stories.at(static_cast<size_t>(at.section));
    return (at.kind == 0 ? s.headers_linked : s.footers_linked).at(static_cast<size_t>(at.position));
}

// Steps back one section at a time while the place is linked. With sections 1 and 2 both linked, a
// place in section 2 ends in section 0; with only 2 linked, it ends in section 1. Section 0 ends
// the walk whatever its own flag says.
Object::Place Word::Impl::shown(Document& d, Object::Place at)
{
    while (at.section > 0 && linked(d, at))
        --at.section;
    return at;
}

// Links are resolved before the text is looked up, so a write through the returned reference lands
// in the section that owns the story and shows in every section linked to it.
std::string& Word::Impl::story(Document& d, Object::Place at)
{
    at = shown(d, at);
    auto& s = d.stories.at(static_cast<size_t>(at.section));
    return (at.kind == 0 ? s.headers : s.footers).at(static_cast<size_t>(at.position));
}

// Finds the object by comparing pointers instead of casting the one it was given, so an IDispatch
// that this world did not make gives null.
Object* Word::Impl::own(const VARIANT* v)
{
    if (!v || v->vt != VT_DISPATCH || !v->pdispVal)
        return nullptr;
    for (const auto& o : objects)
        if (static_cast<IDispatch*>(o.get()) == v->pdispVal)
            return o.get();
    return nullptr;
}

Answer Request::collection()
{
    const long count = type == "Sections" ? doc->sections : 3;
    if (is(L"Count"))
        return number(count);
    const long n = as_number(args.at(0), 0);
    // Word counts from 1. A missing index becomes 0 above and is refused here like one past the
    // end.
    if (n < 1 || n > count)
        return no_member();
    Object* item =
        world.make(type == "Sections" ? "Section" : "HeaderFooter", self.path() + "(" + std::to_string(n) + ")", doc);
    // The copied place keeps what section() already set, and only the item's own field is filled
    // in. Headers of the second section, item 3, ends as section 1, kind 0, position 2.
    item->place = place;
    (type == "Sections" ? item->place.section : item->place.position) = static_cast<int>(n - 1);
    return give(item);
}

Answer Request::section()
{
    if (is(L"PageSetup"))
        return child("PageSetup", "PageSetup", doc, place);
    Object::Place at = place;
    at.kind = is(L"Headers") ? 0 : 1;
    return child("HeadersFooters", utf8(m), doc, at);
}

Answer Request::header_footer()
{
    if (is(L"Range")) {
        // A linked one's range is the section before's story. Reading
        // an empty one makes Word add a paragraph mark to it.
        const Object::Place at = world.shown(*doc, place);
        if (world.story(*doc, at).empty())
            doc->saved = false;
        // The range gets the resolved place, so it stays with that story even if the link is
        // changed afterwards.
        return child("Range", "Range", doc, at);
    }
    if (is(L"LinkToPrevious")) {
        bool& link = world.linked(*doc, place);
        if (kind == Kind::get)
            return flag(link);
        // The first section has nothing before it to link to, so a put of true there counts as
        // false.
        const bool on = as_number(value(), 0) != 0 && place.section > 0;
        if (on != link) {
            // Unlinked, it keeps what it showed, now as its own.
            if (!on) {
                // The copy has to be taken while the link still stands: the same story() call
                // after it is cleared reaches this section's own text.
                const std::string shown = world.story(*doc, place);
                link = false;
                world.story(*doc, place) = shown;
            } else {
                link = true;
            }
            changed(doc);
        }
        return Answer::none();
    }
    return flag(true); // Exists
}

Answer Request::range()
{
    // Without a kind the range is no header's or footer's story and has no text here: Text answers
    // empty.
    const bool story_range = place.kind >= 0;
    if (auto led = lead({{L"Font", "Font"}, {L"ParagraphFormat", "ParagraphFormat"}}))
        return *led;
    if (is(L"Copy")) {
        // The path stands in for such a range's content, so that a later Paste finds something.
        // Copying an empty story leaves the clipboard empty, and the next Paste is refused.
        world.clipboard = story_range ? world.story(*doc, place) : self.path();
        return Answer::none();
    }
    if (is(L"Paste")) {
        if (world.clipboard.empty())
            return Answer::refused(clipboard_empty, "This method or property is not available because the "
                                                    "Clipboard is empty or not valid.");
        if (story_range)
            world.story(*doc, place) = world.clipboard;
        changed(doc);
        return Answer::none();
    }
    if (is(L"FormattedText")) {
        if (kind == Kind::get)
            return child("Range", "FormattedText", doc, place);
        const Object* source = world.own(value());
        if (!source || source->type() != "Range")
            return Answer::refused(would_prompt, "FormattedText takes a Range.");
        // The source may belong to another document, and the clipboard is left as it was.
        if (story_range && source->place.kind >= 0)
            world.story(*doc, place) = world.story(*source->document(), source->place);
        changed(doc);
        return Answer::none();
    }
    if (is(L"Text"))
        return text(story_range ? world.story(*doc, place) : std::string());
    return Answer::none(); // Select
}

Answer Request::formatting()
{
    // The value put is not kept here; a put only marks the document as changed.
    if (kind != Kind::get)
        changed(doc);
    return Answer::none();
}

} // namespace fake
