/*
 * Turns the calls on a selection into formatting of the selected document. The selection itself
 * lives in the Core, not here, so the font, paragraph and find objects look it up anew at each
 * call and follow whatever was selected last. Formatting first gets the document from selected(),
 * which throws when there is none to use, then works out its targets and applies the properties
 * inside the document's call().
 */
#include "docops/word/uno/selection.h"

#include "docops/word/uno/document.h"
#include "docops/word/uno/find.h"
#include "docops/word/uno/formatting.h"

#include <com/sun/star/style/LineSpacing.hpp>
#include <com/sun/star/style/LineSpacingMode.hpp>

namespace word::uno {

class SelectionImpl;

class ParagraphsImpl : public word::Paragraphs {
public:
    explicit ParagraphsImpl(SelectionImpl& s) : sel_(s) {}
    void LineSpacing(double points) override;

private:
    SelectionImpl& sel_;
};

class SelectionImpl : public word::Selection {
public:
    explicit SelectionImpl(std::shared_ptr<Core> core)
        : core_(std::move(core)), paragraphs_(*this), font_([this](const Props& p) {
              // Runs at each font change; resolving the document first lets errors about the
              // selection surface before the engine is called.
              auto doc = selected();
              doc->call([&] { apply(*doc, targets(*doc), p); });
          }),
          find_(make_find([this] { return selected(); }))
    {
    }

    word::Paragraphs& Paragraphs() override { return paragraphs_; }
    word::Font& Font() override { return font_; }
    void ClearFormatting() override
    {
        auto doc = selected();
        doc->call([&] { clear_formatting(*doc, targets(*doc, true)); });
    }
    word::Find& Find() override { return *find_; }

    // The selected document; throws word::Error when nothing is selected.
    std::shared_ptr<DocImpl> selected()
    {
        core_->check({});
        // The selection does not keep its document alive, so one already released counts as
        // nothing selected.
        auto doc = core_->selection.doc.lock();
        if (!core_->selection.made || !doc)
            throw word::Error({}, "nothing is selected");
        if (!doc->open)
            throw word::Error(doc->path, "the selected document is closed");
        return doc;
    }
    // Where the selection's formatting lands: the whole main text, or the
    // selected range.
    Targets targets(DocImpl& doc, bool to_reset = false)
    {
        // An empty range means the whole document, where to_reset makes no difference.
        if (!core_->selection.range.is())
            return main_text(doc);
        return format_targets(doc, core_->selection.range, to_reset);
    }

private:
    std::shared_ptr<Core> core_;
    ParagraphsImpl paragraphs_;
    FontImpl font_;
    std::unique_ptr<word::Find> find_;
};

void ParagraphsImpl::LineSpacing(double points)
{
    // Written as a negated test so that NaN is refused too.
    if (!(points > 0 && points < 1600))
        throw word::Error({}, "line spacing " + std::to_string(points) + " pt is out of range");
    auto doc = sel_.selected();
    css::style::LineSpacing spacing;
    spacing.Mode = css::style::LineSpacingMode::FIX;
    // Points to hundredths of a millimetre, rounded: 12 pt gives 423.33, stored as 423.
    spacing.Height = static_cast<sal_Int16>(points * 2540.0 / 72.0 + 0.5);
    doc->call([&] { apply(*doc, sel_.targets(*doc), {{"ParaLineSpacing", Any(spacing)}}); });
}

std::unique_ptr<word::Selection> make_selection(std::shared_ptr<Core> core)
{
    return std::make_unique<SelectionImpl>(std::move(core));
}

} // namespace word::uno
