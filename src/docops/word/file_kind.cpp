/*
 * Compares a file's first bytes with a table of signatures, whatever its name.
 */
#include "docops/word/file_kind.h"

#include <fstream>
#include <string_view>

namespace word {

std::string plain_kind(const std::filesystem::path& file)
{
    struct Kind {
        std::string_view start;
        const char* what;
    };
    using namespace std::literals;
    // The sv suffix keeps the zero bytes inside the TIFF signatures.
    static constexpr Kind kinds[] = {
        {"%PDF-"sv, "a PDF file"},
        {"\x89PNG\r\n\x1A\n"sv, "a PNG image"},
        {"\xFF\xD8\xFF"sv, "a JPEG image"},
        {"GIF87a"sv, "a GIF image"},
        {"GIF89a"sv, "a GIF image"},
        {"II*\0"sv, "a TIFF image"},
        {"MM\0*"sv, "a TIFF image"},
        {"%!PS"sv, "a PostScript file"},
        {"\x1F\x8B"sv, "a gzip archive"},
        {"7z\xBC\xAF\x27\x1C"sv, "a 7-Zip archive"},
        {"Rar!\x1A\x07"sv, "a RAR archive"},
        {"\x7F"
         "ELF"sv,
         "a program"},
    };
    std::ifstream in(file, std::ios::binary);
    // As long as the longest signature, PNG's eight bytes.
    char bytes[8] = {};
    in.read(bytes, sizeof bytes);
    // A shorter file fails the read, so gcount gives its length; one that did not open gives zero
    // and matches nothing.
    const std::string_view head(bytes, static_cast<std::size_t>(in ? sizeof bytes : in.gcount()));
    for (const Kind& k : kinds)
        if (head.starts_with(k.start))
            return k.what;
    return {};
}

} // namespace word
