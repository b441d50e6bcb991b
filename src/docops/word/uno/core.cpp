#include "docops/word/uno/core.h"

#include <string>

namespace word::uno {

namespace {

const char* const gone = "the office process has gone away";

// Why an office that has gone serves no more: one the watchdog ended for
// passing one call's bounds was given too much by the document.
std::string loss_of(Office& office, const std::string& reason)
{
    if (const std::string overrun = office.overrun(); !overrun.empty())
        return "too large or too slow for the office (" + overrun + "; the office was ended)";
    return std::string(gone) + " (" + (reason.empty() ? "" : reason + "; ") + "soffice.bin " + office.ending() + ")";
}

} // namespace

// An office has gone when it was killed, crashed or its connection broke:
// its generation then notes why, and the calls of its documents say so.
bool Core::serves(int gen)
{
    if (ended || gen != generation || !office || !losses.back().empty())
        return false;
    if (!office->alive()) {
        losses.back() = loss_of(*office, {});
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
    losses.back() = loss_of(*office, reason);
    return true;
}

} // namespace word::uno
