/*
 * Derives the installation folder from the office's program path, and takes one interface file as
 * the sign of a full Writer, throwing word::Error when it is not there.
 */
#include "docops/word/uno/office/install.h"

#include "docops/word/uno/office/office.h"
#include "docops/word/word.h"

#include <system_error>

namespace word::uno {

std::filesystem::path office_install() { return std::filesystem::path(office_program).parent_path(); }

void check_writer(const std::filesystem::path& install)
{
    const auto ui = install / "share/config/soffice.cfg/modules/swriter/ui/annotation.ui";
    // With an error code the test does not throw a filesystem error: a missing path, a folder or
    // an unreadable parent all end in the same word::Error.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(ui, ec))
        throw word::Error({}, "LibreOffice at " + install.string() + " lacks Writer's interface files (no " +
                                  ui.string() +
                                  "): install the full Writer, the packages libreoffice-writer and "
                                  "libreoffice-uiconfig-writer of LibreOffice 25.2 (on Debian 12 from "
                                  "bookworm-backports), not libreoffice-writer-nogui");
}

} // namespace word::uno
