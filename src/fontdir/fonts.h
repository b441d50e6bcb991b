// The constant type tables of the formatting tab: the Chinese font faces and
// the Chinese size names with their point texts.
//
// `fonts` groups the tables and the lookup `sizeco`; it has no instances and
// nothing changes its lists. (C++ allows no static member named after its
// class, so `fonts` is a namespace: the members read as fonts::fonts,
// fonts::sizes, fonts::sizec and fonts::sizeco.)
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace fonts {

// The Chinese faces offered, in the order the boxes list them.
inline constexpr std::array<std::string_view, 7> fonts{
    "宋体", "黑体", "仿宋", "楷体", "华文细黑", "华文新魏", "华文隶书",
};

// The size names, from the smallest to the largest ...
inline constexpr std::array<std::string_view, 16> sizes{
    "八号", "七号", "小六", "六号", "小五", "五号", "小四", "四号",
    "小三", "三号", "小二", "二号", "小一", "一号", "小初", "初号",
};

// ... and their point texts, paired by position.
inline constexpr std::array<std::string_view, 16> sizec{
    "5", "5.5", "6.5", "7.5", "9", "10.5", "12", "14", "15", "16", "18", "22", "24", "26", "36", "42",
};

// The point text paired with a size name, by exact equality of the texts;
// no value for any other text.
std::optional<std::string> sizeco(std::string_view name);

} // namespace fonts
