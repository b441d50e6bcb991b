// Why a story travels through a file: Writer's XTextCopy from one document into another kills the office on
// ordinary stories (LibreOffice 7.4 and 25.2 alike, on different ones): it
// checks the positions of the source's nodes against the target's nodes array,
// so a story that lies further into its document than the whole target
// reaches crashes it (a header copied into a small document without headers,
// the second section's footer into a first one). Within one document it is
// sound, and inserting a file is an ordinary import. So a story is copied,
// inside a private copy of its document, into that copy's body, which is
// written to a file of its own; a paste inserts that file into the target
// story.
#include "docops/word/uno/story_copy.h"

#include "docops/word/uno/document.h"
#include "docops/word/uno/office/profile.h"

#include <com/sun/star/beans/PropertyAttribute.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/document/MacroExecMode.hpp>
#include <com/sun/star/document/UpdateDocMode.hpp>
#include <com/sun/star/document/XDocumentInsertable.hpp>
#include <com/sun/star/drawing/XDrawPageSupplier.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/lang/XServiceInfo.hpp>
#include <com/sun/star/text/TextContentAnchorType.hpp>
#include <com/sun/star/text/XTextContent.hpp>
#include <com/sun/star/text/XTextCopy.hpp>
#include <com/sun/star/text/XTextCursor.hpp>
#include <com/sun/star/text/XTextRangeCompare.hpp>
#include <com/sun/star/text/XTextSectionsSupplier.hpp>
#include <com/sun/star/text/XTextTable.hpp>
#include <com/sun/star/util/XCloseable.hpp>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>

