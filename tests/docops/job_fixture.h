// A test fixture that puts the recording engine in app::w, captures the
// messages shown through docops::information, and gives a temporary folder
// (with XDG_STATE_HOME, the log's folder, below it).
#pragma once

#include "app/state.h"
#include "docops/information.h"
#include "docops/paths.h"
#include "docops/word/recording.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

class JobTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app::set_defaults();
        engine = new recording::Engine;
        app::w.reset(engine);
        previous_ = docops::set_informer([this](const std::string& m) { messages.push_back(m); });
        char pattern[] = "/tmp/quorvel-jobs-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        // The diagnostic log of failed runs goes below the test's folder.
        if (const char* state = std::getenv("XDG_STATE_HOME"))
            state_before_ = state;
        setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
    }
    void TearDown() override
    {
        if (state_before_)
            setenv("XDG_STATE_HOME", state_before_->c_str(), 1);
        else
            unsetenv("XDG_STATE_HOME");
        docops::set_informer(previous_);
        app::doc_moban.reset();
        app::w.reset();
        app::set_defaults();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    docops::Path file(const std::string& relative)
    {
        const docops::Path p = root / docops::path_from_utf8(relative);
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p) << "x";
        return p;
    }

    recording::Engine* engine = nullptr; // owned by app::w
    std::vector<std::string> messages;
    docops::Path root;

private:
    docops::Informer previous_;
    std::optional<std::string> state_before_;
};
