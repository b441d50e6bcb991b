// The office installation the engine needs: LibreOffice with the full Writer.
// Writer without its interface definition files (the -nogui packages ship
// none) loads plain documents, but aborts on the first one with a comment,
// when it builds the comment margin from modules/swriter/ui/annotation.ui.
#pragma once

#include <filesystem>

namespace word::uno {

// The office installation of this build: the folder above its program folder.
std::filesystem::path office_install();
// Throws word::Error (with an empty path) saying what to install when the
// office installed at `install` lacks Writer's interface definition files,
// without which it aborts on the first document with a comment.
void check_writer(const std::filesystem::path& install);

} // namespace word::uno