namespace word::uno {

namespace {

// A private copy written without a preview picture (which costs more than the
// rest of the store).
void store_copy(const Reference<css::lang::XComponent>& document, const fs::path& file)
{
    Reference<css::frame::XStorable>(document, UNO_QUERY_THROW)
        ->storeToURL(file_url(file), seq(std::vector{prop("FilterName", Any(OUString("writer8"))),
                                                     prop("Overwrite", Any(true)), prop("NoThumbnail", Any(true))}));
}

bool starts_with_table(const Reference<css::text::XText>& text)
{
    Reference<css::container::XEnumerationAccess> access(text, UNO_QUERY_THROW);
    auto e = access->createEnumeration();
    return e->hasMoreElements() && Reference<css::text::XTextTable>(e->nextElement(), UNO_QUERY).is();
}

// The paragraphs and tables of a text, in order.
std::vector<Any> elements(const Reference<css::text::XText>& text)
{
    std::vector<Any> out;
    Reference<css::container::XEnumerationAccess> access(text, UNO_QUERY_THROW);
    for (auto e = access->createEnumeration(); e->hasMoreElements();)
        out.push_back(e->nextElement());
    return out;
}

// The texts of the cells of a text's tables, at any depth.
void cell_texts(const Reference<css::text::XText>& text, std::vector<Reference<css::text::XText>>& out)
{
    for (const Any& element : elements(text)) {
        Reference<css::text::XTextTable> table(element, UNO_QUERY);
        if (!table.is())
            continue;
        for (const auto& name : table->getCellNames()) {
            Reference<css::text::XText> cell(table->getCellByName(name), UNO_QUERY_THROW);
            out.push_back(cell);
            cell_texts(cell, out);
        }
    }
}

// The draw page, Writer's one (its interface is marked deprecated, yet it is
// the only one Writer offers).
Reference<css::drawing::XDrawPage> draw_page(const Reference<css::lang::XComponent>& document)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    return Reference<css::drawing::XDrawPageSupplier>(document, UNO_QUERY_THROW)->getDrawPage();
#pragma GCC diagnostic pop
}

css::text::TextContentAnchorType anchor_type(const Reference<css::uno::XInterface>& shape)
{
    auto type = css::text::TextContentAnchorType_AT_PARAGRAPH;
    Reference<css::beans::XPropertySet>(shape, UNO_QUERY_THROW)->getPropertyValue("AnchorType") >>= type;
    return type;
}

// What makes a picture what it is, where it stands and how text flows round it.
constexpr const char* picture_properties[] = {
    "Graphic",
    "GraphicCrop",
    "GraphicRotation",
    "GraphicColorMode",
    "GraphicIsInverted",
    "AdjustLuminance",
    "AdjustContrast",
    "AdjustRed",
    "AdjustGreen",
    "AdjustBlue",
    "Gamma",
    "Transparency",
    "HoriMirroredOnEvenPages",
    "HoriMirroredOnOddPages",
    "VertMirrored",
    "Size",
    "RelativeWidth",
    "RelativeHeight",
    "RelativeWidthRelation",
    "RelativeHeightRelation",
    "IsSyncHeightToWidth",
    "IsSyncWidthToHeight",
    "HoriOrient",
    "HoriOrientPosition",
    "HoriOrientRelation",
    "VertOrient",
    "VertOrientPosition",
    "VertOrientRelation",
    "PageToggle",
    "IsFollowingTextFlow",
    "AllowOverlap",
    "WrapInfluenceOnPosition",
    "Surround",
    "SurroundAnchorOnly",
    "SurroundContour",
    "ContourOutside",
    "Opaque",
    "LeftMargin",
    "RightMargin",
    "TopMargin",
    "BottomMargin",
    "LeftBorder",
    "RightBorder",
    "TopBorder",
    "BottomBorder",
    "LeftBorderDistance",
    "RightBorderDistance",
    "TopBorderDistance",
    "BottomBorderDistance",
    "Title",
    "Description",
    "Tooltip",
    "Decorative",
    "HyperLinkURL",
    "HyperLinkName",
    "HyperLinkTarget",
    "ZOrder",
    "Print",
    "ContentProtected",
    "PositionProtected",
    "SizeProtected",
};

// A picture anchored in a story other than as a character. XTextCopy moves
// such a picture out of the story it copies instead of copying it (and the
// file written then holds it nowhere), so it is taken out first and put back
// by its properties.
struct Floating {
    std::size_t element = 0; // its paragraph among the story's paragraphs and tables
    sal_Int32 offset = 0;    // the characters before its anchor in that paragraph
    css::text::TextContentAnchorType type{};
    OUString name;
    std::vector<std::pair<OUString, Any>> props;
};

// The floating pictures of a document's headers and footers, by story (page
// style and property), taken out of the document; a story holding a floating
// object that is no picture, or one in a table, gets the reason it cannot be
// copied instead. All are taken before any story is copied: XTextCopy into
// the body also destroys floating pictures of other stories.
struct StoryFloating {
    std::vector<Floating> pictures;
    std::string refused;
};
using FloatingByStory = std::map<std::pair<OUString, OUString>, StoryFloating>;

FloatingByStory take_floating(const Reference<css::lang::XComponent>& document)
{
    struct Entry {
        std::pair<OUString, OUString> key;
        Reference<css::text::XText> text;
        std::vector<Reference<css::text::XText>> cells;
    };
    std::vector<Entry> entries;
    Reference<css::style::XStyleFamiliesSupplier> sup(document, UNO_QUERY_THROW);
    Reference<css::container::XNameAccess> styles(sup->getStyleFamilies()->getByName("PageStyles"), UNO_QUERY_THROW);
    for (const auto& name : styles->getElementNames()) {
        Reference<css::beans::XPropertySet> style(styles->getByName(name), UNO_QUERY_THROW);
        using Kind = std::pair<const char*, std::array<const char*, 3>>;
        for (const auto& [on, texts] : {Kind{"HeaderIsOn", {"HeaderText", "HeaderTextLeft", "HeaderTextFirst"}},
                                        Kind{"FooterIsOn", {"FooterText", "FooterTextLeft", "FooterTextFirst"}}}) {
            if (!get_bool(style, on, false))
                continue;
            for (const char* property : texts) {
                Entry e{{name, OUString::createFromAscii(property)}, nullptr, {}};
                style->getPropertyValue(e.key.second) >>= e.text;
                if (!e.text.is())
                    continue;
                cell_texts(e.text, e.cells);
                entries.push_back(std::move(e));
            }
        }
    }
    FloatingByStory out;
    std::vector<Reference<css::lang::XComponent>> taken;
    auto page = draw_page(document);
    for (sal_Int32 i = 0, n = page->getCount(); i < n; ++i) {
        Reference<css::text::XTextContent> shape(page->getByIndex(i), UNO_QUERY);
        if (!shape.is())
            continue;
        const auto type = anchor_type(shape);
        if (type == css::text::TextContentAnchorType_AS_CHARACTER || type == css::text::TextContentAnchorType_AT_PAGE)
            continue; // a character of its text travels with it; a page has no story
        auto anchor = shape->getAnchor();
        if (!anchor.is())
            continue;
        const auto in = anchor->getText();
        const bool picture = Reference<css::lang::XServiceInfo>(shape, UNO_QUERY_THROW)
                                 ->supportsService("com.sun.star.text.TextGraphicObject");
        bool take = false;
        for (const auto& e : entries) {
            bool in_cell = false;
            for (const auto& c : e.cells)
                in_cell |= same_object(c, in);
            if (in_cell || (same_object(in, e.text) && !picture)) {
                out[e.key].refused = "this engine copies no header or footer that holds a floating frame, drawing or "
                                     "object other than a picture, nor one floating in a table";
                continue;
            }
            if (!same_object(in, e.text))
                continue;
            Floating f;
            f.type = type;
            const auto items = elements(e.text);
            Reference<css::text::XTextRangeCompare> compare(e.text, UNO_QUERY_THROW);
            bool found = false;
            for (std::size_t k = 0; k < items.size() && !found; ++k) {
                Reference<css::text::XTextRange> paragraph(items[k], UNO_QUERY);
                if (!paragraph.is() || Reference<css::text::XTextTable>(items[k], UNO_QUERY).is())
                    continue;
                if (compare->compareRegionStarts(paragraph, anchor) >= 0 &&
                    compare->compareRegionEnds(anchor, paragraph) >= 0) {
                    auto cursor = e.text->createTextCursorByRange(paragraph->getStart());
                    cursor->gotoRange(anchor->getStart(), true);
                    f.element = k;
                    f.offset = cursor->getString().getLength();
                    found = true;
                }
            }
            if (!found) {
                out[e.key].refused = "a floating picture of this header or footer has no paragraph to stand in";
                continue;
            }
            Reference<css::beans::XPropertySet> props(shape, UNO_QUERY_THROW);
            f.name = Reference<css::container::XNamed>(shape, UNO_QUERY_THROW)->getName();
            auto info = props->getPropertySetInfo();
            for (const char* name : picture_properties)
                if (info->hasPropertyByName(OUString::createFromAscii(name)))
                    f.props.emplace_back(OUString::createFromAscii(name),
                                         props->getPropertyValue(OUString::createFromAscii(name)));
            out[e.key].pictures.push_back(std::move(f));
            take = true;
        }
        if (take)
            taken.emplace_back(shape, UNO_QUERY);
    }
    for (auto& t : taken)
        t->dispose();
    return out;
}

// Puts the pictures back into the copy of their story.
void put_floating(const Reference<css::lang::XComponent>& document, const Reference<css::text::XText>& text,
                  const std::vector<Floating>& pictures, const fs::path& path)
{
    const auto items = elements(text);
    Reference<css::lang::XMultiServiceFactory> factory(document, UNO_QUERY_THROW);
    for (const auto& f : pictures) {
        Reference<css::text::XTextRange> paragraph;
        if (f.element < items.size())
            items[f.element] >>= paragraph;
        if (!paragraph.is())
            throw word::Error(path, "a floating picture of a header or footer lost its paragraph in the copy");
        Reference<css::beans::XPropertySet> picture(factory->createInstance("com.sun.star.text.TextGraphicObject"),
                                                    UNO_QUERY_THROW);
        picture->setPropertyValue("AnchorType", Any(f.type));
        for (const auto& [name, value] : f.props)
            if (name == "Graphic")
                picture->setPropertyValue(name, value);
        auto cursor = text->createTextCursorByRange(paragraph->getStart());
        cursor->goRight(static_cast<sal_Int16>(std::min<sal_Int32>(f.offset, SAL_MAX_INT16)), false);
        text->insertTextContent(Reference<css::text::XTextRange>(cursor, UNO_QUERY_THROW),
                                Reference<css::text::XTextContent>(picture, UNO_QUERY_THROW), false);
        try {
            Reference<css::container::XNamed>(picture, UNO_QUERY_THROW)->setName(f.name);
        } catch (const css::uno::RuntimeException&) {
            // a name taken: it keeps the one it got
        }
        // The rest once it stands: size, position, wrap, names.
        for (const auto& [name, value] : f.props) {
            try {
                picture->setPropertyValue(name, value);
            } catch (const css::uno::Exception&) {
                // a value the new picture takes from its place
            }
        }
    }
}

} // namespace

