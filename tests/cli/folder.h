// A temporary folder of files for the test engine (test_engine.h), whose
// content says what kind of document each one stands for.
#pragma once

#include "support/support.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace clitest {

class Folder {
public:
    // Writes a file below the folder (its folders made); returns its path.
    std::string file(const std::string& relative, const std::string& content = "good") const
    {
        const std::filesystem::path p = dir.path() / relative;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
        return p.string();
    }
    // The path of relative below the folder.
    std::string at(const std::string& relative) const { return (dir.path() / relative).string(); }

    testsupport::TempDir dir;
};

} // namespace clitest
