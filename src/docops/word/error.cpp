/*
 * Composes an Error's message as path, colon, reason.
 */
#include "docops/word/word.h"

namespace word {

namespace {
std::string describe(const std::filesystem::path& path, const std::string& reason)
{
    if (path.empty())
        return reason;
    const auto u8 = path.u8string();
    return std::string(u8.begin(), u8.end()) + ": " + reason;
}
} // namespace

// The base is built first, so describe reads both arguments before they are moved from.
Error::Error(std::filesystem::path path, std::string reason)
    : std::runtime_error(describe(path, reason)), path_(std::move(path)), reason_(std::move(reason))
{
}

} // namespace word
