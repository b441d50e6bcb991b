// Fonts, paragraph formats, ranges, headers and footers, sections and the
// page setup of a document.
#include "docops/word/com/objects.h"

#include "docops/word/faces.h"

namespace word::com {

namespace {

class ComFont final : public word::Font {
public:
    explicit ComFont(Source source) : source_(std::move(source)) {}
    // Name sets the Latin font; NameFarEast is Word's own way to set the East
    // Asian one, which Name is not documented to reach.
    void Name(const std::string& face) override
    {
        const Node node = source_();
        node.run(L"Name", [node, face] {
            node.put(L"Name", Variant::text(widen(face)));
            if (word::east_asian_face(face))
                node.put(L"NameFarEast", Variant::text(widen(face)));
        });
    }
    void Size(double points) override { source_().run_put(L"Size", Variant::single(static_cast<float>(points))); }
    void Bold(bool on) override { source_().run_put(L"Bold", Variant::flag(on)); }
    void Italic(bool on) override { source_().run_put(L"Italic", Variant::flag(on)); }

private:
    Source source_;
};

class ComParagraphFormat final : public word::ParagraphFormat {
public:
    explicit ComParagraphFormat(Node node) : node_(std::move(node)) {}
    void Reset() override
    {
        node_.run(L"Reset", [node = node_] { node.call(L"Reset"); });
    }
    void Alignment(int value) override { node_.run_put(L"Alignment", Variant::number(value)); }

private:
    Node node_;
};

// The Count of one of Word's collections.
int count(const Node& collection)
{
    return collection.run(L"Count", [collection] { return static_cast<int>(collection.number(L"Count")); });
}

// Gives a header or footer the structure of the one copied from, then its
// content. Different first page and link to previous follow the source's
// section first, so that the content lands in this section's own header
// (a linked one would show, and change, the section before). A linked source
// leaves this one linked as well: it shows what the section before shows.
void paste_into_header_footer(const Origin& to, const Origin& from, const Node& content)
{
    const Node from_setup = from.section.child(L"PageSetup");
    const Node to_setup = to.section.child(L"PageSetup");
    // A section's own setting, never wdUndefined (that is a whole document's
    // answer where its sections differ).
    const std::optional<bool> first = from_setup.setting(L"DifferentFirstPageHeaderFooter");
    if (first && to_setup.setting(L"DifferentFirstPageHeaderFooter") != first)
        to_setup.put(L"DifferentFirstPageHeaderFooter", Variant::flag(*first));
    const bool linked = from.header_footer.flag(L"LinkToPrevious");
    if (to.header_footer.flag(L"LinkToPrevious") != linked)
        to.header_footer.put(L"LinkToPrevious", Variant::flag(linked));
    if (linked)
        return;
    // The Range anew: one taken while this header was linked is the previous section's.
    to.header_footer.child(L"Range").put(L"FormattedText", content.get(L"FormattedText"));
}

class ComRange final : public word::Range {
public:
    ComRange(State state, Node node, std::optional<Origin> origin)
        : state_(std::move(state)), node_(std::move(node)), origin_(std::move(origin)),
          font_(make_font(fixed(node_.child(L"Font")))), format_(node_.child(L"ParagraphFormat"))
    {
    }
    void Select() override
    {
        node_.run(L"Select", [node = node_, state = state_] {
            node.call(L"Select");
            if (auto registry = state->registry.lock())
                registry->select(state);
        });
    }
    word::Font& Font() override { return *font_; }
    word::ParagraphFormat& ParagraphFormat() override { return format_; }

