/*
 * Finds a size name's point text by position, as 小四 at index 6 gives 12.
 */
#include "fontdir/fonts.h"

namespace fonts {

std::optional<std::string> sizeco(std::string_view name)
{
    for (std::size_t i = 0; i < sizes.size(); ++i)
        if (sizes[i] == name)
            return std::string(sizec[i]);
    return std::nullopt;
}

} // namespace fonts
