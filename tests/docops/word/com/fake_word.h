// A fake Microsoft Word for the COM backend's tests: automation objects of its
// own (IDispatch with GetIDsOfNames and Invoke written by hand) that answer
// the members of Word's object model the jobs use, model just enough of
// Word's behaviour to answer them (open documents, the active document, the
// clipboard, saved state), record every call as Word would see it, and can
// refuse a call the way Word does. Single-threaded, like the backend.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace fake {

enum class Kind { get, put, call };

// One call as it reached Word.
struct Call {
    std::string object;  // how the object was reached: "Application.Selection.Font"
    std::string member;  // "Size"
    Kind kind;
    // Positional arguments in Word's order (DISPPARAMS holds them reversed),
    // each as "TYPE value": BSTR "text", BOOL true/false, I4 7, R4 10.5.
    std::vector<std::string> positional;
    // Named arguments in the order passed, with the name that Word gave out
    // the DISPID for.
    std::vector<std::pair<std::string, std::string>> named;
    bool gave_object = false; // the answer was an object
    bool refused = false;     // the fake refused it

    // "Application.Selection.Font.Size = R4 10.5", "Document[a.docx].Saved",
    // "Application.Documents.Open(FileName:=BSTR \"C:\\a.docx\", ...)".
    std::string line() const;
};

// A document as the fake models it.
struct Document {
    std::string full_name;  // Word's FullName: the path it was opened with, or saved as
    bool open = true;
    bool saved = true;      // Word's Saved: false once anything changed it
    int sections = 1;
    int paragraphs = 3;
    bool odd_and_even = false;
    int writes = 0;                   // times its changes were written to its file
    std::vector<long> closed_with;    // SaveChanges of each Close
    std::vector<std::string> exports; // each PDF written from it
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
