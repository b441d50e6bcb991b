#include "engine_fixture.h"

#include "app/runs.h"
#include "app/state.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>

namespace enginetest {

word::Application& w()
{
    return *app::w;
}

pugi::xml_node run_props(const pugi::xml_document& doc, const std::string& text)
{
    for (const auto& r : find_all(doc, "w:r")) {
        std::string t;
        for (const auto& x : find_all(r, "w:t"))
            t += x.text().get();
        if (t.find(text) != std::string::npos)
            return r.child("w:rPr");
    }
    return {};
}

pugi::xml_node paragraph_with(const Docx& docx, const pugi::xml_document& doc, const std::string& text)
{
    for (const auto& p : docx.paragraphs(doc))
        if (Docx::text(p).find(text) != std::string::npos)
            return p;
    return {};
}

std::string body_text(const fs::path& docx)
{
    Docx d(docx);
    return Docx::text(find_first(d.document(), "w:body"));
}

void expect_runs(const pugi::xml_document& doc, std::span<const XmlRow> rows)
{
    for (const auto& [where, property, expected] : rows)
        EXPECT_EQ(xpath(run_props(doc, where), property), expected) << "the run of \"" << where << "\": " << property;
}

void expect_paragraphs(const Docx& docx, const pugi::xml_document& doc, std::span<const XmlRow> rows)
{
    for (const auto& [where, property, expected] : rows)
        EXPECT_EQ(xpath(paragraph_with(docx, doc, where), property), expected)
            << "the paragraph of \"" << where << "\": " << property;
}

fs::path next_profile()
{
    const fs::path dir = enginetest::home() / ".cache" / "quorvel";
    fs::create_directories(dir);
    for (int n = 0; n < 64; ++n) {
        const std::string slot = "engine-profile-" + std::to_string(n);
        const int fd = open((dir / (slot + ".lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            continue;
        const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
        close(fd); // releases the lock
        if (free)
            return dir / slot;
    }
    return {};
}

OfficeCounter::OfficeCounter()
    : thread_([this] {
          while (running_) {
              const std::size_t now = our_offices().size();
              if (now > most_)
                  most_ = now;
              std::this_thread::sleep_for(std::chrono::milliseconds(2));
          }
      })
{
}

OfficeCounter::~OfficeCounter()
{
    most();
}

std::size_t OfficeCounter::most()
{
    if (thread_.joinable()) {
        running_ = false;
        thread_.join();
    }
    return most_;
}

namespace {

// The binary's engine behind a stand-in that kills its office once the nth
// document is open.
class KillAtOpen : public word::Application, public word::Documents {
public:
    KillAtOpen(word::Application& real, int nth) : real_(real), nth_(nth) {}
    void Visible(bool on) override { real_.Visible(on); }
    void DisplayAlerts(int level) override { real_.DisplayAlerts(level); }
    word::Documents& Documents() override { return *this; }
    std::shared_ptr<word::Document> ActiveDocument() override { return real_.ActiveDocument(); }
    word::Selection& Selection() override { return real_.Selection(); }
    std::shared_ptr<word::Document> Open(const fs::path& FileName) override
    {
        auto doc = real_.Documents().Open(FileName);
        if (++opened_ == nth_) {
            const pid_t pid = quno::office_info(real_).pid;
            kill(pid, SIGKILL);
            EXPECT_TRUE(gone_within(pid, 10));
        }
        return doc;
    }

private:
    word::Application& real_;
    int nth_, opened_ = 0;
};

} // namespace

bool run_killed_at(int nth, void (*run)())
{
    auto real = std::move(app::w);
    app::w = std::make_unique<KillAtOpen>(*real, nth);
    const bool ok = app::guarded(run);
    app::w = std::move(real);
    return ok;
}

} // namespace enginetest
