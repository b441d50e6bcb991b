/*
 * Implements the Range and Paragraph objects on top of UNO text ranges. A range is either a piece
 * of the main text, held directly, or a header or footer story that a callback looks up again at
 * each use. Copy fills the clipboard record in the shared Core and Paste reads it, possibly for
 * another document: body text travels as a transferable through the document view, stories through
 * a file. The work on the document runs inside DocImpl::call. paragraph() finds a body paragraph
 * by walking the text and wraps it for the caller.
 */
#include "docops/word/uno/ranges.h"

#include "docops/word/uno/document.h"
#include "docops/word/uno/formatting.h"
#include "docops/word/uno/selection.h"
#include "docops/word/uno/story_copy.h"

#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/datatransfer/XTransferableSupplier.hpp>
#include <com/sun/star/document/XDocumentInsertable.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/table/XCellRange.hpp>
#include <com/sun/star/text/XTextCursor.hpp>
#include <com/sun/star/text/XTextTable.hpp>
#include <com/sun/star/view/XSelectionSupplier.hpp>

namespace word::uno {

// Whether story_ is set tells the two kinds apart, and range_ is null for a story. font_ holds a
// callback with this object's address, so a RangeImpl must not be copied or moved; it is created
// in place by make_shared.
class RangeImpl : public word::Range {
public:
    // A range of the main text.
    RangeImpl(std::shared_ptr<DocImpl> doc, Reference<css::text::XTextRange> range)
        : doc_(std::move(doc)), range_(std::move(range)), font_([this](const Props& p) { format(p); }),
          para_(doc_, range_)
    {
    }
    // A header or footer story, resolved at each call (switch_on: make the
    // story shown for writing, where the position allows it).
    RangeImpl(std::shared_ptr<DocImpl> doc, std::function<Story(bool switch_on)> story)
        : doc_(std::move(doc)), story_(std::move(story)), font_([this](const Props& p) { format(p); }),
          para_(doc_, nullptr)
    {
    }

    void Select() override
    {
        // Only records the range in Core; the view's own selection is not touched. A story that is
        // not shown is not switched on for this, so the recorded range can be null.
        doc_->call([&] {
            auto& core = *doc_->core;
            core.selection.doc = doc_;
            core.selection.range = target(false);
            core.selection.made = true;
        });
    }
    word::Font& Font() override { return font_; }
    word::ParagraphFormat& ParagraphFormat() override
    {
        // A story can resolve to another text than last time, so the format object is rebuilt at
        // each call. The reference returned is to the same member, so one obtained earlier changes
        // with it.
        if (story_) {
            doc_->call([&] { para_ = ParagraphFormatImpl(doc_, target(false)); });
        }
        return para_;
    }
    void Copy() override;
    void Paste() override;

private:
    // Null when a story's position has no text at present; callers must allow for that.
    Reference<css::text::XTextRange> target(bool switch_on)
    {
        if (!story_)
            return range_;
        return Reference<css::text::XTextRange>(story_(switch_on).text, UNO_QUERY);
    }
    void format(const Props& p)
    {
        doc_->call([&] {
            auto t = target(false);
            // Formatting a story that is not shown does nothing, rather than switching it on or
            // failing.
            if (t.is() || !story_)
                apply(*doc_, t, p);
        });
    }

