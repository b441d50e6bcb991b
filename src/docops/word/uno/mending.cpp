/*
 * Repairs the XML parts inside a .docx archive and switches the office's setting for how file
 * links are written. mend_package walks the archive, sends .xml parts through properties_once and
 * then relinked_part, sends .rels parts through relinked_part alone, and hands changed texts to
 * libzip, which writes them at zip_close. Both passes are text scans built on read_tag: they build
 * no tree, copy what they do not change byte for byte, and count on well-formed XML. AbsoluteLinks
 * works separately, through the office's configuration, and undoes its change when it is
 * destroyed.
 */
#include "docops/word/uno/mending.h"

#include "docops/word/uno/core.h"
#include "docops/word/word.h"

#include <com/sun/star/beans/NamedValue.hpp>
#include <com/sun/star/configuration/theDefaultProvider.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/container/XNameReplace.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/util/XChangesBatch.hpp>

#include <zip.h>

#include <algorithm>
#include <iterator>
#include <list>
#include <set>
#include <vector>

namespace word::uno {

namespace {

constexpr auto npos = std::string_view::npos;

// A tag of an XML text: where it starts and ends, its name, its kind.
struct Tag {
    // Offsets into the scanned text: begin is the '<' and end is one past the '>'. The name is a
    // view into that same text, so a Tag must not outlive it.
    std::size_t begin = 0, end = 0;
    std::string_view name;
    bool closing = false; // </name>
    bool empty = false;   // <name/>
    bool other = false;   // a declaration, comment, processing instruction or CDATA section
};

// Reads the markup whose '<' is at `at`. When its end is missing, end becomes the size of the
// text, so a caller that continues from end always moves forward and stops.
Tag read_tag(std::string_view s, std::size_t at)
{
    Tag t;
    t.begin = at;
    auto until = [&](std::string_view end) {
        const std::size_t e = s.find(end, at + 1);
        t.end = e == npos ? s.size() : e + end.size();
        t.other = true;
        return t;
    };
    // Comments and CDATA sections come before the general "<!" case because they may hold a '>' of
    // their own, which would otherwise end them too early.
    if (s.compare(at, 4, "<!--") == 0)
        return until("-->");
    if (s.compare(at, 9, "<![CDATA[") == 0)
        return until("]]>");
    if (s.compare(at, 2, "<?") == 0 || s.compare(at, 2, "<!") == 0)
        return until(">");
    std::size_t i = at + 1;
    if (i < s.size() && s[i] == '/') {
        t.closing = true;
        ++i;
    }
    std::size_t k = i;
    while (k < s.size() && s[k] != '>' && s[k] != '/' && s[k] != ' ' && s[k] != '\t' && s[k] != '\n' && s[k] != '\r')
        ++k;
    t.name = s.substr(i, k - i);
    // A '>' inside a quoted attribute value does not end the tag, so the scan remembers which
    // quote character is open and ignores everything up to its match.
    for (char quote = 0; k < s.size(); ++k) {
        if (quote) {
            if (s[k] == quote)
                quote = 0;
        } else if (s[k] == '"' || s[k] == '\'') {
            quote = s[k];
        } else if (s[k] == '>') {
            break;
        }
    }
    t.end = k < s.size() ? k + 1 : s.size();
    t.empty = !t.closing && t.end >= at + 2 && s[t.end - 2] == '/';
    return t;
}

// Where the element that starts with `start` ends.
std::size_t element_end(std::string_view s, const Tag& start)
{
    if (start.empty)
        return start.end;
    // Depth counts open elements without comparing names. For "<a><b/></a>" it starts at 1 after
    // <a>, stays 1 at <b/> and reaches 0 at </a>, whose end is returned. Text that runs out first
    // gives the size of the text.
    int depth = 1;
    for (std::size_t i = start.end; (i = s.find('<', i)) != npos;) {
        const Tag t = read_tag(s, i);
        if (!t.other)
            depth += t.closing ? -1 : t.empty ? 0 : 1;
        i = t.end;
        if (depth == 0)
            return t.end;
    }
    return s.size();
}

bool properties(std::string_view name) { return name == "w:rPr" || name == "w:pPr"; }

// Undoes percent escapes: "%20" gives 2 * 16 + 0 = 32, a space. A '%' without two hex digits after
// it is kept as it stands.
std::string decoded(std::string_view s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        auto hex = [](char c) {
            return c >= '0' && c <= '9'   ? c - '0'
                   : c >= 'a' && c <= 'f' ? c - 'a' + 10
                   : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                          : -1;
        };
        if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
            out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// A path as a relative URL reference: only what a URI cannot hold escaped.
std::string encoded(std::string_view s)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    // The unsigned type matters: a UTF-8 byte from 0x80 up would be negative in a signed char and
    // index hex[] out of range. Each such byte is escaped on its own. '/' is not in the list, so
    // the path keeps its separators, while '%' is, so that decoding gives the same name back.
    for (const unsigned char c : s) {
        if (c <= 0x20 || c >= 0x7F || std::string_view("%#?\"<>\\^`{|}[]").find(static_cast<char>(c)) != npos)
            out += {'%', hex[c >> 4], hex[c & 15]};
        else
            out += static_cast<char>(c);
    }
    return out;
}

// Resolves the five predefined XML entities in a single pass, so text it has produced is not read
// again: "&amp;lt;" becomes "&lt;" and not "<".
std::string unescaped(std::string_view s)
{
    static constexpr std::pair<std::string_view, char> entities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto* entity = std::find_if(std::begin(entities), std::end(entities),
                                          [&](const auto& e) { return s.compare(i, e.first.size(), e.first) == 0; });
        if (s[i] == '&' && entity != std::end(entities)) {
            out += entity->second;
            i += entity->first.size() - 1;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string escaped(std::string_view s)
{
    std::string out;
    for (const char c : s) {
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

// The value of an attribute in a tag, as written; npos when it is not there.
std::pair<std::size_t, std::size_t> attribute(std::string_view tag, std::string_view name)
{
    // A match counts only with white space before it and '=' and a quote straight after it. So a
    // search for Target passes over TargetMode, where an 'M' stands in place of the '='. The
    // offsets returned enclose the value without its quotes.
    for (std::size_t at = 0; (at = tag.find(name, at)) != npos; at += name.size()) {
        const std::size_t eq = at + name.size();
        if (at == 0 || (tag[at - 1] != ' ' && tag[at - 1] != '\t' && tag[at - 1] != '\n') || eq + 1 >= tag.size() ||
            tag[eq] != '=' || (tag[eq + 1] != '"' && tag[eq + 1] != '\''))
            continue;
        const std::size_t close = tag.find(tag[eq + 1], eq + 2);
        if (close != npos)
            return {eq + 2, close};
    }
    return {npos, npos};
}

// The targets of HYPERLINK fields in a field code (as written in XML).
std::string relinked_code(std::string_view code, const fs::path& from, const fs::path& to)
{
    std::string out;
    std::size_t done = 0;
    for (std::size_t at = code.find("HYPERLINK"); at != npos; at = code.find("HYPERLINK", at + 9)) {
        std::size_t i = at + 9;
        while (i < code.size() && code[i] == ' ')
            ++i;
        std::string_view quote = code.compare(i, 6, "&quot;") == 0 ? "&quot;"
                                 : code.compare(i, 1, "\"") == 0   ? "\""
                                                                   : "";
        // No quoted text follows directly, as in HYPERLINK \l "mark", where a switch comes first.
        // Nothing is copied here; the text goes out with the next chunk or at the end, because
        // done has not moved.
        if (quote.empty())
            continue;
        const std::size_t first = i + quote.size();
        const std::size_t last = code.find(quote, first);
        if (last == npos)
            break;
        out.append(code.substr(done, first - done));
        out += escaped(relink(unescaped(code.substr(first, last - first)), from, to));
        // Copying resumes at the closing quote, so it goes out in the form it had. With from /s
        // and to /d, HYPERLINK "a.docx" becomes HYPERLINK "../s/a.docx".
        done = last;
    }
    out.append(code.substr(done));
    return out;
}

} // namespace

std::string properties_once(std::string_view xml)
{
    std::string out;
    out.reserve(xml.size());
    // One entry for each element still open: whether it is a w:rPr or w:pPr, and the child names
    // met in it so far. A nested w:rPr gets its own entry, so its children are not mixed with
    // those of the w:pPr around it.
    struct Open {
        bool properties;
        std::set<std::string_view> children;
    };
    std::vector<Open> open;
    std::size_t i = 0;
    while (i < xml.size()) {
        const std::size_t lt = xml.find('<', i);
        if (lt == npos) {
            out.append(xml.substr(i));
            break;
        }
        out.append(xml.substr(i, lt - i));
        const Tag t = read_tag(xml, lt);
        // The insert both tests and records the name, and it runs only for direct children of a
        // property element. <w:rPr><w:i/><w:b/><w:i/></w:rPr> loses its second w:i. The skipped
        // element is never pushed, and element_end passes its closing tag too, so the stack stays
        // in step.
        if (!t.other && !t.closing && !open.empty() && open.back().properties &&
            !open.back().children.insert(t.name).second) {
            i = element_end(xml, t); // a second one: left out, with its content
            continue;
        }
        out.append(xml.substr(lt, t.end - lt));
        if (!t.other) {
            if (t.closing) {
                if (!open.empty())
                    open.pop_back();
            } else if (!t.empty) {
                open.push_back({properties(t.name), {}});
            }
        }
        i = t.end;
    }
    return out;
}

std::string relink(std::string_view target, const fs::path& from, const fs::path& to)
{
    if (target.empty() || target[0] == '#' || target[0] == '/')
        return std::string(target);
    const std::size_t colon = target.find(':');
    const std::size_t stop = target.find_first_of("/?#");
    if (colon != npos && (stop == npos || colon < stop))
        return std::string(target); // an address with a scheme
    // The query or fragment is cut off before decoding, so an escaped "%23" in a file name is not
    // taken for the start of a fragment. It is put back unchanged at the end.
    const std::size_t cut = target.find_first_of("?#");
    const std::string_view rest = cut == npos ? std::string_view() : target.substr(cut);
    // Purely lexical: the disk is not consulted and symbolic links are not resolved. With from
    // /tmp/stage and to /home/docs, "../pics/a%20b.doc#x" names /tmp/pics/a b.doc and comes out as
    // "../../tmp/pics/a%20b.doc#x".
    const fs::path where = (from / decoded(target.substr(0, cut))).lexically_normal();
    const fs::path relative = where.lexically_relative(to.lexically_normal());
    // lexically_relative gives an empty path when no relative form exists, for example when only
    // one of the two paths is absolute. The target then stays as it was.
    if (relative.empty())
        return std::string(target);
    return encoded(relative.generic_string()) + std::string(rest);
}

std::string relinked_part(std::string_view xml, const fs::path& from, const fs::path& to)
{
    std::string out;
    out.reserve(xml.size());
    bool in_code = false; // within a w:instrText
    std::size_t i = 0;
    while (i < xml.size()) {
        const std::size_t lt = xml.find('<', i);
        const std::string_view text = xml.substr(i, (lt == npos ? xml.size() : lt) - i);
        out += in_code ? relinked_code(text, from, to) : std::string(text);
        if (lt == npos)
            break;
        const Tag t = read_tag(xml, lt);
        std::string tag(xml.substr(lt, t.end - lt));
        const char* name = t.name == "Relationship" ? "Target" : t.name == "w:fldSimple" ? "w:instr" : nullptr;
        if (name && !t.closing) {
            const auto [first, last] = attribute(tag, name);
            const std::size_t mode = attribute(tag, "TargetMode").first;
            // A relationship without the External mode points to another part of the package, so
            // its target must stay. A w:fldSimple has no such mode; its field code is always
            // examined.
            const bool external = t.name != "Relationship" || (mode != npos && tag.compare(mode, 8, "External") == 0);
            if (first != npos && external) {
                const std::string_view value = std::string_view(tag).substr(first, last - first);
                // A relationship's target is one whole address, so it is unescaped and escaped
                // here. A field code is passed raw, because relinked_code does this for the quoted
                // target alone.
                const std::string mended = t.name == "Relationship" ? escaped(relink(unescaped(value), from, to))
                                                                    : relinked_code(value, from, to);
                tag = tag.substr(0, first) + mended + tag.substr(last);
            }
        }
        if (t.name == "w:instrText" && !t.other)
            in_code = !t.closing && !t.empty;
        out += tag;
        i = t.end;
    }
    return out;
}

bool package_filter(std::string_view filter)
{
    return filter == "MS Word 2007 XML" || filter == "Office Open XML Text" || filter == "MS Word 2007 XML Template" ||
           filter == "MS Word 2007 XML VBA";
}

namespace {

// The office's setting of how links to files are written: relative (true)
// or absolute.
void relative_links(const Reference<css::uno::XInterface>& node, bool relative)
{
    // A replaced value is only pending in the update access; commitChanges makes it take effect.
    Reference<css::container::XNameReplace>(node, UNO_QUERY_THROW)->replaceByName("FileSystem", Any(relative));
    Reference<css::util::XChangesBatch>(node, UNO_QUERY_THROW)->commitChanges();
}

} // namespace

struct AbsoluteLinks::Setting {
    Reference<css::uno::XInterface> node;
};

AbsoluteLinks::AbsoluteLinks(Core& core, bool on)
{
    css::beans::NamedValue path;
    path.Name = "nodepath";
    path.Value <<= OUString("/org.openoffice.Office.Common/Save/URL");
    Sequence<Any> args(1);
    args.getArray()[0] <<= path;
    auto node = css::configuration::theDefaultProvider::get(core.office->context())
                    ->createInstanceWithArguments("com.sun.star.configuration.ConfigurationUpdateAccess", args);
    bool relative = true;
    Reference<css::container::XNameAccess>(node, UNO_QUERY_THROW)->getByName("FileSystem") >>= relative;
    // `relative` is the present setting and `on` asks for the opposite, so unequal values mean
    // that nothing needs changing. changed_ then stays empty, and the destructor leaves the
    // setting alone.
    if (relative != on)
        return; // already so
    relative_links(node, !on);
    // (Relative is how the profile stays; absolute left by a program ended
    // meanwhile is put right by the next write that wants relative links.)
    if (on)
        changed_ = std::make_unique<Setting>(Setting{node});
}

AbsoluteLinks::~AbsoluteLinks()
{
    if (!changed_)
        return;
    // A destructor is noexcept by default, so an exception that left it would end the program.
    try {
        relative_links(changed_->node, true);
    } catch (const css::uno::Exception&) {
        // An office that has gone keeps no setting.
    }
}

void mend_package(const fs::path& file, const fs::path& written_at, const fs::path& folder, const fs::path& shown)
{
    int error = 0;
    zip_t* zip = zip_open(file.c_str(), 0, &error);
    if (!zip)
        throw word::Error(shown, "the office wrote a package that cannot be read (libzip error " +
                                     std::to_string(error) + ")");
    // zip_source_buffer is told not to take over the memory and libzip reads it only in zip_close,
    // so the strings must neither die nor move before then. A list never moves its elements as it
    // grows; a vector would.
    std::list<std::string> kept; // the new parts, until the package is written
    // Both are used as folders just as they are given; no file name is stripped from them.
    const fs::path from = written_at.lexically_normal(), to = folder.lexically_normal();
    auto fail = [&](const std::string& what) {
        // The message is fetched first, because zip_discard frees the archive it comes from.
        // Discarding also drops every pending replacement, so the file keeps its content.
        const std::string reason = what + ": " + zip_strerror(zip);
        zip_discard(zip);
        throw word::Error(shown, "the office's package could not be mended (" + reason + ")");
    };
    const zip_int64_t entries = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < entries; ++i) {
        const char* entry = zip_get_name(zip, static_cast<zip_uint64_t>(i), 0);
        if (!entry)
            continue;
        const std::string_view name(entry);
        const bool rels = name.size() > 5 && name.substr(name.size() - 5) == ".rels";
        const bool xml = name.size() > 4 && name.substr(name.size() - 4) == ".xml";
        if (name.rfind("word/", 0) != 0 || (!rels && !xml))
            continue;
        zip_stat_t st;
        if (zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &st) != 0)
            fail(std::string(name));
        std::string bytes(static_cast<std::size_t>(st.size), '\0');
        zip_file_t* part = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
        if (!part)
            fail(std::string(name));
        const zip_int64_t got = zip_fread(part, bytes.data(), st.size);
        zip_fclose(part);
        if (got != static_cast<zip_int64_t>(st.size))
            fail(std::string(name));
        std::string mended = relinked_part(xml ? properties_once(bytes) : bytes, from, to);
        // Only parts that changed are replaced. If there are none, zip_close has nothing to write.
        if (mended == bytes)
            continue;
        kept.push_back(std::move(mended));
        zip_source_t* source = zip_source_buffer(zip, kept.back().data(), kept.back().size(), 0);
        if (!source || zip_file_replace(zip, static_cast<zip_uint64_t>(i), source, 0) != 0) {
            // libzip owns the source only once the replacement has succeeded; until then it must
            // be freed here.
            if (source)
                zip_source_free(source);
            fail(std::string(name));
        }
    }
    // A failed zip_close leaves the archive handle open, so fail may still read its error and
    // discard it.
    if (zip_close(zip) != 0)
        fail("writing it");
}

} // namespace word::uno
