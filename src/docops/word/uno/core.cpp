#include "docops/word/uno/core.h"

#include <string>

namespace word::uno {

namespace {

const char* const gone = "the office process has gone away";

} // namespace

// An office has gone when it was killed, crashed or its connection broke:
// its generation then notes why, and the calls of its documents say so.
bool Core::serves(int gen)
{
    if (ended || gen != generation || !office || !losses.back().empty())
        return false;
    if (!office->alive()) {
        losses.back() = std::string(gone) + " (soffice.bin " + office->ending() + ")";
        return false;
    }
    return true;
}

void Core::check(const fs::path& path, int gen)
{
    check(path);
    if (serves(gen))
        return;
    const std::string& why = losses.at(static_cast<std::size_t>(gen));
    throw word::Error(path, why.empty() ? "the office it was loaded into has been replaced" : why);
}

bool Core::lost_after_failure(const std::string& reason)
{
    if (!office || !losses.back().empty())
        return true;
    if (office->answers())
        return false;
    office->abandon();
    losses.back() = std::string(gone) + " (" + reason + "; soffice.bin " + office->ending() + ")";
    return true;
}

} // namespace word::uno
