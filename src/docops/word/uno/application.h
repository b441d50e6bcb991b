// The Application of the LibreOffice backend (the office it starts, its
// Documents and Selection, what ends with it), and the backend's own entry
// point for its tests and benchmarks: create_application() with the facts
// about the office it started, what serves an Application now, when its
// office is renewed, and the defences of Open.
#pragma once

#include "docops/word/uno/office/bounds.h"
#include "docops/word/uno/office/install.h"
#include "docops/word/uno/office/profile.h"
#include "docops/word/word.h"

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <memory>

namespace word::uno {

struct EngineInfo {
    pid_t pid = -1;                // the soffice.bin process (-1: none serves now)
    std::filesystem::path profile; // its profile folder
    double start_seconds = 0;      // from the start to the connected desktop
    int launches = 0;              // soffice.bin processes started (1: a warm profile)
    bool profile_replaced = false; // the profile was damaged and made anew
    std::size_t memory = 0;        // its resident memory in bytes
    int offices = 0;               // offices the Application started, this one included
    int renewals = 0;              // of them, started to renew a serving office
    int loads = 0;                 // documents loaded into this office
};

// word::create_application(), filling *info when given.
std::unique_ptr<word::Application> start_application(EngineInfo* info);
// The same with the office installation to check before the office starts
// (tests point it at a folder without Writer's files).
std::unique_ptr<word::Application> start_application(EngineInfo* info, const std::filesystem::path& install);

// The office that serves an Application of this engine now (it changes when
// the office dies or is renewed).
EngineInfo office_info(word::Application& app);

// When the office is replaced by a fresh one between documents (office/bounds.h):
// for tests and benchmarks, which set it small or off.
void set_renewal(word::Application& app, const Renewal& renewal);

// The defences of Documents.Open against a file's macros and questions, each
// of which the engine's tests switch off on an Application of their own to
// show that the others hold without it. The program never changes them.
struct OpenDefences {
    // A file the office loads with a filter that is not a Word filter is
    // refused (closed at once).
    bool word_formats_only = true;
    // Documents load hidden, without a view: no document event runs.
    bool hidden = true;
    // never: macros are never executed; ask: the office asks whether to run
    // them (the handler answers); always: they run without a question.
    enum class Macros { never, ask, always } macros = Macros::never;
    // Who answers the office's questions during a load: the engine's handler
    // ("abort" to every one), nobody (no handler given), or a handler that
    // approves whatever it can (as a careless person would).
    enum class Questions { abort, none, approve } questions = Questions::abort;
};
void set_open_defences(word::Application& app, const OpenDefences& defences);

} // namespace word::uno
