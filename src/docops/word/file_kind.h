// What a file plainly is when it is no Word document at all: a PDF, a picture,
// an archive or a program named ".doc" or ".docx". Both engines refuse such a
// file before they load it ("not a Word document: it is a PDF file"), whatever
// their own detection would make of it.
#pragma once

#include <filesystem>
#include <string>

namespace word {

// "a PDF file", "a PNG image", ... for a file whose first bytes show a kind
// of file that is plainly no document; empty for anything else (a file that
// cannot be read included: the engine tells why).
std::string plain_kind(const std::filesystem::path& file);

} // namespace word
