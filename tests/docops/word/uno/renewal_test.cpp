// The office renewed between documents past its bounds (set small here): a
// fresh office serves on, a held template with it, and every job writes the
// same files as with the office never renewed.
#include "engine_fixture.h"

#include "app/runs.h"
#include "app/state.h"
#include "docops/information.h"
#include "docops/jobs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace enginetest {
namespace {

// Sets the binary's renewal for a test and the shipped one back after it.
class RenewalFor {
public:
    explicit RenewalFor(const word::uno::Renewal& r) { word::uno::set_renewal(w(), r); }
    ~RenewalFor() { word::uno::set_renewal(w(), word::uno::Renewal{}); }
};

const word::uno::Renewal never{SIZE_MAX, INT_MAX};

// One folder through the three runs, the template chosen first and held
// through the PDF and format runs; the offices started on the way.
struct Runs {
    std::vector<fs::path> docs;    // formatted, each with its PDF
    std::vector<fs::path> targets; // the copy run's
    int renewals = 0;
};

Runs run_all(const fs::path& root, const word::uno::Renewal& renewal)
{
    Runs out;
    fs::create_directories(root / "docs");
    fs::create_directories(root / "targets");
    for (const char* seed : {"basic.docx", "template.docx", "continuous.docx"}) {
        fs::copy_file(data_dir() / seed, root / "docs" / seed);
        out.docs.push_back(root / "docs" / seed);
    }
    for (const char* name : {"t1.docx", "t2.docx"}) {
        fs::copy_file(data_dir() / "target.docx", root / "targets" / name);
        out.targets.push_back(root / "targets" / name);
    }
    fs::copy_file(data_dir() / "template.docx", root / "template.docx");
    RenewalFor set(renewal);
    const int before = word::uno::office_info(w()).renewals;
    app::open_dir = root / "docs";
    app::open_dir2 = root / "docs";
    app::open_dir1 = root / "targets";
    EXPECT_TRUE(app::guarded([&] { app::choose_template(root / "template.docx"); }));
    EXPECT_TRUE(app::guarded(app::pdf_run));
    EXPECT_TRUE(app::guarded(app::format_run));
    EXPECT_TRUE(app::guarded(app::copy_run));
    app::open_dir.reset();
    app::open_dir2.reset();
    app::open_dir1.reset();
    out.renewals = word::uno::office_info(w()).renewals - before;
    return out;
}

TEST(Renewal, PastABoundTheOfficeIsRenewedAndTheRunsWriteTheSameFiles)
{
    std::vector<std::string> messages;
    const auto previous = docops::set_informer([&](const std::string& m) { messages.push_back(m); });
    TempDir dir;
    const Runs plain = run_all(dir / "plain", never);
    EXPECT_EQ(plain.renewals, 0);
    struct Case {
        const char* bound;
        word::uno::Renewal renewal;
        int at_least; // renewals over the template and the 3 + 3 + 2 documents
    };
    const Case cases[] = {
        {"documents", {SIZE_MAX, 3}, 3},
        {"memory", {1, INT_MAX}, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bound);
        messages.clear();
        const pid_t pid = office().pid;
        OfficeCounter offices;
        const Runs renewed = run_all(dir / c.bound, c.renewal);
        EXPECT_EQ(offices.most(), 1u);
        EXPECT_GE(renewed.renewals, c.at_least);
        EXPECT_NE(office().pid, pid);
        EXPECT_EQ(messages, (std::vector<std::string>{"模板选择完成", "转换完毕", "处理完毕", "COPY完毕"}));
        for (std::size_t i = 0; i < plain.docs.size(); ++i) {
            EXPECT_EQ(testsupport::pdf_difference(docops::pdf_path(plain.docs[i]), docops::pdf_path(renewed.docs[i])),
                      "");
            EXPECT_EQ(testsupport::docx_difference(plain.docs[i], renewed.docs[i]), "");
        }
        for (std::size_t i = 0; i < plain.targets.size(); ++i)
            EXPECT_EQ(testsupport::docx_difference(plain.targets[i], renewed.targets[i]), "");
        // The comparison sees a difference where there is one.
        EXPECT_NE(testsupport::docx_difference(plain.targets[0], renewed.docs[1]), "");
        EXPECT_NE(testsupport::pdf_difference(docops::pdf_path(plain.docs[0]), docops::pdf_path(renewed.docs[1])), "");
    }
    docops::set_informer(previous);
}

// A document with changes not yet written holds the renewal back until it is
// closed; an unchanged one held open is set aside and loaded again by its next
// call, unless its file changed meanwhile.
TEST(Renewal, WaitsForAChangedDocumentAndSetsAsideAnUnchangedOne)
{
    TempDir dir;
    const fs::path changed = dir.copy(data_dir() / "basic.docx", "changed.docx");
    const fs::path other = dir.copy(data_dir() / "basic.docx", "other.docx");
    const fs::path target = dir.copy(data_dir() / "target.docx");
    const fs::path templ = dir.copy(data_dir() / "template.docx");
    const std::string template_bytes = file_bytes(templ);
    RenewalFor set(never); // nothing renewed while the scene is set
    auto held = w().Documents().Open(templ);
    auto range = held->Paragraphs(1)->Range();
    auto doc = w().Documents().Open(changed);
    doc->Paragraphs(2)->Range()->Font().Bold(true);
    held->Sections().Item(1)->Footers().Item(0)->Range()->Copy();
    word::uno::set_renewal(w(), {SIZE_MAX, 1});
    const auto first = office();

    auto unchanged = w().Documents().Open(other);
    EXPECT_EQ(office().pid, first.pid) << "renewed with a change unwritten";
    unchanged->Close();
    doc->Close();
    EXPECT_TRUE(testsupport::toggle_on(run_props(Docx(changed).document(), "会议于"), "w:b"));

    auto copy_into = w().Documents().Open(target);
    const auto second = office();
    EXPECT_NE(second.pid, first.pid);
    EXPECT_EQ(second.renewals, first.renewals + 1);
    EXPECT_TRUE(held->IsOpen());
    // The clipboard's content lived in the old office.
    EXPECT_THROW(copy_into->Sections().Item(1)->Footers().Item(0)->Range()->Paste(), word::Error);
    // The template, loaded again, serves as before; a range taken from it in
    // the old office fails.
    EXPECT_EQ(held->Sections().Count(), 2);
    held->Sections().Item(1)->Footers().Item(0)->Range()->Copy();
    copy_into->Sections().Item(1)->Footers().Item(0)->Range()->Paste();
    EXPECT_THROW(range->Font().Bold(true), word::Error);
    copy_into->Close();
    const auto footers = Docx(target).footers();
    EXPECT_TRUE(std::any_of(footers.begin(), footers.end(),
                            [](const auto& s) { return s.section == 1 && s.text == "TPL-F2"; }));

    // Set aside again, its file changed: it is not loaded in place of what was open.
    w().Documents().Open(other)->Close();
    EXPECT_NE(office().pid, second.pid);
    std::ofstream(templ, std::ios::app) << " ";
    try {
        held->Sections().Count();
        ADD_FAILURE() << "a changed file was loaded again";
    } catch (const word::Error& e) {
        EXPECT_NE(e.reason().find("has changed since it was opened"), std::string::npos) << e.reason();
    }
    EXPECT_FALSE(held->IsOpen());
    EXPECT_THROW(held->Close(), word::Error);
    EXPECT_EQ(file_bytes(templ), template_bytes + " ");
}

} // namespace
} // namespace enginetest
