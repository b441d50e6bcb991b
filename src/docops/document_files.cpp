// What the run journal asks of a document's file on every platform.
#include "docops/document_files.h"

namespace fs = std::filesystem;

namespace docops {

Path real_file(const Path& path)
{
    std::error_code ec;
    if (fs::path real = fs::canonical(path, ec); !ec)
        return real;
    const fs::path absolute = fs::absolute(path, ec);
    if (fs::path folder = fs::canonical(absolute.parent_path(), ec); !ec)
        return folder / absolute.filename();
    return absolute.lexically_normal();
}

} // namespace docops
