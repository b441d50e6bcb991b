// What keeps the engine from writing a changed document back: someone else's
// lock on it, the document's own write protection (the office then opened it
// read-only), or the file's permissions.
#pragma once

#include "docops/word/uno/props.h"

#include <string>

namespace word::uno {

struct DocImpl;

// Why the document, whose real file is `file`, may not be written: "locked
// by …", "write-protected: …", "read-only: …" or "permission denied: …";
// empty when it may.
std::string write_protection(DocImpl& doc, const fs::path& file);

// "locked by …" when someone else holds the file, empty otherwise. Locks are
// LibreOffice's lock file ".~lock.NAME#" and Word's owner file "~$…" beside
// the file (they are read, never changed). A LibreOffice lock counts (is
// live) unless it names this host and this system user and no soffice.bin of
// this user runs on the profile it names (the profile on its command line, or
// else its default one), or it names a profile of the engine's own offices
// (in `own_profiles`; they never lock): such a lock was left by an office
// that crashed, and the document is written with the stale lock left as it
// is. Word's owner file always counts: whether the Word that made it still
// runs cannot be told from here.
std::string foreign_lock(const fs::path& file, const fs::path& own_profiles);

// The name of Word's owner file for a document name: "~$" and the name, less
// its first character for a base name of seven characters, its first two
// for a longer one.
std::string word_owner_file_name(const std::string& name);

} // namespace word::uno