    // The clipboard is the backend's own: Word's Copy and Paste would go
    // through the system clipboard (the user's content lost, theirs pasted
    // into documents, "OpenClipboard failed" when another program holds it).
    // Content crosses with FormattedText; pasting a header or footer into
    // one changes no other section's (paste_into_header_footer).
    void Copy() override
    {
        node_.run(L"Copy", [node = node_, state = state_, origin = origin_] {
            check_open(*state);
            if (auto registry = state->registry.lock())
                registry->clip = Clip{node, origin, state};
        });
    }
    void Paste() override
    {
        node_.run(L"Paste", [node = node_, state = state_, origin = origin_] {
            check_open(*state);
            const auto registry = state->registry.lock();
            const Clip clip = registry ? registry->clip : Clip{};
            if (!clip.range)
                throw word::Error(state->path, "Range.Paste: the clipboard is empty (nothing was copied)");
            const auto source = clip.state.lock();
            if (!source || source->closed)
                throw word::Error(state->path,
                                  "Range.Paste: the document the clipboard content came from has been closed");
            if (origin && clip.origin)
                paste_into_header_footer(*origin, *clip.origin, *clip.range);
            else
                node.put(L"FormattedText", clip.range->get(L"FormattedText"));
        });
    }

private:
    State state_;
    Node node_;
    std::optional<Origin> origin_;
    std::unique_ptr<word::Font> font_;
    ComParagraphFormat format_;
};

class ComParagraph final : public word::Paragraph {
public:
    ComParagraph(State state, Node node) : state_(std::move(state)), node_(std::move(node)) {}
    std::shared_ptr<word::Range> Range() override
    {
        return node_.run(L"Range", [node = node_, state = state_] {
            return make_range(state, held(node, state, "Range", node.object(L"Range")), std::nullopt);
        });
    }

private:
    State state_;
    Node node_;
};

class ComHeaderFooter final : public word::HeaderFooter {
public:
    ComHeaderFooter(State state, Node node, Node section)
        : state_(std::move(state)), node_(std::move(node)), section_(std::move(section))
    {
    }
    // Reading the Range of an empty header or footer can make Word add a
    // paragraph mark to it: a document that had no changes is marked as
    // having none again, so that reading never makes Close write it.
    std::shared_ptr<word::Range> Range() override
    {
        return node_.run(L"Range", [node = node_, section = section_, state = state_] {
            const Node document = document_node(node.instance(), state);
            const bool saved = document.flag(L"Saved");
            Dispatch range = node.object(L"Range");
            if (saved && !document.flag(L"Saved"))
                document.put(L"Saved", Variant::flag(true));
            return make_range(state, held(node, state, "Range", std::move(range)), Origin{node, section});
        });
    }

private:
    State state_;
    Node node_;
    Node section_;
};

class ComHeadersFooters final : public word::HeadersFooters {
public:
    ComHeadersFooters(State state, Node node, Node section)
        : state_(std::move(state)), node_(std::move(node)), section_(std::move(section))
    {
    }
    int Count() override { return count(node_); }
    // Positions 0, 1, 2 are Word's wdHeaderFooterPrimary 1, FirstPage 2, EvenPages 3.
    std::shared_ptr<word::HeaderFooter> Item(int position) override
    {
        return node_.run(L"Item", [node = node_, section = section_, state = state_, position] {
            const Node item = held(node, state, "HeaderFooter", node.item(position + 1));
            return std::shared_ptr<word::HeaderFooter>(std::make_shared<ComHeaderFooter>(state, item, section));
        });
    }

private:
    State state_;
    Node node_;
    Node section_;
};

class ComSection final : public word::Section {
public:
    ComSection(const State& state, const Node& node)
        : headers_(state, node.child(L"Headers"), node), footers_(state, node.child(L"Footers"), node)
    {
    }
    word::HeadersFooters& Headers() override { return headers_; }
    word::HeadersFooters& Footers() override { return footers_; }

private:
    ComHeadersFooters headers_;
    ComHeadersFooters footers_;
};

class ComSections final : public word::Sections {
public:
    ComSections(State state, Node node) : state_(std::move(state)), node_(std::move(node)) {}
    int Count() override { return count(node_); }
    std::shared_ptr<word::Section> Item(int position) override
    {
        return node_.run(L"Item", [node = node_, state = state_, position] {
            const Node section = held(node, state, "Section", node.item(position + 1));
            return std::shared_ptr<word::Section>(std::make_shared<ComSection>(state, section));
        });
    }

private:
    State state_;
    Node node_;
};

class ComPageSetup final : public word::PageSetup {
public:
    explicit ComPageSetup(const Node& document)
        : node_(document.child(L"PageSetup")),
          first_section_(Node(
                             document.instance(), document.name() + ".Sections(1)",
                             [document] { return document.child(L"Sections").item(1); }, document.where())
                             .child(L"PageSetup"))
    {
    }
    void PaperSize(int value) override { node_.run_put(L"PaperSize", Variant::number(value)); }
    void Orientation(int value) override { node_.run_put(L"Orientation", Variant::number(value)); }
    // A document whose sections differ answers wdUndefined: then its first
    // section's setting is the document's.
    bool OddAndEvenPagesHeaderFooter() override
    {
        return node_.run(L"OddAndEvenPagesHeaderFooter", [node = node_, first = first_section_] {
            if (const auto whole = node.setting(L"OddAndEvenPagesHeaderFooter"))
                return *whole;
            return first.setting(L"OddAndEvenPagesHeaderFooter").value_or(false);
        });
    }
    void OddAndEvenPagesHeaderFooter(bool on) override
    {
        node_.run_put(L"OddAndEvenPagesHeaderFooter", Variant::flag(on));
    }

private:
    Node node_;
    Node first_section_;
};

} // namespace

Source fixed(Node node)
{
    return [node = std::move(node)] { return node; };
}

Source child_of(Source parent, const wchar_t* member)
{
    return [parent = std::move(parent), member] { return parent().child(member); };
}

std::unique_ptr<word::Font> make_font(Source source) { return std::make_unique<ComFont>(std::move(source)); }

std::shared_ptr<word::Range> make_range(State state, Node range, std::optional<Origin> origin)
{
    return std::make_shared<ComRange>(std::move(state), std::move(range), std::move(origin));
}

std::shared_ptr<word::Paragraph> make_paragraph(State state, Node paragraph)
{
    return std::make_shared<ComParagraph>(std::move(state), std::move(paragraph));
}

std::unique_ptr<word::PageSetup> make_page_setup(const Node& document)
{
    return std::make_unique<ComPageSetup>(document);
}

std::unique_ptr<word::Sections> make_sections(State state, Node sections)
{
    return std::make_unique<ComSections>(std::move(state), std::move(sections));
}

} // namespace word::com
