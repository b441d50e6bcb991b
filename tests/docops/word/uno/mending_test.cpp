// What the engine mends in the packages the office writes, without an office.
#include "docops/word/uno/mending.h"

#include <gtest/gtest.h>

namespace {

using word::uno::properties_once;
using word::uno::relink;
using word::uno::relinked_part;

// Feeds small literal XML fragments and link targets to three string functions and compares each
// result byte for byte, so everything that needs no mending must come back unchanged.
// properties_once drops repeated property elements. relink turns one link written relative to a
// staging folder into one relative to the document's folder, and relinked_part is checked for the
// same change on links inside a whole part's XML. The tests share no state and the paths are only
// examples.
TEST(PackageMending, EachPropertyOnce)
{
    // A repeat counts only among siblings with the same full element name: w:iCs is kept beside
    // w:i, and the w:rPr nested in w:rPrChange is no repeat of the outer one.
    const struct {
        const char* xml;
        const char* once;
    } cases[] = {
        // A paragraph mark's italics twice, as the office writes them.
        {"<w:pPr><w:jc w:val=\"left\"/><w:rPr><w:i/><w:i/><w:iCs/></w:rPr></w:pPr>",
         "<w:pPr><w:jc w:val=\"left\"/><w:rPr><w:i/><w:iCs/></w:rPr></w:pPr>"},
        // The first stays, with its own value; a second with content goes whole.
        {"<w:rPr><w:i w:val=\"false\"/><w:rFonts w:ascii=\"A\"/><w:i/><w:rFonts><w:x/></w:rFonts></w:rPr>",
         "<w:rPr><w:i w:val=\"false\"/><w:rFonts w:ascii=\"A\"/></w:rPr>"},
        // In a tracked change's former properties too; what is no property stays.
        {"<w:r><w:rPr><w:rPrChange w:id=\"1\"><w:rPr><w:b/><w:b/></w:rPr></w:rPrChange></w:rPr><w:t>a a</w:t>"
         "<w:t>b</w:t></w:r>",
         "<w:r><w:rPr><w:rPrChange w:id=\"1\"><w:rPr><w:b/></w:rPr></w:rPrChange></w:rPr><w:t>a a</w:t>"
         "<w:t>b</w:t></w:r>"},
        // A ">" inside an attribute's value is no end of a tag.
        {"<w:rPr><w:rFonts w:ascii=\"a>b\"/><w:rFonts w:ascii=\"c\"/></w:rPr>",
         "<w:rPr><w:rFonts w:ascii=\"a>b\"/></w:rPr>"},
        // Nothing twice: the same bytes.
        {"<?xml version=\"1.0\"?><w:p><w:pPr><w:rPr><w:i/></w:rPr></w:pPr><!-- <w:i/> --></w:p>",
         "<?xml version=\"1.0\"?><w:p><w:pPr><w:rPr><w:i/></w:rPr></w:pPr><!-- <w:i/> --></w:p>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(properties_once(c.xml), c.once) << c.xml;
}

TEST(PackageMending, RelativeLinksFromTheDocumentsFolder)
{
    // The staging path is five folders deep, so five "../" reach the root. From there
    // /srv/def/shared/list.docx seen from /srv/def/corp becomes ../shared/list.docx, and
    // /tmp/x.docx needs three steps up.
    const std::filesystem::path staging = "/root/.cache/quorvel/p/staging", folder = "/srv/def/corp";
    const struct {
        const char* written;
        const char* meant;
    } cases[] = {
        {"../../../../../srv/def/corp/court-exif.jpg", "court-exif.jpg"},
        {"../../../../../srv/def/corp/notes/plan%20A.docx#part", "notes/plan%20A.docx#part"},
        {"../../../../../srv/def/shared/list.docx", "../shared/list.docx"},
        {"../../../../../tmp/x.docx", "../../../tmp/x.docx"},
        {"../../../../../srv/def/corp/%E6%96%87.docx", "%E6%96%87.docx"},
        // Not relative: as they are.
        {"https://example.com/a", "https://example.com/a"},
        {"file:///srv/x.docx", "file:///srv/x.docx"},
        {"mailto:a@b.c", "mailto:a@b.c"},
        {"#bookmark", "#bookmark"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(relink(c.written, staging, folder), c.meant) << c.written;
}

TEST(PackageMending, LinksOfRelationshipsAndHyperlinkFields)
{
    const std::filesystem::path staging = "/p/staging", folder = "/docs";
    // Only the target marked External changes; the image's target names a part inside the package
    // and must stay. The &amp; has to come out still escaped, or the XML would break.
    EXPECT_EQ(
        relinked_part("<Relationships><Relationship Id=\"rId2\" Type=\"t/hyperlink\" Target=\"../../docs/a&amp;b.jpg\" "
                      "TargetMode=\"External\"/><Relationship Id=\"rId3\" Type=\"t/image\" "
                      "Target=\"media/image1.png\"/></Relationships>",
                      staging, folder),
        "<Relationships><Relationship Id=\"rId2\" Type=\"t/hyperlink\" Target=\"a&amp;b.jpg\" "
        "TargetMode=\"External\"/><Relationship Id=\"rId3\" Type=\"t/image\" "
        "Target=\"media/image1.png\"/></Relationships>");
    // Field instructions occur as element text with plain quotes and as an attribute with &quot;,
    // and both forms must keep their quoting and switches. The same words in w:t are text the
    // reader sees, so they stay.
    EXPECT_EQ(relinked_part(
                  "<w:r><w:instrText xml:space=\"preserve\"> HYPERLINK \"../../docs/b.docx\" \\l \"x\"</w:instrText>"
                  "</w:r><w:fldSimple w:instr=\" HYPERLINK &quot;../../docs/c.docx&quot; \"/>"
                  "<w:t>HYPERLINK \"../../docs/d\"</w:t>",
                  staging, folder),
              "<w:r><w:instrText xml:space=\"preserve\"> HYPERLINK \"b.docx\" \\l \"x\"</w:instrText>"
              "</w:r><w:fldSimple w:instr=\" HYPERLINK &quot;c.docx&quot; \"/>"
              "<w:t>HYPERLINK \"../../docs/d\"</w:t>");
}

} // namespace
