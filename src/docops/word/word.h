// The document engine as the jobs see it: a small automation interface modelled
// on the members of Word's object model that Quorvel uses. One backend per
// engine implements it (uno/ for LibreOffice, com/ for Microsoft Word); the
// jobs never know which one runs them.
//
// Conventions every backend keeps:
// - Texts (font names, find texts) are UTF-8; paths are std::filesystem::path.
// - Word's enumeration values stay plain numbers; those the program passes
//   have their Word names below (wdPaperA4 = 7, ...).
// - Positions of sections, headers and footers count from 0; Paragraphs(n)
//   counts from 1, as in Word.
// - Every call the engine rejects throws word::Error, with the document path
//   (empty when no document is involved) and the engine's reason. No other
//   exception type leaves a backend for an engine failure.
// - Objects are handles: a handle to a closed document, or to anything of it,
//   stays safe to hold, and calls on it throw word::Error.
// - Everything is called from the thread that created the Application.
// - When an engine instance of ours ends under a call (LibreOffice's private
//   office dies or stops in it, or passes one call's bounds of time and
//   memory, the call then failing "too large or too slow for the office
//   (...)"; Word does not answer within its bound), that
//   call fails with word::Error, and a fresh instance starts at the next call
//   that needs one; handles of documents of the ended instance then throw
//   word::Error (IsOpen() is false). LibreOffice's office is also renewed
//   between documents (when one is opened) after it has grown: documents it
//   held unchanged are loaded again by their next call, unnoticed.
// - The changes made through the interface are no tracked changes of the
//   document: where it tracks changes, tracking is off from the first call
//   that changes it until it is closed, and on again in what is written.
//   Its recorded insertions and deletions keep their kind through a
//   replace: a deleted "." replaced stays deleted.
// - Characters inserted as symbols (Insert > Symbol) keep their face when the
//   text around them takes another, and are no letters (Word keeps a
//   symbol's face with the symbol). LibreOffice, which holds them as text in
//   a symbol face, so keeps all text in a symbol face (Symbol, Wingdings...).
#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace word {

// Word's enumeration values that the program passes or reads, as Word names them.
constexpr int wdAlertsNone = 0;           // Application.DisplayAlerts
constexpr int wdPaperA4 = 7;              // PageSetup.PaperSize
constexpr int wdOrientPortrait = 0;       // PageSetup.Orientation
constexpr int wdAlignParagraphCenter = 1; // ParagraphFormat.Alignment
constexpr int wdFindContinue = 1;         // Find.Execute, Wrap
constexpr int wdReplaceAll = 2;           // Find.Execute, Replace
constexpr int wdFormatPDF = 17;           // Document.SaveAs, FileFormat
constexpr int wdUndefined = 9999999;      // a setting whose sections differ

// The one error type of a rejected engine call.
class Error : public std::runtime_error {
public:
    Error(std::filesystem::path path, std::string reason);
    // The document the call concerned; empty if none.
    const std::filesystem::path& path() const noexcept { return path_; }
    // The engine's own words for why it refused. Where the engine can tell
    // the cause, the reason starts with it: "not found", "permission
    // denied", "no space left on the device", "locked by <who>", "not a
    // Word document", "password-protected", "damaged", "write-protected",
    // "changed by another program", "too large or too slow for the office".
    const std::string& reason() const noexcept { return reason_; }

private:
    std::filesystem::path path_;
    std::string reason_;
};

// Character formatting of a selection, a range or a find replacement.
class Font {
public:
    virtual ~Font() = default;
    // An East Asian face sets both the East Asian and the Latin font of the
    // text; a Latin face sets only the Latin font. The name reaches the
    // document exactly as given.
    virtual void Name(const std::string& face) = 0;
    // Size in points, for every script.
    virtual void Size(double points) = 0;
    // Bold and italic, for every script.
    virtual void Bold(bool on) = 0;
    virtual void Italic(bool on) = 0;
};

// Paragraph formatting of a range.
class ParagraphFormat {
public:
    virtual ~ParagraphFormat() = default;
    // Removes the direct paragraph formatting of the range.
    virtual void Reset() = 0;
    // 0 left, 1 centred, 2 right, 3 justified.
    virtual void Alignment(int value) = 0;
};

