#include "engine_fixture.h"

#include "app/state.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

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

} // namespace enginetest
