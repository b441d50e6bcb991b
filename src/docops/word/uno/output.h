// How the engine's output reaches its place beside the user's documents.
//
// The office writes every file (a changed document, a PDF) into a staging
// folder of the engine's own, inside its profile folder, never beside a
// document. A finished file is then moved over its final name in one rename;
// on another file system it is first copied into an unnamed file of the
// target's folder, which gets a name only once it is complete and on disk.
// An export or a write that fails, an office or a program killed at any
// moment, therefore leaves the previous file as it was and no partial or
// temporary file beside a document (what is left in staging is removed at
// the next start on that profile).
//
// The reasons of failures name the cause: "no space left on the device",
// "permission denied", "not found", ...
#pragma once

#include "docops/word/uno/props.h"

#include <sys/stat.h>

#include <string>

namespace word::uno {

struct Core;
struct DocImpl;

// What writing keeps for the Application: the staging folder of the current
// office, once it was emptied for it (empty until then).
struct Staging {
    fs::path folder;
};

// A new file name in the staging folder (made, and emptied of what an
// earlier office on the profile left, at its first use by this office).
fs::path staging_file(Core& core, const std::string& extension);
// Removes everything from the staging folder (after a failed write).
void clear_staging(Core& core);

// Stores the document with the filter into a staged file and returns it.
// A failure of the office throws word::Error(doc.path, reason) and leaves
// nothing in staging.
fs::path store_staged(DocImpl& doc, const OUString& filter, const std::string& extension, const std::string& what);

// Moves the finished staged file over target (or gives it that name). With
// keep, the file takes the mode (and, for root, the owner) of the file it
// replaces. Throws word::Error(shown, reason); the staged file is gone
// either way.
void place(const fs::path& staged, const fs::path& target, const struct stat* keep, const fs::path& shown,
           const std::string& what);

// Why this process may not write a file at target (an existing file that is
// read-only, a folder that is missing or not writable); empty when it may.
std::string write_refusal(const fs::path& target, const std::string& what);

// A reason from an errno value, with what failed ("the PDF x.pdf was not written").
std::string errno_reason(int error, const std::string& what);
// The class of an office error code (ErrCode), and the reason it names
// (empty for classes that name no cause).
int office_error_class(sal_uInt32 code);
std::string office_class_reason(int error_class);

} // namespace word::uno
