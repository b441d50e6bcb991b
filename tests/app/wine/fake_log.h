// What the Wine tests share about the fake Word as a server: the files of a
// test, the server's log as it reads it, and the calls the backend makes as
// that log shows them (the one place to change when the backend's calls
// change).
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace fakelog {

namespace fs = std::filesystem;

// A folder of the test's own (below QUORVEL_WORK), made anew.
fs::path work_folder(const std::string& name);
// A document for the fake Word, which reads nothing from it: the program
// only has to find it in its folder.
fs::path document(const fs::path& path);
// A file's bytes; empty if it is not there.
std::string contents(const fs::path& path);

// The server's log: the calls it received, and its own events ("# ...");
// of every server started under one registration, in the order written.
struct Log {
    std::vector<std::string> calls;
    std::vector<std::string> events;
    DWORD server = 0;           // the process of the first server
    std::vector<DWORD> servers; // every server's process, in the order started

    bool has_event(const std::string& event) const;
    int count(const std::string& event) const;
};
Log read_log(const fs::path& file);

std::string open_call(const fs::path& path);
std::string close_call(const fs::path& path, bool changed);
std::string export_call(const fs::path& path, const fs::path& pdf);
// The calls that start a Word of the program's, in order, and that end it.
extern const std::vector<std::string> start_calls;
extern const std::vector<std::string> end_calls;
// The mark of a call the fake refused.
extern const std::string refused;

// The main calls of a whole session: the program's start, `runs` in order,
// its end.
std::vector<std::string> session(std::initializer_list<std::vector<std::string>> runs);
// The calls of a PDF written from a document that stays as it was.
std::vector<std::string> pdf_calls(const fs::path& path, const fs::path& pdf);

// The calls that matter for the order of a run: the application's settings,
// and opening, exporting, saving and closing documents.
std::vector<std::string> main_calls(const Log& log);
// Whether each of `parts` is found in a call, in this order (other calls
// between them), starting at the call `from`.
testing::AssertionResult in_order(const Log& log, const std::vector<std::string>& parts, size_t from = 0);
// The index of the call, or the number of calls if it is not there.
size_t index_of(const Log& log, const std::string& call);

// The fake Word's process is gone within a bound, and it saw every reference
// given back and exited by itself (after Quit).
void expect_server_ended(const fs::path& log_file);

} // namespace fakelog
