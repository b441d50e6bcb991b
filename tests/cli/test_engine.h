// The engine the command line's tests run against: the recording engine,
// steered by what each file on disk holds, so that a folder of small text
// files stands for a folder of documents of every kind:
//   "damaged"      Documents.Open refuses it with word::Error
//   "sections N"   it opens with N sections (else the recording engine's one)
//   "gone"         the engine stops answering, as when its office died: the
//                  Open and every later call are refused
//   "gone for good" the same, and no engine can be started again in this
//                  process (reason "no office any more")
//   "abort"        the process aborts in Open (a worker that dies)
//   "killed"       the process is killed (SIGKILL) in Open
//   "slow"         Open takes 300 ms
// SaveAs writes a file at the PDF path holding "pdf of " and the document's
// content; Close writes a document the job changed, its content followed by
// " (formatted)". Both write a new file renamed over the old one, as the
// real engines do. What happens is noted in `events` ("start", "open PATH",
// "close PATH") and, with QUORVEL_TEST_ENGINE_LOG set, appended to that file
// as "PID start", "PID open PATH", "PID close PATH" (a line break in a path
// written \n). With
// QUORVEL_TEST_ENGINE_REFUSE set (or `refuse` below), the engine cannot be
// started, and that text is the reason.
#pragma once

#include "docops/word/recording.h"
#include "docops/word/word.h"

#include <memory>
#include <string>
#include <vector>

namespace clitest {

class Engine;

// The engine factory for the program.
std::unique_ptr<word::Application> create();

// In this process: the engines created so far, and the last one (owned by app::w).
inline int starts = 0;
inline Engine* last = nullptr;
inline std::string refuse;
inline std::vector<std::string> events;
// The recording engine's calls of every engine of this process that has ended.
inline std::vector<std::string> calls;

class Engine : public word::Application {
public:
    Engine();
    ~Engine() override;

    recording::Engine rec;
    bool gone = false;

    void Visible(bool on) override;
    void DisplayAlerts(int level) override;
    word::Documents& Documents() override;
    std::shared_ptr<word::Document> ActiveDocument() override;
    word::Selection& Selection() override;

    // Throws as a dead engine does.
    void check() const;

private:
    struct Docs;
    std::unique_ptr<Docs> documents_;
};

} // namespace clitest
