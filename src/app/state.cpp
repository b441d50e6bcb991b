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
    font1 = "宋体";
    size1 = "10.5";
    font2 = "黑体";
    size2 = "16";
    font3 = "Times New Roman";
    bl = false;
    It = false;
    w2pdf = false;
    doc_moban.reset();
}

} // namespace app
