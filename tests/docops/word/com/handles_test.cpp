// Handles: one handle per open document, handles of closed documents, and
// references given back to Word.
#include "com_fixture.h"

#include <stdexcept>

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

TEST_F(ComTest, MacrosAreDisabledBeforeAnythingElse)
{
    fake::Word fresh;
    auto application = word::com::create_application_from(fresh.application());
    application->Documents().Open(u8("C:\\m\\宏.docm"))->Close();

    // All calls are kept here, not just the effects, so even a harmless get made before the macro
    // setting would fail the check.
    const auto lines = fresh.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Application.AutomationSecurity = I4 3");
    EXPECT_EQ(fresh.application_property("AutomationSecurity"), "I4 3");
    // The application holds references as long as it lives, so it has to go before the balance is
    // checked.
    application.reset();
    EXPECT_THAT(fresh.unbalanced(), IsEmpty());
}

// No document is involved yet, so the error has an empty path, while Word's own message is passed
// on in the reason. The references taken before the failure must be given back although no
// application object comes out of it.
TEST_F(ComTest, ApplicationIsNotMadeWhenMacrosCannotBeDisabled)
{
    fake::Word fresh;
    fresh.refuse("Application.AutomationSecurity", 1, "Not allowed by policy.");
    try {
        word::com::create_application_from(fresh.application());
        ADD_FAILURE() << "no word::Error";
    } catch (const word::Error& e) {
        EXPECT_TRUE(e.path().empty());
        EXPECT_THAT(e.reason(), HasSubstr("Not allowed by policy."));
    }
    EXPECT_THAT(fresh.unbalanced(), IsEmpty());
}

TEST_F(ComTest, StartUpSettingsArriveAsWordExpects)
{
    fake::Word fresh;
    auto application = word::com::create_application_from(fresh.application());
    application->Visible(false);
    application->DisplayAlerts(word::wdAlertsNone);
    // The list has to match exactly, in order and in VARIANT type: Visible must arrive as a BOOL
    // and DisplayAlerts as an I4. A further put during start-up would fail here too.
    EXPECT_THAT(fresh.effects(), ElementsAre("Application.AutomationSecurity = I4 3",
                                             "Application.Visible = BOOL false", "Application.DisplayAlerts = I4 0"));
}

TEST_F(ComTest, OpeningAnOpenDocumentGivesTheSameHandle)
{
    auto first = app::w->Documents().Open("C:\\d\\one.docx");
    auto second = app::w->Documents().Open("C:\\d\\two.docx");
    auto again = app::w->Documents().Open("C:\\d\\one.docx");
    // The handles are shared pointers, so this compares identity: both calls must give the very
    // same object, not two that name one file.
    EXPECT_EQ(again, first);
    EXPECT_NE(second, first);
    EXPECT_EQ(app::w->ActiveDocument(), first) << "Word made the re-opened document the active one";

    second->Close();
    first->Close();
    // A document opened again after it was closed is a new one.
    auto reopened = app::w->Documents().Open("C:\\d\\one.docx");
    // `first` is still held, so its address cannot be reused by the new handle and the comparison
    // means something.
    EXPECT_NE(reopened, first);
    EXPECT_EQ(app::w->ActiveDocument(), reopened);
    reopened->Close();
}

// Closing the active document makes the one opened before it active again. With none left, asking
// for the active document throws, and so does formatting the selection.
TEST_F(ComTest, ActiveDocumentFollowsOpenAndClose)
{
    auto a = app::w->Documents().Open("C:\\d\\a.docx");
    auto b = app::w->Documents().Open("C:\\d\\b.docx");
    EXPECT_EQ(app::w->ActiveDocument(), b);
    b->Close();
    EXPECT_EQ(app::w->ActiveDocument(), a);
    a->Close();
    EXPECT_THROW(app::w->ActiveDocument(), word::Error);
    EXPECT_THROW(app::w->Selection().Font().Bold(true), word::Error);
}

TEST_F(ComTest, ChoosingTheSameTemplateTwiceKeepsItOpen)
{
    app::choose_template(u8("C:\\t\\模板.docx"));
    auto chosen = app::doc_moban;
    app::choose_template(u8("C:\\t\\模板.docx"));
    EXPECT_EQ(app::doc_moban, chosen);
    EXPECT_TRUE(msword.document("C:\\t\\模板.docx")->open);

    app::choose_template("C:\\t\\other.docx");
    EXPECT_FALSE(msword.document("C:\\t\\模板.docx")->open) << "the template it replaces is closed";
    // Exactly one entry means that it was closed once, with 0 as the argument.
    EXPECT_THAT(msword.document("C:\\t\\模板.docx")->closed_with, ElementsAre(0));
    app::doc_moban->Close();
}