    // The order matters: font_ and para_ come last because the constructors build para_ from doc_
    // and range_, which must be set by then.
    std::shared_ptr<DocImpl> doc_;
    Reference<css::text::XTextRange> range_;
    std::function<Story(bool)> story_;
    FontImpl font_;
    ParagraphFormatImpl para_;
};

namespace {

Reference<css::frame::XController> controller(DocImpl& doc)
{
    Reference<css::frame::XModel> model(doc.component, UNO_QUERY_THROW);
    auto c = model->getCurrentController();
    if (!c.is())
        throw word::Error(doc.path, "the document has no view to copy from");
    return c;
}

} // namespace

void RangeImpl::Copy()
{
    doc_->call([&] {
        auto& clip = doc_->core->clipboard;
        // The new content is built aside and assigned at the end, so a copy that throws leaves the
        // previous clipboard content in place. The files entry is carried over from the old
        // record.
        Clipboard next;
        next.doc = doc_;
        next.holds = true;
        next.files = clip.files;
        if (story_) {
            const Story story = story_(false);
            next.story = story.text;
            // A story that is not shown is copied as "empty", which is still content: pasting it
            // clears the target.
            next.empty = !next.story.is();
            if (!next.empty)
                next.file = story_file(next, *doc_, story);
        } else {
            auto c = controller(*doc_);
            // The transferable is made from the view's current selection, so the range has to be
            // selected first; the view stays on it afterwards.
            Reference<css::view::XSelectionSupplier>(c, UNO_QUERY_THROW)->select(Any(range_));
            next.transferable =
                Reference<css::datatransfer::XTransferableSupplier>(c, UNO_QUERY_THROW)->getTransferable();
        }
        clip = next;
    });
}

void RangeImpl::Paste()
{
    doc_->call([&] {
        auto& clip = doc_->core->clipboard;
        if (!clip.holds)
            throw word::Error(doc_->path, "the clipboard is empty");
        // The record does not keep its document alive, so the source may be gone or closed by now;
        // both are refused alike.
        auto source = clip.doc.lock();
        if (!source || !source->open)
            throw word::Error(doc_->path, "the document the clipboard content came from has been closed");
        if (story_) {
            // The target story is switched on only when there is something to put into it; pasting
            // emptiness must not create a header just to clear it.
            Reference<css::text::XText> to = story_(!clip.empty).text;
            if (!to.is())
                return; // a position the section does not show: nothing visible changes
            if (clip.empty) {
                clear_text(doc_->component, to);
            } else if (clip.story.is()) {
                insert_story(doc_->component, to, clip.file);
            } else {
                // A body range goes in through the view, which reaches only
                // what is laid out on a page.
                auto c = controller(*doc_);
                // The whole story is selected, from start to end, so that the insertion replaces
                // its old text.
                auto cursor = to->createTextCursor();
                cursor->gotoStart(false);
                cursor->gotoEnd(true);
                Reference<css::view::XSelectionSupplier> view(c, UNO_QUERY_THROW);
                view->select(Any(Reference<css::text::XTextRange>(cursor, UNO_QUERY)));
                // The selection is read back because the view may not have reached the story.
                // Without this check the content would go in wherever the view's selection really
                // stands.
                Reference<css::container::XIndexAccess> selected(view->getSelection(), UNO_QUERY);
                Reference<css::text::XTextRange> first;
                if (selected.is() && selected->getCount() > 0)
                    selected->getByIndex(0) >>= first;
                if (!first.is() || !same_object(first->getText(), to))
                    throw word::Error(doc_->path, "a body range goes only into a header or footer that is on "
                                                  "a page, and this one is on none");
                Reference<css::datatransfer::XTransferableSupplier>(c, UNO_QUERY_THROW)
                    ->insertTransferable(clip.transferable);
            }
            return;
        }
        if (clip.empty) {
            range_->setString(OUString());
            return;
        }
        if (clip.story.is()) {
            // The file is inserted at the cursor, so the range's own text is removed first to make
            // the paste a replacement.
            auto cursor = range_->getText()->createTextCursorByRange(range_);
            cursor->setString(OUString());
            Reference<css::document::XDocumentInsertable>(cursor, UNO_QUERY_THROW)
                ->insertDocumentFromURL(clip.file.url, {});
            return;
        }
        auto c = controller(*doc_);
        // Selecting comes first, since the transferable goes in at the view's selection.
        Reference<css::view::XSelectionSupplier>(c, UNO_QUERY_THROW)->select(Any(range_));
        Reference<css::datatransfer::XTransferableSupplier>(c, UNO_QUERY_THROW)->insertTransferable(clip.transferable);
    });
}

// Holds the paragraph's range and hands out a new Range object at each call, all of them on the
// same text.
class ParagraphImpl : public word::Paragraph {
public:
    ParagraphImpl(std::shared_ptr<DocImpl> doc, Reference<css::text::XTextRange> range)
        : doc_(std::move(doc)), range_(std::move(range))
    {
    }
    std::shared_ptr<word::Range> Range() override
    {
        // There is no work to do, but the request still passes through DocImpl::call like those of
        // the other methods.
        doc_->call([] {});
        return std::make_shared<RangeImpl>(doc_, range_);
    }

private:
    std::shared_ptr<DocImpl> doc_;
    Reference<css::text::XTextRange> range_;
};

// The callback is only stored here; it is first asked when the range is used.
std::shared_ptr<word::Range> story_range(std::shared_ptr<DocImpl> doc, std::function<Story(bool switch_on)> story)
{
    return std::make_shared<RangeImpl>(std::move(doc), std::move(story));
}

namespace {

// Paragraph n (from 1) of a text, counting the paragraphs inside tables, as
// Word's Paragraphs collection does.
Reference<css::text::XTextRange> nth_paragraph(const Reference<css::text::XText>& text, int& n)
{
    // n is shared by all levels of the recursion and counts down, reaching 0 at the wanted
    // paragraph. With two paragraphs, then a table of one-paragraph cells, n = 4 ends in the
    // second cell. When nothing is found, n keeps what was left over, which paragraph() uses for
    // its message.
    Reference<css::container::XEnumerationAccess> access(text, UNO_QUERY_THROW);
    auto e = access->createEnumeration();
    while (e->hasMoreElements()) {
        Any element = e->nextElement();
        Reference<css::text::XTextTable> table(element, UNO_QUERY);
        if (table.is()) {
            Reference<css::table::XCellRange> cells(table, UNO_QUERY_THROW);
            for (const auto& name : table->getCellNames()) {
                Reference<css::text::XText> cell(table->getCellByName(name), UNO_QUERY_THROW);
                if (auto found = nth_paragraph(cell, n); found.is())
                    return found;
            }
            // The table itself is not counted, only the paragraphs in its cells, nested tables
            // included.
            continue;
        }
        Reference<css::text::XTextRange> paragraph(element, UNO_QUERY);
        if (paragraph.is() && --n == 0)
            return paragraph;
    }
    return {};
}

} // namespace

std::shared_ptr<word::Paragraph> paragraph(DocImpl& doc, int n)
{
    // Refused before the walk, because a count that starts at 0 or below would not come down to 0.
    if (n < 1)
        throw word::Error(doc.path, "no paragraph " + std::to_string(n));
    int left = n;
    auto range = nth_paragraph(doc.body(), left);
    // The walk took one off for each paragraph it met: asked for 9 in a document of 5, left is 4,
    // and 9 - 4 gives the 5 in the message.
    if (!range.is())
        throw word::Error(doc.path,
                          "no paragraph " + std::to_string(n) + " (the document has " + std::to_string(n - left) + ")");
    return std::make_shared<ParagraphImpl>(doc.shared_from_this(), range);
}

} // namespace word::uno