// A stretch of a document: the text of a paragraph, of a header or footer.
class Range {
public:
    virtual ~Range() = default;
    // Makes this range the application's Selection.
    virtual void Select() = 0;
    virtual word::Font& Font() = 0;
    virtual word::ParagraphFormat& ParagraphFormat() = 0;
    // Puts the formatted content of the range (fields, tables and pictures
    // included) on the engine's clipboard, replacing what it held: a
    // clipboard of the backend's own, so the desktop's is left alone. Throws
    // word::Error, the clipboard unchanged, for content the engine cannot
    // carry (LibreOffice: a header or footer holding a floating frame or
    // drawing that is no picture).
    virtual void Copy() = 0;
    // Replaces the content of this range with what the clipboard holds. A
    // header or footer pasted into a section's header or footer gives the
    // section the copied one's "different first page" first (and its "link
    // to previous", where the engine has one), so that each page shows what
    // the copied section's page shows there. A header or footer position the
    // document does not show (a first page without a distinct first page,
    // even pages while odd and even pages share; LibreOffice: a section that
    // starts on the same page as the one before, which shows that one's)
    // keeps what the document shows. Throws word::Error when the
    // clipboard holds nothing or its document has been closed (LibreOffice
    // also for a body range pasted into a header or footer that no page
    // shows), the range unchanged.
    virtual void Paste() = 0;
};

class Paragraph {
public:
    virtual ~Paragraph() = default;
    virtual std::shared_ptr<word::Range> Range() = 0;
};

// A header or a footer of a section.
class HeaderFooter {
public:
    virtual ~HeaderFooter() = default;
    virtual std::shared_ptr<word::Range> Range() = 0;
};

// The headers or the footers of one section: always three positions,
// 0 primary, 1 first page, 2 even pages.
class HeadersFooters {
public:
    virtual ~HeadersFooters() = default;
    virtual int Count() = 0;
    // Throws word::Error for a position outside 0 .. Count()-1.
    virtual std::shared_ptr<HeaderFooter> Item(int position) = 0;
};

// A section of a document, as Word counts them: its section breaks (a table
// of contents or an index is none of its own).
class Section {
public:
    virtual ~Section() = default;
    virtual HeadersFooters& Headers() = 0;
    virtual HeadersFooters& Footers() = 0;
};

class Sections {
public:
    virtual ~Sections() = default;
    virtual int Count() = 0;
    // Throws word::Error for a position outside 0 .. Count()-1.
    virtual std::shared_ptr<Section> Item(int position) = 0;
};

class PageSetup {
public:
    virtual ~PageSetup() = default;
    // wdPaperA4, on every page of the document.
    virtual void PaperSize(int value) = 0;
    // 0 = portrait, 1 = landscape, on every page of the document.
    virtual void Orientation(int value) = 0;
    // Whether odd and even pages have headers and footers of their own.
    virtual bool OddAndEvenPagesHeaderFooter() = 0;
    virtual void OddAndEvenPagesHeaderFooter(bool on) = 0;
};

class Document {
public:
    virtual ~Document() = default;
    virtual word::PageSetup& PageSetup() = 0;
    // Makes the whole document the application's Selection.
    virtual void Select() = 0;
    // Paragraph n, counted from 1. Throws word::Error past the last one.
    virtual std::shared_ptr<Paragraph> Paragraphs(int n) = 0;
    virtual word::Sections& Sections() = 0;
    // FileFormat wdFormatPDF writes a PDF of the document at path and leaves
    // the document's own file, name and state alone. The PDF is written whole
    // or not at all: a file already at path stays as it was until the new one
    // is complete, and a failed export leaves no partial file. LibreOffice
    // puts a new file in its place, so a hard link taken to the old one
    // before keeps its bytes (the run journal relies on it there). It is
    // never written through a symbolic link nor over what is no regular
    // file: a link, a folder, a FIFO or a device at path fails the call and
    // stays as it was, with what it points to. A document with changes not
    // yet written gets its PDF only when Close could write them (else the
    // call fails with Close's reason): no PDF shows what could never be
    // saved. None is written of a file another program changed since it was
    // opened. Other formats are refused.
    virtual void SaveAs(const std::filesystem::path& path, int FileFormat) = 0;
    // Closes the document. If it changed since it was opened, its changes are
    // written to its own file first, in its own format, so that a failure
    // never leaves a half-written file; otherwise the file is not touched.
    // LibreOffice writes a new file renamed over the old one, so a hard link
    // taken to it before keeps the original (Word may save in place: the run
    // journal copies there). Its own file is the one it was opened from
    // (through a link, the file the link led to then), and it is written only
    // while it is still that file as it was opened (checked just before it is
    // replaced): one that another program saved or replaced meanwhile fails
    // the call "changed by another program since it was opened", that
    // program's content kept.
    // A changed document that cannot be written (someone else holds a lock
    // on it, it is write-protected or read-only, permissions or space lack)
    // throws word::Error with the reason and stays open, its file as it was:
    // it never closes as if saved; so does one in a format the engine cannot
    // write back (LibreOffice: Word 6.0/95 and earlier). Links to files by
    // relative address stay relative to the document's folder. Later calls
    // on a closed document throw word::Error.
    virtual void Close() = 0;
    // Whether calls on the document can still reach it: false once it is
    // closed, or once the engine instance that held it has ended. Asks the
    // engine nothing. (An engine that cannot tell answers true.)
    virtual bool IsOpen() { return true; }
};