// Everything of a closed document throws word::Error naming it, without a
// call reaching Word.
TEST_F(ComTest, HandlesOfAClosedDocumentThrowWithoutCallingWord)
{
    auto doc = app::w->Documents().Open("C:\\d\\closed.docx");
    // The handles have to be taken while the document is open, since each step to them is itself
    // refused once it is closed.
    auto range = doc->Paragraphs(1)->Range();
    auto section = doc->Sections().Item(0);
    auto header = section->Headers().Item(2);
    doc->Close();
    // Opening and closing were recorded too; forgetting them lets the last check demand an empty
    // list.
    msword.forget_calls();

    struct Case {
        const char* what;
        void (*call)(std::shared_ptr<word::Document>&, std::shared_ptr<word::Range>&, std::shared_ptr<word::Section>&,
                     std::shared_ptr<word::HeaderFooter>&);
    };
    // Each case is a lambda without captures, so that it converts to the plain function pointer in
    // Case; parameters it does not use stay unnamed. To cover another member, add a line here.
    const Case cases[] = {
        {"Close again", [](auto& d, auto&, auto&, auto&) { d->Close(); }},
        {"PageSetup", [](auto& d, auto&, auto&, auto&) { d->PageSetup().PaperSize(word::wdPaperA4); }},
        {"Select", [](auto& d, auto&, auto&, auto&) { d->Select(); }},
        {"Paragraphs", [](auto& d, auto&, auto&, auto&) { d->Paragraphs(1); }},
        {"Sections", [](auto& d, auto&, auto&, auto&) { d->Sections().Count(); }},
        {"SaveAs", [](auto& d, auto&, auto&, auto&) { d->SaveAs("C:\\d\\closed.pdf", word::wdFormatPDF); }},
        {"Range.Font", [](auto&, auto& r, auto&, auto&) { r->Font().Name("宋体"); }},
        {"Range.Copy", [](auto&, auto& r, auto&, auto&) { r->Copy(); }},
        {"Section.Footers", [](auto&, auto&, auto& s, auto&) { s->Footers().Item(0); }},
        {"HeaderFooter.Range", [](auto&, auto&, auto&, auto& h) { h->Range(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.call(doc, range, section, header);
            ADD_FAILURE() << "no word::Error";
        } catch (const word::Error& e) {
            // The path must still be known after the close, when Word can no longer be asked for
            // it.
            EXPECT_EQ(e.path(), std::filesystem::path("C:\\d\\closed.docx"));
            EXPECT_THAT(e.reason(), HasSubstr("closed"));
        }
    }
    // One check after the loop covers all the cases: none of them may have reached Word, not even
    // with a call that it refused.
    EXPECT_THAT(msword.lines(), IsEmpty());
}

TEST_F(ComTest, SaveAsWritesOnlyPdf)
{
    auto doc = app::w->Documents().Open("C:\\d\\a.docx");
    msword.forget_calls();
    // 17 is wdFormatPDF; 16 and 18 are its neighbours on either side.
    for (int format : {0, 12, 16, 18}) {
        SCOPED_TRACE(format);
        try {
            doc->SaveAs("C:\\d\\a.other", format);
            ADD_FAILURE() << "no word::Error";
        } catch (const word::Error& e) {
            // The error names the document being saved, not the target file.
            EXPECT_EQ(e.path(), std::filesystem::path("C:\\d\\a.docx"));
            EXPECT_THAT(e.reason(), HasSubstr("17"));
        }
    }
    EXPECT_THAT(msword.lines(), IsEmpty());
    doc->Close();
}

// References are really held while handles live, and all given back when the
// Application goes, even while handles are still held: those then fail.
TEST_F(ComTest, HandlesOutlivingTheApplicationGiveTheirReferencesBack)
{
    // The count with no document open is the baseline that the handles below must raise.
    const long idle = msword.references();
    EXPECT_GT(idle, 0) << "the Application holds Word";
    auto doc = app::w->Documents().Open("C:\\d\\kept.docx");
    auto range = doc->Sections().Item(0)->Footers().Item(1)->Range();
    EXPECT_GT(msword.references(), idle);
    // `doc` and `range` are still held here, so the application itself must give back what they
    // hold for the count to reach 0.
    app::w.reset();
    EXPECT_EQ(msword.references(), 0);
    EXPECT_FALSE(doc->IsOpen());
    try {
        range->Copy();
        ADD_FAILURE() << "no word::Error";
    } catch (const word::Error& e) {
        EXPECT_EQ(e.path(), std::filesystem::path("C:\\d\\kept.docx"));
        // With the application gone, the handle still knows its document's path and the name of
        // the call that failed.
        EXPECT_THAT(e.reason(), HasSubstr("Range.Copy"));
    }
    // Dropping the handles now must not release anything a second time; the fake would report that
    // as released too many times.
    range.reset();
    doc.reset();
    EXPECT_THAT(msword.unbalanced(), IsEmpty());
}

TEST_F(ComTest, HeadersAndFootersHaveThreePositions)
{
    auto doc = app::w->Documents().Open("C:\\d\\h.docx");
    auto section = doc->Sections().Item(0);
    EXPECT_EQ(doc->Sections().Count(), 1);
    EXPECT_EQ(section->Headers().Count(), 3);
    EXPECT_EQ(section->Footers().Count(), 3);
    // These indexes count from 0, unlike Word's, so 0 to 2 are the three positions and 3 is the
    // first one outside. In the same way Item(1) of the sections asks for a second section, which
    // this document does not have.
    EXPECT_THROW(section->Headers().Item(3), word::Error);
    EXPECT_THROW(doc->Sections().Item(1), word::Error);
    doc->Close();
}