// The private copy of a source document and the files made of its stories.
class StoryFiles {
public:
    StoryFiles(Core& core, DocImpl& source);
    ~StoryFiles();
    StoryFiles(const StoryFiles&) = delete;
    StoryFiles& operator=(const StoryFiles&) = delete;

    // Whether the copy still is the source as it is now.
    bool serves(DocImpl& source) const { return source_.lock().get() == &source && unchanged_ && !source.modified(); }
    StoryFile file(const Story& story);

private:
    void discard(); // closes the copy and removes its files

    std::weak_ptr<DocImpl> source_;
    fs::path path_;
    bool unchanged_ = false; // the source was unmodified when copied
    fs::path dir_;
    Reference<css::lang::XComponent> copy_;
    FloatingByStory floating_;
    std::map<std::pair<OUString, OUString>, StoryFile> made_;
};

StoryFiles::StoryFiles(Core& core, DocImpl& source) : source_(source.shared_from_this()), path_(source.path)
{
    // In the office's own profile: a program killed meanwhile leaves nothing
    // in the temporary folder, and the next office on the profile clears it.
    const fs::path parent = core.office->profile() / story_folder;
    std::error_code ec;
    fs::create_directories(parent, ec);
    std::string pattern = (parent / "copy-XXXXXX").string();
    if (ec || !::mkdtemp(pattern.data()))
        throw word::Error(source.path, "cannot make a folder for copying headers and footers");
    dir_ = pattern;
    try {
        // Writing the copy may set the document's modified flag; it stays as it was.
        Reference<css::util::XModifiable> modifiable(source.component, UNO_QUERY_THROW);
        unchanged_ = !modifiable->isModified();
        const fs::path file = dir_ / "document.odt";
        store_copy(source.component, file);
        if (unchanged_ && modifiable->isModified())
            modifiable->setModified(false);
        const std::vector props{
            prop("Hidden", Any(true)),
            prop("MacroExecutionMode", Any(css::document::MacroExecMode::NEVER_EXECUTE)),
            prop("UpdateDocMode", Any(css::document::UpdateDocMode::NO_UPDATE)),
            prop("InteractionHandler", Any(core.opening.handler)),
        };
        copy_ = core.office->desktop()->loadComponentFromURL(file_url(file), "_blank", 0, seq(props));
        if (!copy_.is())
            throw word::Error(source.path, "the copy of the document for its headers and footers could not be loaded");
        floating_ = take_floating(copy_);
    } catch (...) {
        discard();
        throw;
    }
}

