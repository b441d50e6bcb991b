// Character and paragraph formatting: where a format call lands (a range, or
// the whole main text), what a reset or Word's ClearFormatting removes, and
// the view a document holds while it is formatted.
#pragma once

#include "docops/word/uno/props.h"
#include "docops/word/word.h"

#include <com/sun/star/awt/FontSlant.hpp>
#include <com/sun/star/awt/FontWeight.hpp>
#include <com/sun/star/document/XUndoManager.hpp>
#include <com/sun/star/text/XTextRange.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace word::uno {

struct DocImpl;

// Where formatting lands: a range, or the whole main text (body paragraphs
// and tables wherever they stand) when the range is null.
struct Targets {
    std::vector<Reference<css::uno::XInterface>> cursors;
    std::vector<Reference<css::uno::XInterface>>
        tables; // cursors over the whole of each table a body cursor cannot reach
    std::vector<Reference<css::uno::XInterface>> cells; // their cells' text, each whole
    // Text cursors over all of it (for what a table's cursor cannot do).
    std::vector<Reference<css::uno::XInterface>> texts() const
    {
        auto out = cursors;
        out.insert(out.end(), cells.begin(), cells.end());
        return out;
    }
};

// What formatting keeps of a document: whether the view's updates (and
// undo) are held while it is formatted, and where formatting of the whole
// main text lands, found once while the view is held.
struct FormattingState {
    bool view_locked = false;
    Reference<css::document::XUndoManager> undo;
    std::optional<Targets> main_targets;
};

// Formatting holds the view's updates and the undo record until the document
// is exported or closed: its layout is then made once, not after every
// change. Giving the view back lets go of what formatting learnt meanwhile.
void lock_view(DocImpl& doc);
void unlock_view(DocImpl& doc);
// Where formatting of the whole main text lands (body paragraphs and tables
// wherever they stand), found once: as with Word's selection of everything,
// text added later after its end is no part of it.
const Targets& main_text(DocImpl& doc);

// The faces a font name sets: the Western one, and the East Asian one too for
// a face whose name holds CJK characters.
Props font_name_props(const std::string& face);

// to_reset: targets that can also reset properties (text cursors).
Targets format_targets(DocImpl& doc, const Reference<css::text::XTextRange>& range, bool to_reset);

// Formats a range, or the whole main text when the range is null.
void apply(DocImpl& doc, const Reference<css::text::XTextRange>& range, const Props& props);
void apply(DocImpl& doc, const Targets& targets, const Props& props);
// Removes the direct paragraph formatting of a range, or of the whole main
// text when null.
void reset(DocImpl& doc, const Reference<css::text::XTextRange>& range);
// Word's ClearFormatting: the default paragraph style and no direct
// character or paragraph formatting; hyperlinks, the paragraph's own list
// numbering and breaks stay.
void clear_formatting(DocImpl& doc, const Targets& targets);

// A Font that hands its properties to a sink: a range, the selection, or the
// replacement formatting of a search.
class FontImpl : public word::Font {
public:
    using Sink = std::function<void(const Props&)>;
    explicit FontImpl(Sink sink) : sink_(std::move(sink)) {}
    void Name(const std::string& face) override { sink_(font_name_props(face)); }
    void Size(double points) override
    {
        const Any h(static_cast<float>(points));
        sink_({{"CharHeight", h}, {"CharHeightAsian", h}, {"CharHeightComplex", h}});
    }
    void Bold(bool on) override
    {
        const Any w(on ? css::awt::FontWeight::BOLD : css::awt::FontWeight::NORMAL);
        sink_({{"CharWeight", w}, {"CharWeightAsian", w}, {"CharWeightComplex", w}});
    }
    void Italic(bool on) override
    {
        const Any s(on ? css::awt::FontSlant_ITALIC : css::awt::FontSlant_NONE);
        sink_({{"CharPosture", s}, {"CharPostureAsian", s}, {"CharPostureComplex", s}});
    }

private:
    Sink sink_;
};

class ParagraphFormatImpl : public word::ParagraphFormat {
public:
    ParagraphFormatImpl(std::shared_ptr<DocImpl> doc, Reference<css::text::XTextRange> range)
        : doc_(std::move(doc)), range_(std::move(range))
    {
    }
    void Reset() override;
    void Alignment(int value) override;

private:
    std::shared_ptr<DocImpl> doc_;
    Reference<css::text::XTextRange> range_;
};

} // namespace word::uno
