// The font replacement table of the office's profile. Documents keep the face
// names the user chose; where this machine has no face of that name, the
// office draws them, on screen and in the PDFs it writes, in the nearest free
// face that Debian packages.
#pragma once

#include <array>
#include <filesystem>
#include <string_view>
#include <vector>

namespace word::uno {

struct StandIn {
    std::string_view face;     // the name in the document
    std::string_view stand_in; // the family drawn in its place
};

// One stand-in for each Chinese face the formatting tab offers.
inline constexpr std::array<StandIn, 7> font_stand_ins{{
    {"宋体", "Noto Serif CJK SC"},           // Song (Ming) serif
    {"黑体", "Noto Sans CJK SC"},            // sans (Hei)
    {"仿宋", "cwTeXFangSong"},               // FangSong
    {"楷体", "AR PL UKai CN"},               // Kai
    {"华文细黑", "Noto Sans CJK SC Light"},  // light sans
    {"华文新魏", "LXGW WenKai"},             // brush face nearest the Wei stele style
    {"华文隶书", "Noto Serif CJK SC Black"}, // no free clerical face: a heavy serif
}};

// The stand-ins whose face this machine lacks: fontconfig knows no family of
// that name (a user who installed the real face gets it, not a stand-in).
// Asked once per process: every later office start (after a crash, for a
// renewal) takes the same answer.
const std::vector<StandIn>& missing_faces();

// Makes the profile's table hold exactly `replacements` (each applied
// always, on screen and in print) and nothing else, by editing the profile's
// user/registrymodifications.xcu: the office reads the table once, at start,
// so this is done before it starts, while no office uses the profile. Leaves
// the file alone when it already holds that table. Best effort: a profile
// that cannot be written keeps what it had, and the office then draws
// missing faces in its default fallback.
void write_font_replacements(const std::filesystem::path& profile, const std::vector<StandIn>& replacements);

} // namespace word::uno