StoryFiles::~StoryFiles() { discard(); }

void StoryFiles::discard()
{
    try {
        if (copy_.is())
            Reference<css::util::XCloseable>(copy_, UNO_QUERY_THROW)->close(true);
    } catch (...) {
        // an office that is gone has nothing left to close
    }
    copy_.clear();
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

StoryFile StoryFiles::file(const Story& story)
{
    const auto key = std::make_pair(story.style, story.property);
    if (auto it = made_.find(key); it != made_.end())
        return it->second;
    Reference<css::style::XStyleFamiliesSupplier> sup(copy_, UNO_QUERY_THROW);
    Reference<css::container::XNameAccess> styles(sup->getStyleFamilies()->getByName("PageStyles"), UNO_QUERY_THROW);
    Reference<css::beans::XPropertySet> style(styles->getByName(story.style), UNO_QUERY_THROW);
    Reference<css::text::XText> text;
    style->getPropertyValue(story.property) >>= text;
    if (!text.is())
        throw word::Error(path_, "the copied document has no " + utf8(story.property) + " in " + utf8(story.style));
    const StoryFloating& floating = floating_[key];
    if (!floating.refused.empty())
        throw word::Error(path_, floating.refused);
    auto body = Reference<css::text::XTextDocument>(copy_, UNO_QUERY_THROW)->getText();
    clear_text(copy_, body);
    Reference<css::text::XTextCopy>(body, UNO_QUERY_THROW)
        ->copyText(Reference<css::text::XTextCopy>(text, UNO_QUERY_THROW)); // within the copy
    put_floating(copy_, body, floating.pictures, path_);
    StoryFile out;
    const fs::path file = dir_ / ("story-" + std::to_string(made_.size() + 1) + ".odt");
    store_copy(copy_, file);
    out.url = file_url(file);
    out.starts_with_table = starts_with_table(text);
    made_[key] = out;
    return out;
}

StoryFile story_file(Clipboard& clipboard, DocImpl& source, const Story& story)
{
    if (!clipboard.files || !clipboard.files->serves(source)) {
        clipboard.files.reset(); // the old copy goes first
        clipboard.files = std::make_shared<StoryFiles>(*source.core, source);
    }
    return clipboard.files->file(story);
}

void clear_text(const Reference<css::lang::XComponent>& document, const Reference<css::text::XText>& text)
{
    // Pictures, frames and drawings anchored in the text (and, for the body,
    // those anchored to a page) would outlive its paragraphs.
    auto page = draw_page(document);
    std::vector<Reference<css::lang::XComponent>> parts;
    std::optional<bool> body;
    for (sal_Int32 i = 0, n = page->getCount(); i < n; ++i) {
        Reference<css::text::XTextContent> shape(page->getByIndex(i), UNO_QUERY);
        if (!shape.is())
            continue;
        bool in_text = false;
        if (anchor_type(shape) == css::text::TextContentAnchorType_AT_PAGE) {
            if (!body)
                body = same_object(Reference<css::text::XTextDocument>(document, UNO_QUERY_THROW)->getText(), text);
            in_text = *body;
        } else if (auto anchor = shape->getAnchor(); anchor.is()) {
            in_text = same_object(anchor->getText(), text);
        }
        if (in_text)
            parts.emplace_back(shape, UNO_QUERY);
    }
    // Tables and sections: the text's own, not those of other texts.
    Reference<css::container::XEnumerationAccess> access(text, UNO_QUERY_THROW);
    for (auto e = access->createEnumeration(); e->hasMoreElements();)
        if (Reference<css::text::XTextTable> table(e->nextElement(), UNO_QUERY); table.is())
            parts.emplace_back(table, UNO_QUERY);
    Reference<css::container::XIndexAccess> sections(
        Reference<css::text::XTextSectionsSupplier>(document, UNO_QUERY_THROW)->getTextSections(), UNO_QUERY_THROW);
    for (sal_Int32 i = 0, n = sections->getCount(); i < n; ++i) {
        Reference<css::text::XTextContent> section(sections->getByIndex(i), UNO_QUERY);
        if (section.is() && same_object(section->getAnchor()->getText(), text))
            parts.emplace_back(section, UNO_QUERY);
    }
    for (auto& p : parts)
        if (p.is())
            p->dispose();
    text->setString(OUString());
}

void insert_story(const Reference<css::lang::XComponent>& document, const Reference<css::text::XText>& text,
                  const StoryFile& file)
{
    clear_text(document, text);
    auto cursor = text->createTextCursor();
    Reference<css::document::XDocumentInsertable>(cursor, UNO_QUERY_THROW)->insertDocumentFromURL(file.url, {});
    if (!file.starts_with_table)
        return;
    // A story that starts with a table arrives after the empty paragraph
    // that was there.
    Reference<css::container::XEnumerationAccess> access(text, UNO_QUERY_THROW);
    auto e = access->createEnumeration();
    if (!e->hasMoreElements())
        return;
    Reference<css::text::XTextRange> first(e->nextElement(), UNO_QUERY);
    if (first.is() && !Reference<css::text::XTextTable>(first, UNO_QUERY).is() && first->getString().isEmpty() &&
        e->hasMoreElements() && Reference<css::text::XTextTable>(e->nextElement(), UNO_QUERY).is())
        Reference<css::lang::XComponent>(first, UNO_QUERY_THROW)->dispose();
}

} // namespace word::uno
