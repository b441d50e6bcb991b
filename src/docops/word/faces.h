// Which face names are East Asian, for the promise of Font::Name (word.h): an
// East Asian face sets the East Asian font of the text as well as the Latin
// one. Word's own faces are East Asian when their names hold CJK characters;
// every backend asks here.
#pragma once

#include <cstddef>
#include <string_view>

namespace word {

// Whether a code point is a CJK character: the CJK radicals, symbols, kana,
// Bopomofo and unified ideographs (U+2E80 to U+9FFF), the Hangul syllables,
// the compatibility ideographs, the half- and full-width forms, and the
// ideographs of the supplementary planes.
constexpr bool east_asian_character(char32_t c)
{
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

// Whether a face name (UTF-8) holds a CJK character. A byte that starts no
// well-formed UTF-8 sequence is no character.
constexpr bool east_asian_face(std::string_view face)
{
    for (std::size_t i = 0; i < face.size();) {
        const auto lead = static_cast<unsigned char>(face[i]);
        // The length of the sequence, and the least code point it may hold.
        const std::size_t n = lead >= 0xC2 && lead <= 0xDF   ? 2
                              : lead >= 0xE0 && lead <= 0xEF ? 3
                              : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                             : 1;
        const char32_t least = n == 2 ? 0x80 : n == 3 ? 0x800 : 0x10000;
        char32_t c = n == 1 ? lead : lead & (0x7F >> n);
        bool formed = n > 1 && i + n <= face.size();
        for (std::size_t k = 1; formed && k < n; ++k) {
            const auto next = static_cast<unsigned char>(face[i + k]);
            formed = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        if (formed && c >= least && c <= 0x10FFFF && east_asian_character(c))
            return true;
        i += formed ? n : 1;
    }
    return false;
}

} // namespace word
