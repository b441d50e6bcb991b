// The user's files as the run journal handles them: what a file is (its
// size, time, mode and the hash of its bytes), keeping it in a private
// folder before a run replaces it, and putting it back or taking a file away
// when a run is undone. Nothing here writes through a link: a file is
// reached by the path the engine writes it at (links resolved beforehand),
// and where a link stands there at the time of writing, the file is left
// alone.
#pragma once

#include "docops/paths.h"
#include "docops/private_folder.h"

#include <cstdint>
#include <string>

namespace docops {

// What stands at a path.
struct FileFacts {
    bool exists = false; // a regular file (anything else counts as absent)
    std::uint64_t size = 0;
    std::int64_t mtime_ns = 0; // modification time, nanoseconds since 1970
    std::uint32_t mode = 0;    // permission bits
    std::uint32_t uid = 0, gid = 0;
    std::string sha256; // of the bytes; empty when absent
};

// The file the engine writes for `path`: links followed to the file they
// lead to. A path that leads nowhere (nothing there, a link to nothing)
// stays as it is.
Path real_file(const Path& path);

// The facts of the file at `real` (not followed if it is a link: then absent).
// Throws FolderError when a file is there but cannot be read.
FileFacts file_facts(const Path& real);

// Keeps the file at `real` in `folder` under `name`: by a hard link where the
// folder is on the file's device and the system allows it (the engine
// replaces a document by renaming a new file over it, so the link keeps the
// original), else by a copy, on the disk before this returns. Gives the
// facts of the kept file (from its own bytes) and whether it is a link.
// Throws FolderError (nothing kept) when it cannot: no space, permissions.
struct Kept {
    FileFacts facts;
    bool linked = false;
};
Kept keep_file(const Path& real, const PrivateFolder& folder, const std::string& name);

// What undoing did, or would do, to one file.
struct Undone {
    enum Outcome { done, left, failed } outcome = done;
    std::string reason; // for left and failed
};

// Puts the kept file `name` of `folder` back at `real` as the file it was
// (its bytes; its mode and modification time; its owner where this process
// may set it): through a new file in real's folder renamed over it. Only
// where what stands at `real` now has the hash `now`: otherwise it is left
// as it is (left, with what stands there). The kept file must still be the
// original (`original.sha256`), or nothing is done (failed). With dry_run,
// everything is checked and nothing changed.
Undone put_back(const PrivateFolder& folder, const std::string& name, bool linked, const FileFacts& original,
                const Path& real, const std::string& now, bool dry_run);

// Removes the file at `real` when it has the hash `now`; otherwise leaves it
// (left). A file already gone is done.
Undone take_away(const Path& real, const std::string& now, bool dry_run);

} // namespace docops
