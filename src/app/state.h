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

// The formatting options' start values, each written here once.
namespace defaults {
inline constexpr const char* font1 = "宋体";
inline constexpr const char* size1 = "10.5";
inline constexpr const char* font2 = "黑体";
inline constexpr const char* size2 = "16";
inline constexpr const char* font3 = "Times New Roman";
inline constexpr bool bl = false;
inline constexpr bool It = false;
inline constexpr bool w2pdf = false;
} // namespace defaults

// Formatting options. Sizes are point texts.
inline std::string font1 = defaults::font1; // body font (Chinese face)
inline std::string size1 = defaults::size1; // body size
inline std::string font2 = defaults::font2; // title font
inline std::string size2 = defaults::size2; // title size
inline std::string font3 = defaults::font3; // English font
inline bool bl = defaults::bl;              // bold
inline bool It = defaults::It;              // italic
inline bool w2pdf = defaults::w2pdf;        // also write a PDF

// The open template of the header and footer job, or none.
inline std::shared_ptr<word::Document> doc_moban;

// Gives every value but `w` its default.
void set_defaults();

} // namespace app
