#include "fake_log.h"

#include "driver.h"
#include "environment.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace fakelog {

using namespace std::chrono_literals;
using driver::ended;
using environment::setting;
using environment::u;

// A folder of the test's own, made anew.
fs::path work_folder(const std::string& name)
{
    const fs::path folder = setting("QUORVEL_WORK") / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// A document for the fake Word, which reads nothing from it: the program
// only has to find it in its folder.
fs::path document(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
    return path;
}

// A file's bytes; empty if it is not there.
std::string contents(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool Log::has_event(const std::string& event) const
{
    return std::find(events.begin(), events.end(), event) != events.end();
}

int Log::count(const std::string& event) const
{
    return static_cast<int>(std::count(events.begin(), events.end(), event));
}

Log read_log(const fs::path& file)
{
    Log log;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("# ", 0) == 0) {
            log.events.push_back(line.substr(2));
            if (line.rfind("# started ", 0) == 0)
                log.servers.push_back(static_cast<DWORD>(std::stoul(line.substr(10))));
        } else {
            log.calls.push_back(line);
        }
    }
    if (!log.servers.empty())
        log.server = log.servers.front();
    return log;
}

// How the backend calls Word, as the fake's log shows it: the one place to
// change when the backend's calls change.
std::string open_call(const fs::path& path)
{
    return "Application.Documents.Open(FileName:=BSTR \"" + u(path) +
           "\", ConfirmConversions:=BOOL false, ReadOnly:=BOOL false, AddToRecentFiles:=BOOL false, "
           "PasswordDocument:=BSTR \"#no-password#\", PasswordTemplate:=BSTR \"#no-password#\", "
           "Revert:=BOOL false, WritePasswordDocument:=BSTR \"#no-password#\", "
           "WritePasswordTemplate:=BSTR \"#no-password#\", Visible:=BOOL true, OpenAndRepair:=BOOL false, "
           "NoEncodingDialog:=BOOL true)";
}
std::string close_call(const fs::path& path, bool changed)
{
    return "Document[" + u(path.filename()) + "].Close(SaveChanges:=I4 " + (changed ? "-1" : "0") +
           ", OriginalFormat:=I4 1)";
}
std::string export_call(const fs::path& path, const fs::path& pdf)
{
    return "Document[" + u(path.filename()) + "].ExportAsFixedFormat(OutputFileName:=BSTR \"" + u(pdf) +
           "\", ExportFormat:=I4 17, OpenAfterExport:=BOOL false)";
}
extern const std::vector<std::string> start_calls = {
    "Application.AutomationSecurity = I4 3",
    "Application.Visible = BOOL false",
    "Application.DisplayAlerts = I4 0",
};
// The program's end: Word quits, with nothing of its own to save.
extern const std::vector<std::string> end_calls = {"Application.Quit(SaveChanges:=I4 0)"};
extern const std::string refused = "  # refused";

// The main calls of a whole session: the program's start, `runs` in order,
// its end.
std::vector<std::string> session(std::initializer_list<std::vector<std::string>> runs)
{
    std::vector<std::string> out = start_calls;
    for (const auto& run : runs)
        out.insert(out.end(), run.begin(), run.end());
    out.insert(out.end(), end_calls.begin(), end_calls.end());
    return out;
}

// The calls of a PDF written from a document that stays as it was.
std::vector<std::string> pdf_calls(const fs::path& path, const fs::path& pdf)
{
    return {open_call(path), export_call(path, pdf), close_call(path, false)};
}

// The calls that matter for the order of a run: the application's settings,
// and opening, exporting, saving and closing documents.
std::vector<std::string> main_calls(const Log& log)
{
    static const std::vector<std::string> members = {".AutomationSecurity = ",
                                                     ".Visible = ",
                                                     ".DisplayAlerts = ",
                                                     ".Documents.Open(",
                                                     ".ExportAsFixedFormat(",
                                                     ".SaveAs(",
                                                     ".SaveAs2(",
                                                     ".Save(",
                                                     ".Close(",
                                                     ".Quit("};
    std::vector<std::string> out;
    for (const auto& call : log.calls)
        for (const auto& member : members)
            if (call.find(member) != std::string::npos) {
                out.push_back(call);
                break;
            }
    return out;
}

// Whether each of `parts` is found in a call, in this order (other calls
// between them), starting at the call `from`.
testing::AssertionResult in_order(const Log& log, const std::vector<std::string>& parts, size_t from)
{
    size_t at = from;
    for (const auto& part : parts) {
        while (at < log.calls.size() && log.calls[at].find(part) == std::string::npos)
            ++at;
        if (at == log.calls.size())
            return testing::AssertionFailure() << "no call with \"" << part << "\" (in order) after call " << from;
        ++at;
    }
    return testing::AssertionSuccess();
}

size_t index_of(const Log& log, const std::string& call)
{
    return static_cast<size_t>(std::find(log.calls.begin(), log.calls.end(), call) - log.calls.begin());
}

// The fake Word's process is gone within a bound, and it saw every reference
// given back.
void expect_server_ended(const fs::path& log_file)
{
    const Log before = read_log(log_file);
    ASSERT_NE(before.server, 0u) << "the fake Word never started";
    EXPECT_TRUE(ended(before.server, 20s)) << "the fake Word still runs after the program ended";
    const Log log = read_log(log_file);
    EXPECT_TRUE(log.has_event("exit"));
    for (const auto& event : log.events) {
        EXPECT_EQ(event.rfind("unbalanced", 0), std::string::npos) << event;
        EXPECT_EQ(event.rfind("gave up", 0), std::string::npos) << event;
    }
}

} // namespace fakelog
