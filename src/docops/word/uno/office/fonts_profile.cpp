#include "docops/word/uno/office/fonts_profile.h"

#include <fontconfig/fontconfig.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <system_error>

namespace word::uno {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view table_path = "/org.openoffice.Office.Common/Font/Substitution";

bool fontconfig_knows(std::string_view family)
{
    FcPattern* pattern = FcPatternCreate();
    if (!pattern)
        return false;
    const std::string name(family);
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    // FcFontList returns just the fonts that carry this family, where FcFontMatch would offer a
    // nearest one for any name; an empty set thus means the face is absent. A failed allocation
    // counts as absent too.
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* found = objects ? FcFontList(nullptr, pattern, objects) : nullptr;
    const bool known = found && found->nfont > 0;
    if (found)
        FcFontSetDestroy(found);
    if (objects)
        FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return known;
}

std::string escaped(std::string_view text)
{
    std::string out;
    // One pass over the input, so the ampersand of an entity just written is not escaped again:
    // A&B becomes A&amp;B.
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string prop(const char* name, std::string_view value)
{
    return std::string("<prop oor:name=\"") + name + "\" oor:op=\"fuse\"><value>" + escaped(value) + "</value></prop>";
}

// The table as lines of registrymodifications.xcu, one item a line as the
// office writes them.
std::vector<std::string> table_lines(const std::vector<StandIn>& replacements)
{
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < replacements.size(); ++i)
        lines.push_back("<item oor:path=\"" + std::string(table_path) + "/FontPairs\"><node oor:name=\"quorvel_" +
                        std::to_string(i) + "\" oor:op=\"replace\">" + prop("ReplaceFont", replacements[i].face) +
                        prop("SubstituteFont", replacements[i].stand_in) + prop("Always", "true") +
                        prop("OnScreenOnly", "false") + "</node></item>");
    // The switch is written even without pairs, as false, so an empty table is also a definite
    // state to compare with.
    lines.push_back("<item oor:path=\"" + std::string(table_path) + "\">" +
                    prop("Replacement", replacements.empty() ? "false" : "true") + "</item>");
    return lines;
}

bool is_table_line(const std::string& line)
{
    // The path is left unclosed here: the next character must be a quote (the table itself) or a
    // slash (a node below it), which keeps out a sibling whose name merely starts the same. The
    // prefix test comes first because compare throws when the position lies past the line's end.
    const std::string start = "<item oor:path=\"" + std::string(table_path);
    return line.rfind(start, 0) == 0 &&
           (line.compare(start.size(), 1, "\"") == 0 || line.compare(start.size(), 1, "/") == 0);
}

// What a line of the table says, whatever order the office wrote its parts
// in: its path, node and operation, and its properties sorted by name.
std::string meaning(const std::string& line)
{
    static const std::regex path(R"re(<item oor:path="([^"]*)")re");
    static const std::regex node(R"re(<node oor:name="([^"]*)" oor:op="([^"]*)")re");
    static const std::regex property(
        R"re(<prop oor:name="([^"]*)"[^>]*>(?:<value>([^<]*)</value>|<value/>)?</prop>)re");
    std::smatch m;
    std::string out;
    if (std::regex_search(line, m, path))
        out += m[1].str();
    if (std::regex_search(line, m, node)) {
        out.append("|").append(m[1].str());
        out.append("|").append(m[2].str());
    }
    // The set does the sorting: a pair line ends in Always, OnScreenOnly, ReplaceFont,
    // SubstituteFont, though table_lines writes ReplaceFont first.
    std::set<std::string> properties;
    for (std::sregex_iterator it(line.begin(), line.end(), property), end; it != end; ++it)
        properties.insert((*it)[1].str().append("=").append((*it)[2].str()));
    for (const auto& p : properties)
        out.append("|").append(p);
    return out;
}

} // namespace

const std::vector<StandIn>& missing_faces()
{
    static const std::vector<StandIn> missing = [] {
        // Without a working fontconfig every face counts as missing.
        if (!FcInit())
            return std::vector<StandIn>(font_stand_ins.begin(), font_stand_ins.end());
        std::vector<StandIn> out;
        for (const StandIn& s : font_stand_ins)
            if (!fontconfig_knows(s.face))
                out.push_back(s);
        return out;
    }();
    return missing;
}

void write_font_replacements(const fs::path& profile, const std::vector<StandIn>& replacements)
{
    const fs::path user = profile / "user";
    const fs::path file = user / "registrymodifications.xcu";
    const std::vector<std::string> wanted = table_lines(replacements);

    std::vector<std::string> kept;
    // Multisets ignore the order of lines but count repeats, so a pair found twice and wanted once
    // still causes a rewrite.
    std::multiset<std::string> had, want;
    for (const auto& line : wanted)
        want.insert(meaning(line));
    std::error_code ec;
    if (fs::exists(file, ec)) {
        // A file that cannot be opened ends the loop without reaching end of file, and so is left
        // alone below.
        std::ifstream in(file, std::ios::binary);
        bool closed = false;
        for (std::string line; std::getline(in, line);) {
            if (is_table_line(line))
                had.insert(meaning(line));
            else if (line == "</oor:items>")
                closed = true;
            else
                kept.push_back(line);
        }
        // A file the office did not finish is left to the office.
        if (!in.eof() || !closed || kept.size() < 2)
            return;
        if (had == want)
            return;
    } else {
        kept = {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
                "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
                "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
                "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"};
    }

    std::ostringstream out;
    for (const auto& line : kept)
        out << line << '\n';
    for (const auto& line : wanted)
        out << line << '\n';
    out << "</oor:items>\n";

    fs::create_directories(user, ec);
    // In the same folder, so the rename stays within one file system and replaces the old file in
    // one step.
    const fs::path temporary = user / "registrymodifications.xcu.quorvel-new";
    {
        std::ofstream write(temporary, std::ios::binary | std::ios::trunc);
        write << out.str();
        // Buffered data may fail only when flushed, so the flush precedes the test; the block's
        // end closes the file before the rename.
        write.flush();
        if (!write) {
            fs::remove(temporary, ec);
            return;
        }
    }
    fs::rename(temporary, file, ec);
    if (ec)
        fs::remove(temporary, ec);
}

} // namespace word::uno
