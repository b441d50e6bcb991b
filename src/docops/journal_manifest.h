// The manifest of one run's journal: what the run was, and for each document
// the files its work was about to replace and what they were afterwards.
//
// It is a text file of records, one per line, appended as the run goes: a
// record is written in one write, and a line without its line break (a
// write cut short by the end of the process) is no record. Fields are
// separated by tabs; a backslash, tab, line break or carriage return inside
// a field is written \\, \t, \n, \r. Paths are their bytes (UTF-8 on
// Windows). The records:
//   run     VERSION JOB STARTED(milliseconds since 1970)
//   input   PATH
//   option  NAME VALUE
//   keep    ENTRY COUNT, then per file ROLE PATH REAL EXISTED SIZE MTIME MODE
//           UID GID SHA256 KEPT LINKED
//   left    ENTRY OK REASON COUNT, then per file EXISTS SIZE MTIME SHA256
//   end     ENDED
//   undo    ENTRY ROLE OUTCOME(restored|removed)
//   undone  WHEN
#pragma once

#include "docops/document_files.h"
#include "docops/paths.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace docops::manifest {

inline constexpr const char* file_name = "manifest";
inline constexpr const char* lock_name = "lock";
inline constexpr int version = 1;

// One file that one document's work could replace.
struct File {
    std::string role; // "document" or "pdf"
    Path path;        // as the run named it
    Path real;        // the file the engine writes, links resolved
    FileFacts before;
    std::string kept; // its name in the run's folder; empty when nothing was kept
    bool linked = false;
    std::optional<FileFacts> after;    // once the work has ended
    std::optional<std::string> undone; // "restored" or "removed", once undone
};

struct Entry {
    int number = 0;
    std::vector<File> files;
    bool finished = false; // the work ended and its files were noted
    bool ok = false;
    std::string reason;
};

struct Run {
    bool readable = false; // its first record is there
    std::string job;
    std::int64_t started_ms = 0;
    std::vector<Path> inputs;
    std::vector<std::pair<std::string, std::string>> options;
    std::vector<Entry> entries;
    std::optional<std::int64_t> ended;
    std::optional<std::int64_t> undone;
};

// The lines of the records.
std::string run_record(const std::string& job, std::int64_t started_ms, const std::vector<Path>& inputs,
                       const std::vector<std::pair<std::string, std::string>>& options);
std::string keep_record(const Entry& entry);
std::string left_record(const Entry& entry);
std::string end_record(std::int64_t ended);
std::string undo_record(int entry, const std::string& role, const std::string& outcome);
std::string undone_record(std::int64_t when);

// The run as its manifest tells it; records it does not know are passed over.
Run parse(const std::string& text);

// The time (seconds since 1970) a run's folder name starts with
// ("20250314-093005-format": local time); nothing for a name that is no run's.
std::optional<std::int64_t> name_time(const std::string& name);

// Whether the run changed the file: a document's bytes, a PDF it wrote.
bool changed(const File& file);

} // namespace docops::manifest
