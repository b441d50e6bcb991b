// A fake Microsoft Word for the COM backend's tests: automation objects of its
// own (IDispatch with GetIDsOfNames and Invoke written by hand) that answer
// the members of Word's object model the jobs use, model just enough of
// Word's behaviour to answer them (open documents, the active document and
// its user's documents, the clipboard, saved state, headers and footers with
// their links, fields an export updates, files written), record every call as
// Word would see it, and can refuse a call the way Word does, or never answer
// it, as behind a dialog. Called from one thread at a time (the backend's);
// only end() may come from another, while a call hangs.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fake {

enum class Kind { get, put, call };

// One call as it reached Word.
struct Call {
    std::string object; // how the object was reached: "Application.Selection.Font"
    std::string member; // "Size"
    Kind kind;
    // Positional arguments in Word's order (DISPPARAMS holds them reversed),
    // each as "TYPE value": BSTR "text", BOOL true/false, I4 7, R4 10.5.
    std::vector<std::string> positional;
    // Named arguments in the order passed, with the name that Word gave out
    // the DISPID for.
    std::vector<std::pair<std::string, std::string>> named;
    bool gave_object = false; // the answer was an object
    bool refused = false;     // the fake refused it
    bool hung = false;        // it never answered (until the fake was ended)
    std::string document;     // FullName of the document the object belongs to; empty for none

    // "Application.Selection.Font.Size = R4 10.5", "Document[a.docx].Saved",
    // "Application.Documents.Open(FileName:=BSTR \"C:\\a.docx\", ...)".
    std::string line() const;
};

// What the headers and footers of one section hold: 0 primary, 1 first page,
// 2 even pages. A linked one (LinkToPrevious) shows, and changes, the
// section before's.
struct SectionStories {
    std::array<std::string, 3> headers;
    std::array<std::string, 3> footers;
    std::array<bool, 3> headers_linked{};
    std::array<bool, 3> footers_linked{};
    bool different_first_page = false;
    // The section's own odd-and-even setting where it differs from the
    // document's: the document's PageSetup then answers wdUndefined.
    std::optional<bool> odd_and_even;
};

// A document as the fake models it.
struct Document {
    std::string full_name; // Word's FullName: the path it was opened with, or saved as
    bool open = true;
    bool saved = true; // Word's Saved: false once anything changed it
    int sections = 1;
    int paragraphs = 3;
    bool odd_and_even = false;
    int writes = 0;                      // times its changes were written to its file
    std::vector<long> closed_with;       // SaveChanges of each Close
    std::vector<std::string> exports;    // each PDF written from it
    std::vector<SectionStories> stories; // one per section
    // The body: the file's bytes when it was opened (or reverted) from a file
    // on disk, then one line "[<call>]" for each call that changed it. A
    // write puts it in the file; an export writes it as the PDF's content.
    std::string content;
    bool on_disk = false;   // opened from a file that exists
    bool fields = false;    // it has fields: an export updates them, clearing Saved
    bool read_only = false; // Word opened it read-only (ReadOnly)
    bool users = false;     // opened by its user, not through the automation interface
    int reverts = 0;        // times Open with Revert:=True read it again
};

class Word {
public:
    Word();
    ~Word();
    Word(const Word&) = delete;
    Word& operator=(const Word&) = delete;

    // The Application object; borrowed (the fake keeps its own reference
    // count, which starts at 0).
    IDispatch* application();

    const std::vector<Call>& calls() const;
    // Every call, as lines.
    std::vector<std::string> lines() const;
    // The calls that do something or read a value: every call but those
    // that only lead to an object (property gets and Item answered with one).
    std::vector<std::string> effects() const;
    void forget_calls();

    // Refuses the n-th call (counted from 1, from now on) of `object_member`
    // ("Application.Documents.Open") as Word refuses one: DISP_E_EXCEPTION
    // with `message` in the EXCEPINFO, filled in at once or only on request
    // (pfnDeferredFillIn).
    void refuse(std::string object_member, int nth, std::string message, bool deferred = false);
    // Fails the n-th call of `object_member` with a bare HRESULT, no EXCEPINFO.
    void fail(std::string object_member, int nth, HRESULT hr);

    // What a document opened later under this FullName looks like.
    void layout(std::string full_name, int sections, bool odd_and_even);
    // Its headers and footers (and so its number of sections).
    void stories(std::string full_name, std::vector<SectionStories> sections);
    // It has fields: exporting it updates them, which clears Saved.
    void with_fields(std::string full_name);
    // Word opens it read-only (another user has it open). Closing it changed,
    // with its changes to be saved, shows Word's Save As dialog: the call hangs.
    void opens_read_only(std::string full_name);

    // The n-th call (counted from 1, from now on) of `object_member` never
    // answers, as a call behind a dialog in a hidden Word: it waits until the
    // fake is ended, then fails as a call to a process that went away.
    void hang(std::string object_member, int nth);
    // The process is gone: a hanging call returns, every call fails with
    // RPC_E_DISCONNECTED. May be called from any thread.
    void end();
    // Someone answers the dialog behind a hanging call: that call returns,
    // refused as cancelled, and Word answers again. May be called from any
    // thread.
    void answer_dialog();
    bool ended() const;
    // At the n-th call of `object_member`, before it is answered, the user
    // opens `full_name` in this Word (their own Word joined the hidden one):
    // it becomes Word's active document, with the application's Selection.
    void user_opens(std::string object_member, int nth, std::string full_name);
    // Times Application.Quit was called and done.
    int quits() const;

    // Gives the fake Word's windows, on the calling thread (which must serve
    // the fake's calls and pump their messages): a hidden application window
    // of Word's class ("OpusApp") whose title is the Application's Caption,
    // and for each document its user opens (user_opens) a window of that
    // class on screen, as their Word shows it.
    void show_windows();
    // Called with each call as it reaches the fake (a call that hangs before
    // it hangs, a refused one marked refused), on the fake's thread.
    void on_call(std::function<void(const Call&)> observer);
    // The document last opened under this FullName (or saved to it), or null.
    const Document* document(const std::string& full_name) const;
    // The value last put in an Application property ("AutomationSecurity"), as "TYPE value".
    std::string application_property(const std::string& name) const;

    // Objects whose references were not all given back, or given back once
    // too often: "Document[a.docx]: 1 reference left", "...: released 1 time too many".
    std::vector<std::string> unbalanced() const;
    // References held on all objects together right now.
    long references() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace fake
