/*
 * Works out the label a numbered paragraph shows, from the numbering and style parts of a .docx.
 * The constructor indexes list definitions, list instances and styles by id; label() then finds a
 * paragraph's list and level, moves that list's counter on and fills the level's text pattern
 * through number_text(). Counters live on between calls, so paragraphs have to be passed once and
 * in document order: a repeated or skipped one shifts the labels after it.
 */
#include "list_labels.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace testsupport {

namespace {

using Node = pugi::xml_node;

// Takes the largest value that still fits, again and again, so the table has to run downwards and
// hold the subtractive pairs: 14 takes 10, then 4, giving "xiv". Zero or less gives an empty
// string.
std::string roman(int n, bool upper)
{
    static const std::pair<int, const char*> table[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"},
                                                        {90, "xc"},  {50, "l"},   {40, "xl"}, {10, "x"},   {9, "ix"},
                                                        {5, "v"},    {4, "iv"},   {1, "i"}};
    std::string out;
    for (const auto& [v, s] : table)
        while (n >= v) {
            out += s;
            n -= v;
        }
    if (upper)
        std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::toupper(c); });
    return out;
}

std::string number_text(int n, const std::string& format)
{
    if (format == "lowerLetter" || format == "upperLetter") {
        const char base = format == "lowerLetter" ? 'a' : 'A';
        // Past z the letter is repeated: 28 gives k = 27, so two copies of "b", "bb". Numbers
        // below 1 read as 1.
        const int k = n > 0 ? n - 1 : 0;
        return std::string(static_cast<std::size_t>(k / 26 + 1), static_cast<char>(base + k % 26));
    }
    if (format == "lowerRoman" || format == "upperRoman")
        return roman(n, format == "upperRoman");
    if (format == "decimal" || format.empty())
        return std::to_string(n);
    // A format not handled above keeps its name beside the number, so it stays distinct from a
    // decimal label.
    return format + ":" + std::to_string(n);
}

} // namespace

ListLabels::ListLabels(const Docx& docx)
{
    if (docx.has_part("word/numbering.xml")) {
        // The maps hold node handles into this document, so it has to live as long as they do.
        numbering_ = docx.xml("word/numbering.xml");
        for (const auto& a : numbering_.child("w:numbering").children("w:abstractNum"))
            abstract_[a.attribute("w:abstractNumId").value()] = a;
        for (const auto& n : numbering_.child("w:numbering").children("w:num"))
            num_[n.attribute("w:numId").value()] = n;
    }
    if (docx.has_part("word/styles.xml")) {
        styles_ = docx.xml("word/styles.xml");
        for (const auto& s : styles_.child("w:styles").children("w:style"))
            style_[s.attribute("w:styleId").value()] = s;
    }
}

std::string ListLabels::label(const Node& p)
{
    std::string num, level = "0";
    auto ppr = p.child("w:pPr");
    if (auto np = ppr.child("w:numPr")) {
        num = np.child("w:numId").attribute("w:val").value();
        if (auto l = np.child("w:ilvl"))
            level = l.attribute("w:val").value();
    }
    if (num.empty()) {
        std::string style = ppr.child("w:pStyle").attribute("w:val").value();
        // The nearest style in the basedOn chain that names a list wins; the depth limit ends a
        // chain that loops.
        for (int depth = 0; num.empty() && !style.empty() && depth < 10; ++depth) {
            auto s = style_.find(style);
            if (s == style_.end())
                break;
            if (auto np = s->second.child("w:pPr").child("w:numPr")) {
                num = np.child("w:numId").attribute("w:val").value();
                if (auto l = np.child("w:ilvl"))
                    level = l.attribute("w:val").value();
            }
            style = s->second.child("w:basedOn").attribute("w:val").value();
        }
    }
    // A direct numId of 0 is not empty, so it skips the style search and ends here: the paragraph
    // opts out of its style's list.
    if (num.empty() || num == "0" || !num_.count(num))
        return {};
    const Node n = num_[num];
    const Node a = abstract_[n.child("w:abstractNumId").attribute("w:val").value()];
    const int lvl = std::atoi(level.c_str());
    // A level redefined by the list instance wins over the shared definition; a level found in
    // neither gives a null node, whose attributes read as empty.
    auto level_node = [&](int l) {
        for (const auto& o : n.children("w:lvlOverride"))
            if (std::atoi(o.attribute("w:ilvl").value()) == l && o.child("w:lvl"))
                return o.child("w:lvl");
        for (const auto& x : a.children("w:lvl"))
            if (std::atoi(x.attribute("w:ilvl").value()) == l)
                return x;
        return Node();
    };
    auto start = [&](int l) {
        for (const auto& o : n.children("w:lvlOverride"))
            if (std::atoi(o.attribute("w:ilvl").value()) == l && o.child("w:startOverride"))
                return std::atoi(o.child("w:startOverride").attribute("w:val").value());
        const Node x = level_node(l);
        return x.child("w:start") ? std::atoi(x.child("w:start").attribute("w:val").value()) : 1;
    };
    auto& counters = counters_[num];
    counters.resize(10, 0);
    std::vector<bool>& seen = seen_[num];
    seen.resize(10, false);
    counters[lvl] = seen[lvl] ? counters[lvl] + 1 : start(lvl);
    seen[lvl] = true;
    // A step at this level makes deeper ones start over: with starts of 1 and the pattern "%1.%2",
    // levels 0, 1, 1, 0, 1 end in the labels 1.1, 1.2 and 2.1.
    for (int deeper = lvl + 1; deeper < 10; ++deeper)
        seen[deeper] = false;
    const Node x = level_node(lvl);
    const std::string format = x.child("w:numFmt").attribute("w:val").value();
    std::string text = x.child("w:lvlText").attribute("w:val").value();
    if (format == "bullet")
        return "bullet " + text;
    for (int l = 0; l < 9; ++l) {
        const std::string key = "%" + std::to_string(l + 1);
        const std::string value =
            number_text(seen[l] ? counters[l] : start(l), level_node(l).child("w:numFmt").attribute("w:val").value());
        // Searching on from behind the inserted value keeps the loop from scanning its own output.
        for (std::size_t i = text.find(key); i != std::string::npos; i = text.find(key, i + value.size()))
            text.replace(i, key.size(), value);
    }
    return text;
}

} // namespace testsupport
