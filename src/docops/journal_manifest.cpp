/*
 * Writes the journal's records as text lines and reads such text back into a Run. The record
 * functions build their lines with Line, which puts a tab before each field and escapes it;
 * parse() cuts the text at line breaks and takes the fields through Fields in the order they were
 * written, so a change to one side needs the same change on the other. Left and undo records name
 * a document by its entry number, and so count only after the keep record with that number. No
 * function here opens a file.
 */
#include "docops/journal_manifest.h"

#include <charconv>
#include <ctime>
#include <map>
#include <sstream>

namespace docops::manifest {

namespace {

// Keeps raw tabs and line breaks out of a field, so that a line can be split at its tabs. The
// backslash is doubled as well; otherwise a name holding a backslash and a t would read back with
// a tab.
std::string escape(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

// Undoes escape(). A backslash takes the next character with it, so a doubled one comes back
// single through the default case; one that ends the text stands for itself.
std::string unescape(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        switch (text[++i]) {
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        default: out += text[i];
        }
    }
    return out;
}

class Line {
public:
    explicit Line(const char* kind) : text_(kind) {}
    Line& operator<<(const std::string& field)
    {
        text_ += '\t';
        text_ += escape(field);
        return *this;
    }
    Line& operator<<(const Path& path) { return *this << path_to_utf8(path); }
    Line& operator<<(const char* field) { return *this << std::string(field); }
    template <class Number, class = std::enable_if_t<std::is_arithmetic_v<Number>>>
    Line& operator<<(Number n)
    {
        return *this << std::to_string(n);
    }
    std::string done() const { return text_ + '\n'; }

private:
    std::string text_;
};

// Splits first and unescapes each piece afterwards, so a tab inside a field cannot part it. Empty
// fields count: two tabs in a row enclose one.
std::vector<std::string> fields_of(const std::string& line)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(unescape(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start)));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

// from_chars leaves n alone when it fails, so empty, unreadable or out-of-range text gives 0
// instead of an exception.
template <class Number>
Number number(const std::string& text)
{
    Number n{};
    std::from_chars(text.data(), text.data() + text.size(), n);
    return n;
}

// Reads fields one after the other; past the end they are empty.
class Fields {
public:
    explicit Fields(std::vector<std::string> fields) : fields_(std::move(fields)) {}
    const std::string& text()
    {
        // Static because text() returns a reference, which must stay valid when the fields have
        // run out; num() then gives 0 and flag() false.
        static const std::string none;
        return at_ < fields_.size() ? fields_[at_++] : none;
    }
    template <class Number>
    Number num()
    {
        return number<Number>(text());
    }
    bool flag() { return text() == "1"; }
    Path path() { return path_from_utf8(text()); }
    bool more() const { return at_ < fields_.size(); }

private:
    std::vector<std::string> fields_;
    std::size_t at_ = 0;
};

} // namespace

// The run line has to come first: parse() gives up on text that begins with anything else.
std::string run_record(const std::string& job, std::int64_t started_ms, const std::vector<Path>& inputs,
                       const std::vector<std::pair<std::string, std::string>>& options)
{
    std::string out = (Line("run") << version << job << started_ms).done();
    for (const auto& input : inputs)
        out += (Line("input") << input).done();
    for (const auto& [name, value] : options)
        out += (Line("option") << name << value).done();
    return out;
}

std::string keep_record(const Entry& entry)
{
    Line line("keep");
    line << entry.number << entry.files.size();
    for (const auto& f : entry.files)
        line << f.role << f.path << f.real << int(f.before.exists) << f.before.size << f.before.mtime_ns
             << f.before.mode << f.before.uid << f.before.gid << f.before.sha256 << f.kept << int(f.linked);
    return line.done();
}

// Carries no path or role: parse() matches these facts to the files of the keep record by
// position, so the order of entry.files must not change between the two records.
std::string left_record(const Entry& entry)
{
    Line line("left");
    line << entry.number << int(entry.ok) << entry.reason << entry.files.size();
    for (const auto& f : entry.files) {
        const FileFacts after = f.after.value_or(FileFacts{});
        line << int(after.exists) << after.size << after.mtime_ns << after.sha256;
    }
    return line.done();
}

std::string end_record(std::int64_t ended) { return (Line("end") << ended).done(); }

std::string undo_record(int entry, const std::string& role, const std::string& outcome)
{
    return (Line("undo") << entry << role << outcome).done();
}

std::string undone_record(std::int64_t when) { return (Line("undone") << when).done(); }

