// Page setup: paper size and orientation on every section.
#include "engine_fixture.h"

#include <gtest/gtest.h>

namespace enginetest {
namespace {

TEST(PageSetup, LandscapeAndRefusedValues)
{
    TempDir dir;
    const fs::path file = dir.copy(data_dir() / "template.docx");
    auto doc = w().Documents().Open(file);
    doc->PageSetup().PaperSize(word::wdPaperA4);
    doc->PageSetup().Orientation(1);
    // The refused values come after the good ones and before Close, so the sizes read back also
    // show that a throwing call left the page as it was.
    EXPECT_THROW(doc->PageSetup().PaperSize(9), word::Error);
    EXPECT_THROW(doc->PageSetup().Orientation(2), word::Error);
    doc->Close();
    Docx docx(file);
    auto sizes = find_all(docx.document(), "w:pgSz");
    ASSERT_EQ(sizes.size(), 2u) << "every section";
    for (const auto& s : sizes) {
        // Landscape swaps A4's upright 11906 by 16838, in twentieths of a point.
        EXPECT_EQ(xpath(s, "@w:w"), "16838");
        EXPECT_EQ(xpath(s, "@w:h"), "11906");
        EXPECT_EQ(xpath(s, "@w:orient"), "landscape");
    }
}

} // namespace
} // namespace enginetest
