// The jobs over real .doc files (QUORVEL_DOC_CORPUS: Word 97-2003 documents,
// a few of Word 6/95 and Word for Windows 2, some damaged on purpose, some
// encrypted): each one is either done by the PDF job and by the format job,
// or fails with a true reason; the office never dies and nothing hangs.
//
// One case per document. The ctest entries divide the cases between them
// (GTEST_TOTAL_SHARDS, GTEST_SHARD_INDEX), each with an office of its own;
// each prints how many of its documents were done and why the others failed.
#include "engine_env.h"

#include "app/state.h"
#include "docops/jobs.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

std::vector<fs::path> doc_files()
{
    std::vector<fs::path> out;
    std::error_code ec;
    if (*QUORVEL_DOC_CORPUS)
        for (const auto& e : fs::directory_iterator(QUORVEL_DOC_CORPUS, ec))
            if (e.path().extension() == ".doc")
                out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

// What the documents of this process came to: "done", or a job and the
// cause its reason starts with.
std::map<std::string, int>& tally()
{
    static std::map<std::string, int> counts;
    return counts;
}

class Summary : public ::testing::Environment {
public:
    void TearDown() override
    {
        if (tally().empty())
            return;
        const char* shard = std::getenv("GTEST_SHARD_INDEX");
        const char* shards = std::getenv("GTEST_TOTAL_SHARDS");
        std::cout << "doc corpus";
        if (shard && shards)
            std::cout << " (part " << std::atoi(shard) + 1 << " of " << shards << ")";
        std::cout << ":";
        for (const auto& [what, n] : tally())
            std::cout << " " << what << " " << n << ";";
        std::cout << std::endl;
    }
};
const auto* summary = ::testing::AddGlobalTestEnvironment(new Summary);

// The cause a reason names: its words up to the first colon or parenthesis.
std::string cause(const std::string& reason) { return reason.substr(0, std::min(reason.find(':'), reason.find(" ("))); }

// What is known of some documents: the encrypted ones open only with their
// password, the empty one is empty. (Word 6/95 documents and the early ones,
// such as word2.doc of Word for Windows 2, are exported but not written back.)
std::optional<std::string> known_refusal(const std::string& name)
{
    if (name == "PasswordProtected.doc" || name == "password_password_cryptoapi.doc" ||
        name == "password_tika_binaryrc4.doc")
        return "password-protected";
    if (name == "Bug61268.doc")
        return "not a Word document";
    return std::nullopt;
}

// The refusal to write back a format older than Word 97.
bool older_format(const std::string& reason) { return reason.rfind("cannot be written back", 0) == 0; }

class DocCorpus : public ::testing::TestWithParam<fs::path> {
protected:
    void SetUp() override { app::set_defaults(); }
    void TearDown() override { app::set_defaults(); }
};

// The two jobs on a copy each; an office that dies under a call fails it,
// and a fresh office serves the next document.
TEST_P(DocCorpus, IsDoneByBothJobsOrFailsWithATrueReason)
{
    const fs::path original = GetParam();
    const std::string name = original.filename().string();
    TempDir dir;
    const fs::path for_pdf = dir.copy(original, "pdf-" + name);
    const fs::path for_format = dir.copy(original, "format-" + name);
    const std::string before = testsupport::file_bytes(original);
    std::string pdf_failure, format_failure;
    // Offices started for a lost one (a renewal for the office's growth is none).
    auto lost = [] {
        const auto info = enginetest::office();
        return info.offices - info.renewals;
    };
    const int lost_before = lost();
    try {
        docops::doc2pdf(for_pdf);
    } catch (const word::Error& e) {
        pdf_failure = e.reason();
    }
    try {
        docops::formate_doc(for_format);
    } catch (const word::Error& e) {
        format_failure = e.reason();
    }
    for (const std::string* failure : {&pdf_failure, &format_failure}) {
        EXPECT_TRUE(failure->find("gone away") == std::string::npos &&
                    failure->find("stopped answering") == std::string::npos)
            << "the office died or hung: " << *failure;
    }
    EXPECT_EQ(lost(), lost_before) << "the office died";

    if (pdf_failure.empty()) {
        const std::string pdf = testsupport::file_bytes(docops::pdf_path(for_pdf));
        EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
        EXPECT_NO_THROW(testsupport::pdf_text(docops::pdf_path(for_pdf)));
    } else {
        EXPECT_FALSE(fs::exists(docops::pdf_path(for_pdf))) << "a PDF of a failed export";
    }
    if (format_failure.empty()) {
        // Written back as a Word 97-2003 document (a compound file), changed.
        const std::string after = testsupport::file_bytes(for_format);
        EXPECT_EQ(after.substr(0, 4), "\xD0\xCF\x11\xE0");
        EXPECT_NE(after, before) << "formatted, yet not written";
    } else {
        EXPECT_EQ(testsupport::file_bytes(for_format), before) << "a failed format job changed the file";
    }

    // A true reason: one that loads is neither damaged nor password-protected
    // nor of another kind, for either job; what cannot be loaded fails both
    // jobs for the same cause; only an older format is refused a write.
    if (pdf_failure.empty() && !format_failure.empty()) {
        EXPECT_TRUE(older_format(format_failure)) << "exported, yet the format job failed: " << format_failure;
    }
    if (name == "word2.doc" || name.rfind("Word6", 0) == 0 || name == "Word95.doc") {
        EXPECT_EQ(pdf_failure, "") << "an older Word format is exported";
        EXPECT_TRUE(older_format(format_failure)) << format_failure;
    }
    if (!pdf_failure.empty()) {
        EXPECT_EQ(cause(format_failure), cause(pdf_failure)) << format_failure;
    }
    if (const auto known = known_refusal(name)) {
        EXPECT_EQ(cause(pdf_failure), *known) << pdf_failure;
        EXPECT_EQ(cause(format_failure), *known) << format_failure;
    }
    for (const std::string* failure : {&pdf_failure, &format_failure}) {
        if (!failure->empty()) {
            const std::string c = cause(*failure);
            EXPECT_TRUE(c == "password-protected" || c == "damaged" || c == "not a Word document" ||
                        older_format(*failure))
                << "no known cause: " << *failure;
        }
    }

    if (pdf_failure.empty() && format_failure.empty())
        ++tally()["done by both"];
    else if (pdf_failure.empty())
        ++tally()["exported, not formatted (" + cause(format_failure) + ")"];
    else
        ++tally()["failed (" + cause(pdf_failure) + ")"];
}

std::string case_name(const ::testing::TestParamInfo<fs::path>& info)
{
    std::string out;
    for (const char c : info.param.stem().string())
        out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return out + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Word97, DocCorpus, ::testing::ValuesIn(doc_files()), case_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(DocCorpus);

TEST(DocCorpusFolder, IsThere)
{
    if (doc_files().empty())
        GTEST_SKIP() << "no .doc corpus at \"" << QUORVEL_DOC_CORPUS
                     << "\": configure with -DQUORVEL_DOC_CORPUS=<a folder of .doc files> (the corpus beside the "
                        "source tree is taken by default)";
}

} // namespace
