// What keeps the engine from writing a changed document back: someone else's
// lock on it, the document's own write protection (the office then opened it
// read-only), or the file's permissions.
#pragma once

#include "docops/word/uno/core.h"

#include <string>

namespace quno {

// Why the document, whose real file is `file`, may not be written: "locked
// by …", "write-protected: …", "read-only: …" or "permission denied: …";
// empty when it may.
std::string write_protection(DocImpl& doc, const fs::path& file);

// "locked by …" when someone else holds the file, empty otherwise. Locks are
// LibreOffice's lock file ".~lock.NAME#" and Word's owner file "~$…" beside
// the file (they are read, never changed). A LibreOffice lock counts unless
// it names this host and this system user and no LibreOffice of this user
// but the engine's own offices (their profiles in `own_profiles`, which never
// lock) still runs on the profile it names: such a lock was left by an
// office that crashed. Word's owner file always counts: whether the Word that
// made it still runs cannot be told from here.
std::string foreign_lock(const fs::path& file, const fs::path& own_profiles);

// The name of Word's owner file for a document name: "~$" and the name, less
// its first character for a base name of seven characters, its first two
// for a longer one.
std::string word_owner_file_name(const std::string& name);

} // namespace quno
