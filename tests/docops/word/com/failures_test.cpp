// Word refusing a call: what the caller gets (word::Error with the document's
// path and Word's words), and how far a run then goes.
#include "com_fixture.h"

#include "docops/jobs.h"
#include "docops/paths.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace {

// Makes single calls to the fake Word fail and checks what the caller gets and where the work
// stops. The first test is a table: it arms a failure, runs a job or a few wrapper calls, and
// reads the caught word::Error. The two run tests go through app::guarded instead, which returns
// false and leaves the failure's text in the fixture's messages. Failures are armed before the
// call they concern, because counting starts at that moment. The last test does without the
// fixture and uses real COM.
struct Refusal {
    const char* what;
    std::function<void(fake::Word&)> arrange;
    std::function<void()> run;
    const char* path;    // the document the error names
    const char* message; // Word's words, in the reason
    const char* member;  // the call that failed, in the reason
};

} // namespace

TEST_F(ComTest, RefusedCallBecomesErrorWithPathAndWordsMessage)
{
    // The cases share one fake, and the last needs no document open, so it relies on the closing
    // at the end of each pass. An nth of 1 means the next such call from arrange on, so both Open
    // cases can use it. In "Close refused" the job's own Close uses up the refusal, and the one at
    // the end of the pass goes through.
    const Refusal cases[] = {
        {"Open refused", [](fake::Word& w) { w.refuse("Application.Documents.Open", 1, "文件已损坏，无法打开。"); },
         [] { docops::formate_doc("C:/in/a.docx"); }, "C:\\in\\a.docx", "文件已损坏，无法打开。", "Documents.Open"},
        {"a Selection call names the selected document",
         [](fake::Word& w) {
             // The fake's key has only the file name in brackets; the error has to give the full
             // path all the same.
             w.refuse("Document[a.docx].ActiveWindow.Selection.Font.Size", 1, "The value is out of range.");
         },
         [] { docops::formate_doc("C:/in/a.docx"); }, "C:\\in\\a.docx", "The value is out of range.",
         "Selection.Font.Size"},
        {"a Range call of the title",
         [](fake::Word& w) {
             w.refuse("Document[a.docx].Paragraphs(1).Range.Font.Name", 1, "Font name is not valid.");
         },
         [] { docops::formate_doc("C:/in/a.docx"); }, "C:\\in\\a.docx", "Font name is not valid.", "Range.Font.Name"},
        {"the export refused",
         [](fake::Word& w) { w.refuse("Document[b.doc].ExportAsFixedFormat", 1, "The export failed: disk full."); },
         [] { docops::doc2pdf("C:/in/b.doc"); }, "C:\\in\\b.doc", "The export failed: disk full.",
         "Document.ExportAsFixedFormat"},
        {"Close refused", [](fake::Word& w) { w.refuse("Document[b.doc].Close", 1, "This file is read-only."); },
         [] { docops::doc2pdf("C:/in/b.doc"); }, "C:\\in\\b.doc", "This file is read-only.", "Document.Close"},
        {"the message filled in only on request",
         [](fake::Word& w) { w.refuse("Document[a.docx].PageSetup.PaperSize", 1, "Deferred: paper size.", true); },
         [] { docops::formate_doc("C:/in/a.docx"); }, "C:\\in\\a.docx", "Deferred: paper size.", "PageSetup.PaperSize"},
        {"a bare HRESULT: Word went away",
         [](fake::Word& w) { w.fail("Application.Documents.Open", 1, RPC_E_DISCONNECTED); },
         [] { docops::doc2pdf("C:/in/b.doc"); }, "C:\\in\\b.doc", "0x80010108", "Documents.Open"},
        {"the fake's own refusal: paragraph past the last", [](fake::Word&) {},
         [] { app::w->Documents().Open("C:\\in\\c.docx")->Paragraphs(4); }, "C:\\in\\c.docx",
         "The requested member of the collection does not exist.", "Paragraphs.Item"},
        {"pasting an empty clipboard", [](fake::Word&) {},
         [] { app::w->Documents().Open("C:\\in\\c.docx")->Sections().Item(0)->Headers().Item(0)->Range()->Paste(); },
         "C:\\in\\c.docx", "clipboard is empty", "Range.Paste"},
        {"pasting what came from a closed document", [](fake::Word&) {},
         [] {
             // The source is closed between Copy and Paste, so it is the Paste that fails. The
             // error must name c.docx, the target, and not b.doc, where the text came from.
             auto from = app::w->Documents().Open("C:\\in\\b.doc");
             from->Paragraphs(1)->Range()->Copy();
             from->Close();
             app::w->Documents().Open("C:\\in\\c.docx")->Paragraphs(2)->Range()->Paste();
         },
         "C:\\in\\c.docx", "has been closed", "Range.Paste"},
        {"the active document when none is open", [](fake::Word&) {}, [] { app::w->ActiveDocument(); }, "",
         "no document is open", "Application.ActiveDocument"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange(msword);
        try {
            c.run();
            ADD_FAILURE() << "no word::Error";
        } catch (const word::Error& e) {
            // The jobs are given C:/in/a.docx, but the error must hold the form with backslashes.
            // With no document open the path is empty.
            EXPECT_EQ(docops::path_to_utf8(e.path()), c.path);
            EXPECT_THAT(e.reason(), HasSubstr(c.message));
            EXPECT_THAT(e.reason(), HasSubstr(c.member));
            EXPECT_THAT(std::string(e.what()), HasSubstr(c.message));
        }
        // Whatever a failed run left open stays open, as the run left it.
        for (const char* name : {"C:\\in\\a.docx", "C:\\in\\b.doc", "C:\\in\\c.docx"})
            if (const auto* d = msword.document(name); d && d->open)
                app::w->Documents().Open(name)->Close();
    }
}

TEST_F(ComTest, RefusedCallLeavesTheDocumentOpenAndTheRunEndsWithItsMessage)
{
    // Two searches go through and the third is refused, so the run stops in the middle of its work
    // on an open document.
    msword.refuse("Document[a.docx].ActiveWindow.Selection.Find.Execute", 3, "Find failed.");
    app::open_file = "C:\\in\\a.docx";
    EXPECT_FALSE(app::guarded(app::format_run));

    // No completion message: the failure's, with Word's own words.
    EXPECT_THAT(messages, ElementsAre(AllOf(StartsWith("处理失败：C:\\in\\a.docx\n原因：文档引擎拒绝了此操作（"),
                                            HasSubstr("Find failed."))));
    const fake::Document* doc = msword.document("C:\\in\\a.docx");
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(doc->open) << "a failed run neither closes nor saves the document";
    EXPECT_EQ(doc->writes, 0);
    const auto effects = msword.effects();
    ASSERT_FALSE(effects.empty());
    // The refused search is the last effect, so after it the run neither changed nor read anything
    // in Word.
    EXPECT_THAT(effects.back(), HasSubstr("Find.Execute(BSTR \".([!0-9])\""));
    app::w->ActiveDocument()->Close();
}

// A folder run whose second document cannot be opened: the first is done and
// closed, the second never opened, the third never tried, and the run's
// message says so.
TEST_F(ComTest, FolderRunEndsAtTheRefusedOpen)
{
    namespace fs = std::filesystem;
    // The process id keeps test processes running at the same time out of each other's folder.
    // Removing the folder first clears what an earlier process with the same id may have left.
    const fs::path root = fs::temp_directory_path() / ("quorvel-com-" + std::to_string(::GetCurrentProcessId()));
    fs::remove_all(root);
    for (const char* relative : {"a.docx", "sub/b.doc", "sub/deeper/c.docx"}) {
        const fs::path p = root / docops::path_from_utf8(relative);
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "x";
    }
    const auto native = [&](const char* relative) {
        return docops::path_to_utf8(docops::convert_path(root / docops::path_from_utf8(relative)));
    };

    struct Run {
        const char* what;
        std::function<void()> choose;
        std::function<void()> run;
    };
    const Run runs[] = {
        {"format run", [&] { app::open_dir = root; }, app::format_run},
        {"PDF run", [&] { app::open_dir2 = root; }, app::pdf_run},
    };
    for (const auto& r : runs) {
        SCOPED_TRACE(r.what);
        // Without these resets the second pass would find the first one's message and Open calls
        // among its own, and the exact lists below would not match.
        app::set_defaults();
        messages.clear();
        msword.forget_calls();
        r.choose();
        // Armed anew in each pass: the first Open (a.docx) succeeds, the second (sub/b.doc) is
        // refused.
        msword.refuse("Application.Documents.Open", 2, "Word could not read this document.");
        EXPECT_FALSE(app::guarded(r.run));

        EXPECT_THAT(messages, ElementsAre(AllOf(StartsWith("处理中止：已完成 1 个文件，其余文件未处理。\n出错的文件：" +
                                                           native("sub/b.doc") + "\n原因："),
                                                HasSubstr("Word could not read this document."))));
        std::vector<std::string> opens;
        // A refused call is recorded too, so sub/b.doc belongs in the list, while
        // sub/deeper/c.docx must be missing. FileName is the first named argument, hence at(0).
        for (const auto& call : msword.calls())
            if (call.member == "Open")
                opens.push_back(call.named.at(0).second);
        EXPECT_THAT(opens,
                    ElementsAreArray({"BSTR \"" + native("a.docx") + "\"", "BSTR \"" + native("sub/b.doc") + "\""}));
        EXPECT_FALSE(msword.document(native("a.docx"))->open);
        // An Open that succeeds is followed by another Documents.Count. Here the refused Open
        // itself comes last.
        EXPECT_EQ(msword.effects().back(), open_line(native("sub/b.doc")));
        EXPECT_EQ(msword.document(native("sub/b.doc")), nullptr);
    }
    fs::remove_all(root);
}

// A PDF or a picture named .docx is refused before Word is asked to open it,
// as the LibreOffice backend refuses it before its office loads it.
TEST_F(ComTest, AFileThatIsPlainlyNoDocumentIsRefusedBeforeWordOpensIt)
{
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("quorvel-com-kind-" + std::to_string(::GetCurrentProcessId()));
    fs::create_directories(root);
    const std::pair<const char*, const char*> files[] = {
        {"scan.docx", "%PDF-1.4\n"},
        {"photo.doc", "\x89PNG\r\n\x1a\n...."},
    };
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        const fs::path doc = root / name;
        // Binary mode matters: in text mode Windows writes each \n as \r\n, so the \r\n in the
        // picture's first bytes would become \r\r\n and no longer mark a PNG. The temporary stream
        // closes the file before the job reads it.
        std::ofstream(doc, std::ios::binary) << bytes;
        msword.forget_calls();
        try {
            docops::doc2pdf(doc);
            ADD_FAILURE() << "the job went on";
        } catch (const word::Error& e) {
            EXPECT_THAT(e.reason(), StartsWith("not a Word document: it is a "));
        }
        for (const auto& call : msword.calls())
            EXPECT_NE(call.member, "Open") << "Word was asked to open it";
    }
    fs::remove_all(root);
}

// The real start-up where no Word is registered (as under Wine): a word::Error
// with no path, COM left as it was found.
TEST(CreateApplication, WithoutWordFailsCleanly)
{
    // The lookup only reads the registration and starts nothing, so it can decide whether the test
    // may run.
    CLSID clsid{};
    if (SUCCEEDED(CLSIDFromProgID(L"Word.Application", &clsid)))
        GTEST_SKIP() << "Microsoft Word is installed here; the unit tests do not start it";
    try {
        word::create_application();
        ADD_FAILURE() << "no word::Error";
    } catch (const word::Error& e) {
        EXPECT_TRUE(e.path().empty());
        EXPECT_THAT(e.reason(), HasSubstr("Word.Application"));
    }
    // Had create_application left COM initialised, this would answer S_FALSE.
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // S_FALSE counts as success as well, so the test compares with S_OK exactly.
    EXPECT_EQ(hr, S_OK);
    if (SUCCEEDED(hr))
        CoUninitialize();
}
