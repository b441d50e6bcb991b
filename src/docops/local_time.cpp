/*
 * Formats a moment in local time; a text that does not fit the 64-byte buffer comes back empty.
 */
#include "docops/local_time.h"

namespace docops {

std::string local_time_text(std::time_t t, const char* format)
{
    std::tm parts{};
#ifdef _WIN32
    localtime_s(&parts, &t);
#else
    localtime_r(&t, &parts);
#endif
    char text[64];
    return std::string(text, std::strftime(text, sizeof text, format, &parts));
}

} // namespace docops
