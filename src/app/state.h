// The program state: one of each value for the whole program, read and written
// directly by the window's actions and by the document operations.
#pragma once

#include "docops/word/word.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace app {

// The one engine instance; made at start-up, before the window.
inline std::unique_ptr<word::Application> w;

// Selection slots, one pair per tab; at most one of a pair holds a value.
inline std::optional<std::filesystem::path> open_file, open_dir;   // "格式化文件"
inline std::optional<std::filesystem::path> open_file2, open_dir2; // "转化PDF"
inline std::optional<std::filesystem::path> open_file1, open_dir1; // "替换页眉页脚"

// Formatting options. Sizes are point texts.
inline std::string font1 = "宋体";            // body font (Chinese face)
inline std::string size1 = "10.5";            // body size
inline std::string font2 = "黑体";            // title font
inline std::string size2 = "16";              // title size
inline std::string font3 = "Times New Roman"; // English font
inline bool bl = false;                       // bold
inline bool It = false;                       // italic
inline bool w2pdf = false;                    // also write a PDF

// The open template of the header and footer job, or none.
inline std::shared_ptr<word::Document> doc_moban;

// Gives every value but `w` its default.
void set_defaults();

} // namespace app