class Replacement {
public:
    virtual ~Replacement() = default;
    // Forgets the replacement formatting set so far.
    virtual void ClearFormatting() = 0;
    // The formatting a format replacement applies (Name and Italic are used).
    virtual word::Font& Font() = 0;
};

class Find {
public:
    virtual ~Find() = default;
    // Forgets the find formatting (the search matches text only).
    virtual void ClearFormatting() = 0;
    virtual word::Replacement& Replacement() = 0;
    // Word's eleven positional arguments. What every backend understands:
    // literal text (with wildcards on, "." is a full stop only), "^$" any
    // Latin letter, "^&" in the replacement the text found, Wrap wdFindContinue,
    // Replace wdReplaceAll and Format (apply the replacement formatting).
    // Anything else it does not understand is refused with word::Error.
    // Returns whether anything was found.
    virtual bool Execute(const std::string& FindText, bool MatchCase, bool MatchWholeWord, bool MatchWildcards,
                         bool MatchSoundsLike, bool MatchAllWordForms, bool Forward, int Wrap, bool Format,
                         const std::string& ReplaceWith, int Replace) = 0;
};

class Paragraphs {
public:
    virtual ~Paragraphs() = default;
    // A fixed line pitch of this many points.
    virtual void LineSpacing(double points) = 0;
};

// What the user would have selected: the whole document after
// Document::Select(), or a range after Range::Select().
class Selection {
public:
    virtual ~Selection() = default;
    virtual word::Paragraphs& Paragraphs() = 0;
    virtual word::Font& Font() = 0;
    // Removes the direct character and paragraph formatting of the selection.
    virtual void ClearFormatting() = 0;
    virtual word::Find& Find() = 0;
};

class Documents {
public:
    virtual ~Documents() = default;
    // Opens a document hidden, macros disabled, every prompt answered no;
    // it becomes the ActiveDocument. Its content is the file's as it is on
    // disk, also when the engine still holds it open with changes (left by a
    // failed run). A password-protected, damaged or unreadable file throws
    // word::Error; it never waits for an answer. LibreOffice: a file in
    // another format (a web page, a text, an OpenDocument named .doc) is
    // refused before it is loaded ("not a Word document"), and while the
    // engine works on a document nothing the document links to is fetched or
    // updated: it reaches neither the network nor a file outside itself.
    // (Word does as its user's settings say: the program does not change a
    // Word its user also works in.)
    virtual std::shared_ptr<Document> Open(const std::filesystem::path& FileName) = 0;
};

// The one engine instance of the program.
class Application {
public:
    // Closes the documents still open without saving them and ends the
    // engine instance (a Word its user also works in is left running).
    virtual ~Application() = default;
    virtual void Visible(bool on) = 0;
    virtual void DisplayAlerts(int level) = 0;
    virtual word::Documents& Documents() = 0;
    // The document opened last through Documents() that is still open, never
    // one somebody else opened in the engine. Throws word::Error when none is.
    virtual std::shared_ptr<Document> ActiveDocument() = 0;
    // The selection in such a document: the one selected or opened last.
    // Throws word::Error from its members when nothing is selected.
    virtual word::Selection& Selection() = 0;
    // The engine's product and version as it names them (for example
    // "LibreOffice 25.2.3.2"), for diagnostics; empty when the engine does not
    // tell. Never throws, also after the engine has gone away.
    virtual std::string Version() { return {}; }
};

// Starts this build's engine: hidden, private to this program, ready within a
// bound. Throws word::Error (with an empty path) when it cannot.
std::unique_ptr<Application> create_application();

} // namespace word
