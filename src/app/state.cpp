/*
 * Puts the shared program state back to its start values, leaving `w` alone because start() has
 * already created the engine by then.
 */
#include "app/state.h"

namespace app {

void set_defaults()
{
    open_file.reset();
    open_dir.reset();
    open_file2.reset();
    open_dir2.reset();
    open_file1.reset();
    open_dir1.reset();
    font1 = defaults::font1;
    size1 = defaults::size1;
    font2 = defaults::font2;
    size2 = defaults::size2;
    font3 = defaults::font3;
    bl = defaults::bl;
    It = defaults::It;
    w2pdf = defaults::w2pdf;
    doc_moban.reset();
}

} // namespace app
