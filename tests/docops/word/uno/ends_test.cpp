// Abnormal ends in the middle of a run: the program killed with SIGKILL (its
// office goes with it) and the office killed under a running program. After
// either, no lock file and no temporary file is left beside any document,
// and every document and PDF is whole: as it was, or completely written.
#include "engine_fixture.h"
#include "scenes.h"

#include "docops/paths.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace enginetest {
namespace {

TEST(Ends, AKilledProgramOrOfficeLeavesNoLockNorTemporaryFileAndWholeFiles)
{
    struct Trial {
        const char* what;
        bool kill_office; // else the program
        int job;          // killed this long after the job of this number began
        int ms;
    };
    // Job 1 exports a long document (about half a second); job 2 formats one.
    const Trial trials[] = {
        {"the program, during a long PDF export", false, 1, 150},
        {"the program, during a format job", false, 2, 120},
        {"the office, during a long PDF export", true, 1, 150},
        {"the office, during a format job", true, 2, 120},
    };
    TempDir home;
    for (const auto& t : trials) {
        SCOPED_TRACE(t.what);
        TempDir dir;
        dir.copy(data_dir() / "basic.docx", "a.docx");
        dir.copy(data_dir() / "hostile" / "long.docx", "long.docx");
        dir.copy(data_dir() / "basic.docx", "b.docx");
        dir.copy(data_dir() / "basic.doc", "c.doc");
        const Snapshot before = snapshot(dir.path());
        Child child({"jobs", "--home", home.path().string(), "format:" + (dir / "a.docx").string(),
                     "pdf:" + (dir / "long.docx").string(), "format:" + (dir / "b.docx").string(),
                     "pdf:" + (dir / "b.docx").string(), "format:" + (dir / "c.doc").string(),
                     "pdf:" + (dir / "c.doc").string()});
        const auto first = child.line();
        ASSERT_TRUE(first && first->rfind("office ", 0) == 0) << "the child did not start";
        const pid_t office = std::stoi(first->substr(7));
        const std::string mark = "start " + std::to_string(t.job);
        for (auto l = child.line(); l && *l != mark; l = child.line()) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(t.ms));
        kill(t.kill_office ? office : child.pid(), SIGKILL);
        if (t.kill_office) {
            // The program goes on: the job the office died in fails, and a
            // fresh office does the ones after it.
            std::vector<std::string> rest;
            while (const auto l = child.line())
                rest.push_back(*l);
            const auto failed =
                std::count_if(rest.begin(), rest.end(), [](const auto& l) { return l.rfind("error ", 0) == 0; });
            EXPECT_LE(failed, 1) << "a job after the office's end failed";
            EXPECT_FALSE(rest.empty() || rest.back() != "ok") << "the last job did not succeed";
        }
        child.wait();
        ASSERT_TRUE(gone_within(office, 10)) << "the office outlived its end";

        const Snapshot after = snapshot(dir.path());
        std::set<fs::path> allowed;
        for (const auto& [name, bytes] : before) {
            allowed.insert(name);
            allowed.insert(docops::pdf_path(name));
        }
        for (const auto& [name, bytes] : after) {
            SCOPED_TRACE(name.string());
            EXPECT_TRUE(allowed.count(name)) << "left beside the documents";
            if (name.extension() == ".pdf") {
                EXPECT_EQ(bytes.substr(0, 5), "%PDF-");
                EXPECT_NE(bytes.find("%%EOF", bytes.size() > 64 ? bytes.size() - 64 : 0), std::string::npos)
                    << "a partial PDF";
                EXPECT_FALSE(testsupport::pdf_text(dir / name).empty());
            } else if (before.count(name) && bytes != before.at(name)) {
                // Written: whole, and formatted.
                if (name.extension() == ".docx")
                    EXPECT_EQ(xpath(Docx(dir / name).document(), "(//w:pgSz)[1]/@w:w"), "11906");
                else
                    EXPECT_EQ(bytes.substr(0, 4), "\xD0\xCF\x11\xE0");
            }
        }
        for (const auto& [name, bytes] : before)
            EXPECT_TRUE(after.count(name)) << name << " is gone";
    }
}

} // namespace
} // namespace enginetest
