// The engine state every file of the LibreOffice backend shares: the office
// that serves calls and the generations of offices before it, the documents,
// and the call wrapper that turns UNO exceptions into word::Error. What a
// subject keeps for the Application is its own, in a member declared in its
// header; a document is in document.h. Word's semantics where Writer differs
// are decided in the subjects' files; docops/word/word.h says what callers
// rely on.
#pragma once

#include "docops/word/uno/loading.h"
#include "docops/word/uno/office/office.h"
#include "docops/word/uno/output.h"
#include "docops/word/uno/props.h"
#include "docops/word/uno/renewal.h"
#include "docops/word/uno/selection.h"
#include "docops/word/uno/story_copy.h"
#include "docops/word/word.h"

#include <cppuhelper/exc_hlp.hxx>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace word::uno {

struct DocImpl;

struct Core {
    // The office that serves calls; null once it was lost, until the next call
    // that needs the engine starts a fresh one (serve, renewal.h).
    std::unique_ptr<Office> office;
    // Offices started so far, the first being 1: a document belongs to the
    // office it was loaded into.
    int generation = 0;
    // Why the office of a generation can serve no more (empty while it can).
    std::vector<std::string> losses{""};
    bool ended = false;
    // The documents opened, the last one last.
    std::vector<std::weak_ptr<DocImpl>> docs;
    // What the subjects keep for the Application.
    Opening opening;          // loading.h
    Staging staging;          // output.h
    Renewals renewal;         // renewal.h
    SelectionState selection; // selection.h
    Clipboard clipboard;      // story_copy.h

    // Throws word::Error once the engine has been shut down.
    void check(const fs::path& path)
    {
        if (ended)
            throw word::Error(path, "the engine has been shut down");
    }
    // Whether the office of `gen` still serves; notes an office found dead.
    bool serves(int gen);
    // Throws word::Error (with the true reason) unless the office of `gen` serves.
    void check(const fs::path& path, int gen);
    // Why the office of `gen` serves no more.
    const std::string& loss(int gen) const { return losses.at(static_cast<std::size_t>(gen)); }
    // After an engine call failed: whether the office has gone (its process
    // ended or its connection broke); a gone office is ended and noted lost.
    bool lost_after_failure(const std::string& reason);
};

// Runs one engine call in the office of `generation`: any UNO exception
// becomes word::Error with the document path and the engine's reason (or why
// the office has gone).
template <class F>
auto engine_call(Core& core, const fs::path& path, int generation, F&& f) -> decltype(f())
{
    core.check(path, generation);
    try {
        Office::Call call(*core.office);
        return f();
    } catch (const css::uno::Exception& e) {
        const Any caught = cppu::getCaughtException();
        std::string reason = utf8(caught.getValueTypeName());
        if (!e.Message.isEmpty())
            reason += ": " + utf8(e.Message);
        if (core.lost_after_failure(reason))
            throw word::Error(path, core.loss(generation));
        throw word::Error(path, reason);
    }
}

} // namespace word::uno
