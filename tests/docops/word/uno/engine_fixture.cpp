#include "engine_fixture.h"

#include "app/runs.h"
#include "app/state.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <string_view>
#include <vector>

namespace enginetest {

word::Application& w() { return *app::w; }

pugi::xml_node run_props(const pugi::xml_document& doc, const std::string& text)
{
    return run_with(doc, text).child("w:rPr");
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

pugi::xml_node run_with(const pugi::xml_document& doc, const std::string& text)
{
    // The w:t pieces are joined within one run only: a text split over two runs, "ab" and "cd", is
    // not found as "abcd". Without a match the node is empty, and so is the child run_props takes
    // from it.
    for (const auto& r : find_all(doc, "w:r")) {
        std::string t;
        for (const auto& x : find_all(r, "w:t"))
            t += x.text().get();
        if (t.find(text) != std::string::npos)
            return r;
    }
    return {};
}

namespace {

// The w:rPr that hold a run's property, nearest first: the run's, its
// paragraph style's and the styles it is based on, the document defaults'.
std::vector<pugi::xml_node> run_property_sources(const pugi::xml_document& styles, const pugi::xml_node& run)
{
    std::vector<pugi::xml_node> out{run.child("w:rPr")};
    pugi::xml_node p = run.parent();
    // A run need not be a direct child of its paragraph; it can sit inside a w:hyperlink, for
    // instance.
    while (p && std::string_view(p.name()) != "w:p")
        p = p.parent();
    std::string style = p.child("w:pPr").child("w:pStyle").attribute("w:val").value();
    const auto root = styles.child("w:styles");
    // A paragraph that names no style uses the default paragraph style.
    if (style.empty())
        for (const auto& s : root.children("w:style"))
            if (std::string(s.attribute("w:type").value()) == "paragraph" &&
                std::string(s.attribute("w:default").value()) == "1")
                style = s.attribute("w:styleId").value();
    // The depth limit ends a w:basedOn chain that loops. For a style A based on B, the result is
    // the run's w:rPr, A's, B's and the defaults', four entries, of which some may be empty nodes.
    for (int depth = 0; !style.empty() && depth < 10; ++depth) {
        const auto s = root.find_child_by_attribute("w:style", "w:styleId", style.c_str());
        if (!s)
            break;
        out.push_back(s.child("w:rPr"));
        style = s.child("w:basedOn").attribute("w:val").value();
    }
    out.push_back(root.child("w:docDefaults").child("w:rPrDefault").child("w:rPr"));
    return out;
}

pugi::xml_document styles_of(const Docx& docx)
{
    return docx.has_part("word/styles.xml") ? docx.xml("word/styles.xml") : pugi::xml_document();
}

} // namespace

std::string effective(const Docx& docx, const pugi::xml_node& run, const char* property)
{
    // The nodes gathered below point into this document without owning it, so it has to outlive
    // the loop.
    const auto styles = styles_of(docx);
    for (const auto& rpr : run_property_sources(styles, run))
        if (rpr && xpath_exists(rpr, property))
            return xpath(rpr, property);
    return {};
}

bool effective_on(const Docx& docx, const pugi::xml_node& run, const char* property)
{
    const auto styles = styles_of(docx);
    for (const auto& rpr : run_property_sources(styles, run))
        if (rpr && rpr.child(property))
            return testsupport::toggle_on(rpr, property);
    return false;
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
        // The lock is only tried, never waited for. With slot 0 held and slot 1 free, the path
        // ending in engine-profile-1 is returned; if no slot can be locked, an empty path. The
        // slot is not reserved, so another process could still take it.
        const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
        close(fd); // releases the lock
        if (free)
            return dir / slot;
    }
    return {};
}

// The thread reads running_ and most_, which are declared before thread_ and therefore initialised
// before it starts. Only this thread writes most_, so the separate compare and store lose no
// value.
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

// Destroying a std::thread that is still joinable would terminate the program, so the destructor
// joins it through most().
OfficeCounter::~OfficeCounter() { most(); }

std::size_t OfficeCounter::most()
{
    // After the first call the thread is joined, so later calls just return the same number.
    if (thread_.joinable()) {
        running_ = false;
        thread_.join();
    }
    return most_;
}

namespace {

// The binary's engine behind a stand-in that tells of each document opened.
class OnOpen : public word::Application, public word::Documents {
public:
    // Both arguments are kept as references, so they must outlive this object.
    OnOpen(word::Application& real, const std::function<void(const fs::path&)>& opened) : real_(real), opened_(opened)
    {
    }
    void Visible(bool on) override { real_.Visible(on); }
    void DisplayAlerts(int level) override { real_.DisplayAlerts(level); }
    // Returning itself is what routes Documents().Open(...) to the Open below.
    word::Documents& Documents() override { return *this; }
    std::shared_ptr<word::Document> ActiveDocument() override { return real_.ActiveDocument(); }
    word::Selection& Selection() override { return real_.Selection(); }
    std::string Version() override { return real_.Version(); }
    std::shared_ptr<word::Document> Open(const fs::path& FileName) override
    {
        auto doc = real_.Documents().Open(FileName);
        // Reached only if the engine opened the document; an Open that throws is not reported.
        opened_(FileName);
        return doc;
    }

private:
    word::Application& real_;
    const std::function<void(const fs::path&)>& opened_;
};

} // namespace

void with_opened(const std::function<void(const fs::path&)>& opened, const std::function<void()>& run)
{
    auto real = std::move(app::w);
    app::w = std::make_unique<OnOpen>(*real, opened);
    try {
        run();
    } catch (...) {
        app::w = std::move(real);
        throw;
    }
    app::w = std::move(real);
}

bool run_killed_at(int nth, void (*run)())
{
    int opened = 0;
    bool ok = false;
    // Taken before the swap, because office_info has to be given the engine's own Application.
    word::Application& real = w(); // the stand-in takes app::w's place
    with_opened(
        [&](const fs::path&) {
            // Equality makes the kill happen once: with nth 2, the first and third documents open
            // undisturbed. If fewer than nth documents are opened, nothing is killed.
            if (++opened == nth) {
                const pid_t pid = word::uno::office_info(real).pid;
                kill(pid, SIGKILL);
                // Waiting here makes sure the office is dead before Open returns the document to
                // the run.
                EXPECT_TRUE(gone_within(pid, 10));
            }
        },
        [&] { ok = app::guarded(run); });
    return ok;
}

} // namespace enginetest
