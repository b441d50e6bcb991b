/*
 * Wraps a recording engine in one that fails on demand: the first words of an opened file decide
 * whether Open returns a document, throws, waits or ends the process. create() makes an Engine,
 * whose Docs hands out Doc objects that pass calls on to the recording engine and write real files
 * on export and on closing a changed document. Once gone is set, Engine::check makes the calls
 * that go through it throw.
 */
#include "test_engine.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace clitest {

namespace {

std::string content(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A new file at path, renamed over what stands there.
void replace_file(const std::filesystem::path& path, const std::string& bytes)
{
    // The temporary file stands in the same directory, so the rename stays within one file system
    // and readers find either the old content or the new. The pid keeps processes apart.
    const std::filesystem::path temporary = path.parent_path() / (".~test-engine-" + std::to_string(getpid()));
    std::ofstream(temporary, std::ios::binary) << bytes;
    std::filesystem::rename(temporary, path);
}

// Noted here and in the log, a line appended in one write so that several
// processes can share the log.
void note(const std::string& what)
{
    events.push_back(what);
    const char* file = std::getenv("QUORVEL_TEST_ENGINE_LOG");
    if (!file || !*file)
        return;
    const int fd = open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    std::string text = std::to_string(getpid()) + " ";
    // Newlines are escaped so that an event stays on one line of the log.
    for (char c : what)
        text += c == '\n' ? std::string("\\n") : std::string(1, c);
    text += "\n";
    (void)!write(fd, text.data(), text.size());
    close(fd);
}

// A document of the recording engine whose PDF export writes a file.
class Doc : public word::Document {
public:
    Doc(Engine& e, std::shared_ptr<word::Document> inner, std::shared_ptr<recording::OpenDoc> model,
        std::filesystem::path path, std::string text)
        : e_(e), inner_(std::move(inner)), model_(std::move(model)), path_(std::move(path)), text_(std::move(text))
    {
    }
    word::PageSetup& PageSetup() override { return e_.check(), inner_->PageSetup(); }
    void Select() override { e_.check(), inner_->Select(); }
    std::shared_ptr<word::Paragraph> Paragraphs(int n) override { return e_.check(), inner_->Paragraphs(n); }
    word::Sections& Sections() override { return e_.check(), inner_->Sections(); }
    void SaveAs(const std::filesystem::path& path, int FileFormat) override
    {
        e_.check();
        inner_->SaveAs(path, FileFormat);
        // A source holding "good" exports as "pdf of good", whatever FileFormat says.
        replace_file(path, "pdf of " + text_);
    }
    // Answers false for a gone engine, where the other calls throw.
    bool IsOpen() override { return !e_.gone && inner_->IsOpen(); }
    void Close() override
    {
        e_.check();
        inner_->Close();
        // canonical follows symbolic links, so the rename replaces the file itself and leaves a
        // link to it standing.
        if (model_->changed)
            replace_file(std::filesystem::canonical(path_), text_ + " (formatted)");
        note("close " + path_.string());
    }

private:
    Engine& e_;
    std::shared_ptr<word::Document> inner_;
    std::shared_ptr<recording::OpenDoc> model_;
    std::filesystem::path path_;
    std::string text_;
};

} // namespace

struct Engine::Docs : word::Documents {
    Engine& e;
    explicit Docs(Engine& e) : e(e) {}
    std::shared_ptr<word::Document> Open(const std::filesystem::path& FileName) override
    {
        e.check();
        note("open " + FileName.string());
        const std::string text = content(FileName);
        // rfind from position 0 can match only at the start, which makes it a prefix test.
        if (text.rfind("damaged", 0) == 0)
            throw word::Error(FileName, "damaged, says the test engine");
        if (text.rfind("gone", 0) == 0) {
            // "gone for good" also sets refuse, so later create() calls fail too; after a plain
            // "gone" a new engine can start.
            if (text.rfind("gone for good", 0) == 0)
                refuse = "no office any more";
            e.gone = true;
            e.check();
        }
        // The open event is already in the log when the process ends here or at the SIGKILL below.
        if (text.rfind("abort", 0) == 0)
            std::abort();
        if (text.rfind("killed", 0) == 0)
            ::raise(SIGKILL);
        if (text.rfind("slow", 0) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (text.rfind("sections ", 0) == 0) {
            recording::DocModel model;
            // "sections 3" gives a model of three sections; 9 is the length of "sections " with
            // its space.
            model.sections.resize(std::stoul(text.substr(9)));
            e.rec.files[FileName] = model;
        }
        auto inner = e.rec.Documents().Open(FileName);
        // The entry opened last is taken as this document's model. The Doc refers to the engine
        // and must not outlive it.
        return std::make_shared<Doc>(e, inner, e.rec.opened.back(), FileName, text);
    }
};

Engine::Engine() : documents_(std::make_unique<Docs>(*this)) {}
Engine::~Engine()
{
    // The recorded calls are kept beyond the engine's life. A newer engine in last is left alone.
    calls.insert(calls.end(), rec.calls.begin(), rec.calls.end());
    if (last == this)
        last = nullptr;
}

void Engine::check() const
{
    if (gone)
        throw word::Error({}, "the office process has gone away (test engine)");
}

// check() comes first, so a call on a gone engine throws before it reaches the recording engine.
void Engine::Visible(bool on) { check(), rec.Visible(on); }
void Engine::DisplayAlerts(int level) { check(), rec.DisplayAlerts(level); }
word::Documents& Engine::Documents() { return *documents_; }
std::shared_ptr<word::Document> Engine::ActiveDocument() { return check(), rec.ActiveDocument(); }
word::Selection& Engine::Selection() { return check(), rec.Selection(); }

std::unique_ptr<word::Application> create()
{
    // Counted before the refusal, so failed starts count as well.
    ++starts;
    const char* env = std::getenv("QUORVEL_TEST_ENGINE_REFUSE");
    // A non-empty environment variable wins over refuse.
    const std::string why = env && *env ? env : refuse;
    if (!why.empty())
        throw word::Error({}, why);
    note("start");
    auto e = std::make_unique<Engine>();
    last = e.get();
    return e;
}

} // namespace clitest