Run parse(const std::string& text)
{
    Run run;
    std::map<int, std::size_t> index; // entry number -> position in run.entries
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            break; // no line break: no record
        Fields f(fields_of(text.substr(start, end - start)));
        start = end + 1;
        const std::string kind = f.text();
        // A second run line matches no case below and is ignored. Another version ends the reading
        // with readable still false.
        if (kind == "run" && !run.readable) {
            if (f.num<int>() != version)
                break;
            run.readable = true;
            run.job = f.text();
            run.started_ms = f.num<std::int64_t>();
        } else if (!run.readable) {
            break;
        } else if (kind == "input") {
            run.inputs.push_back(f.path());
        } else if (kind == "option") {
            std::string name = f.text();
            // The name goes into a variable first because the order in which a call's arguments
            // are evaluated is not fixed.
            run.options.emplace_back(std::move(name), f.text());
        } else if (kind == "keep") {
            Entry entry;
            entry.number = f.num<int>();
            const std::size_t count = f.num<std::size_t>();
            // more() ends the loop with the fields, however large a count the record claims.
            for (std::size_t i = 0; i < count && f.more(); ++i) {
                File file;
                file.role = f.text();
                file.path = f.path();
                file.real = f.path();
                file.before.exists = f.flag();
                file.before.size = f.num<std::uint64_t>();
                file.before.mtime_ns = f.num<std::int64_t>();
                file.before.mode = f.num<std::uint32_t>();
                file.before.uid = f.num<std::uint32_t>();
                file.before.gid = f.num<std::uint32_t>();
                file.before.sha256 = f.text();
                file.kept = f.text();
                file.linked = f.flag();
                entry.files.push_back(std::move(file));
            }
            // Noted before the push, while size() is still the new entry's position. When a number
            // comes twice, later records go to the later entry.
            index[entry.number] = run.entries.size();
            run.entries.push_back(std::move(entry));
        } else if (kind == "left") {
            const auto it = index.find(f.num<int>());
            if (it == index.end())
                continue;
            Entry& entry = run.entries[it->second];
            entry.finished = true;
            entry.ok = f.flag();
            entry.reason = f.text();
            const std::size_t count = f.num<std::size_t>();
            for (std::size_t i = 0; i < count && i < entry.files.size(); ++i) {
                FileFacts after;
                after.exists = f.flag();
                after.size = f.num<std::uint64_t>();
                after.mtime_ns = f.num<std::int64_t>();
                after.sha256 = f.text();
                entry.files[i].after = after;
            }
        } else if (kind == "end") {
            run.ended = f.num<std::int64_t>();
        } else if (kind == "undo") {
            const auto it = index.find(f.num<int>());
            if (it == index.end())
                continue;
            const std::string role = f.text();
            const std::string outcome = f.text();
            for (auto& file : run.entries[it->second].files)
                if (file.role == role)
                    file.undone = outcome;
        } else if (kind == "undone") {
            run.undone = f.num<std::int64_t>();
        }
    }
    return run;
}

// For "20250314-093005-format" the digits are 20250314093005, cut into 2025, 3, 14, 9, 30 and 5;
// tm counts years from 1900 and months from 0, so they become tm_year 125 and tm_mon 2. What
// follows the first 15 characters is not looked at.
std::optional<std::int64_t> name_time(const std::string& name)
{
    std::tm parts{};
    int fields[6];
    if (name.size() < 15 || name[8] != '-')
        return std::nullopt;
    const std::string digits = name.substr(0, 8) + name.substr(9, 6);
    // Once only digits are left, stoi below cannot throw: each piece has two or four of them.
    if (digits.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const int widths[6] = {4, 2, 2, 2, 2, 2};
    std::size_t at = 0;
    for (int i = 0; i < 6; ++i) {
        fields[i] = std::stoi(digits.substr(at, widths[i]));
        at += widths[i];
    }
    parts.tm_year = fields[0] - 1900;
    parts.tm_mon = fields[1] - 1;
    parts.tm_mday = fields[2];
    parts.tm_hour = fields[3];
    parts.tm_min = fields[4];
    parts.tm_sec = fields[5];
    // Has mktime find out whether daylight saving time applied at that moment.
    parts.tm_isdst = -1;
    const std::time_t t = std::mktime(&parts);
    if (t == std::time_t(-1))
        return std::nullopt;
    return static_cast<std::int64_t>(t);
}

// Goes by the hash, so a file rewritten with the same bytes is unchanged even if its time differs.
// Work not yet noted and a file gone afterwards both give false.
bool changed(const File& file)
{
    if (!file.after)
        return false;
    if (!file.after->exists)
        return false;
    return !file.before.exists || file.after->sha256 != file.before.sha256;
}

} // namespace docops::manifest
