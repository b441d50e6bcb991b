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
// Nothing is written through a link or over what is no regular file: the
// rename replaces a name, never what a link at it points to, and a link, a
// FIFO or a device at the target's name is refused (a shared folder's other
// users choose what stands there). A document is written back only over the
// file it was loaded from, as it was loaded (its identity is checked just
// before the rename).
//
// The reasons of failures name the cause: "no space left on the device",
// "permission denied", "not found", "changed by another program since it
// was opened", ...
#pragma once

#include "docops/word/uno/props.h"

#include <sys/stat.h>
#include <time.h>

#include <optional>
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

// What tells a file from another one put at its name, or from itself after
// someone wrote it: its device, file number, size and modification time.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    bool operator==(const FileIdentity& other) const
    {
        return device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
    }
};
// The identity of what stands at path (a link is not followed); none when
// nothing does or it cannot be read.
std::optional<FileIdentity> identity_of(const fs::path& path);
// The reason of a write refused because the file changed since it was
// opened ("changed by another program since it was opened (what)").
std::string changed_since_opened(const std::string& what);

// Moves the finished staged file over target (or gives it that name). With
// keep, the file takes the mode (and, for root, the owner) of the file it
// replaces; with expected, what stands at target must still be that file
// (checked just before the rename). What stands at target is checked again
// as write_refusal does. Throws word::Error(shown, reason); the staged file
// is gone either way.
void place(const fs::path& staged, const fs::path& target, const struct stat* keep, const fs::path& shown,
           const std::string& what, const FileIdentity* expected = nullptr);

// Why this process may not write a file at target (a symbolic link, a
// folder or what is no regular file at its name, an existing file that is
// read-only, a folder that is missing or not writable); empty when it may.
std::string write_refusal(const fs::path& target, const std::string& what);

// A reason from an errno value, with what failed ("the PDF x.pdf was not written").
std::string errno_reason(int error, const std::string& what);
// The class of an office error code (ErrCode), and the reason it names
// (empty for classes that name no cause).
int office_error_class(sal_uInt32 code);
std::string office_class_reason(int error_class);

} // namespace word::uno
