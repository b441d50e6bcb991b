/*
 * Unpacks .docx packages and takes apart PDFs so that their contents can be queried and compared.
 * Constructing a Docx loads the zip's entries into parts_ and closes the archive, so later calls
 * work from memory: raw gives bytes, xml parses them, and text, paragraphs and stories walk the
 * parsed tree. PDFs are read either through poppler's command-line tools, for text and fonts, or
 * by cutting the file into objects whose changing values are blanked before comparison. The two
 * difference functions return an empty string for a match and otherwise describe the first
 * mismatch they meet. Zip writing and a self-deleting temporary folder complete the set.
 */
#include "support.h"

#include <zip.h>
#include <zlib.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace testsupport {

Path data_dir() { return Path(QUORVEL_TEST_DATA); }

std::vector<Path> docx_files(const Path& folder)
{
    std::vector<Path> out;
    std::error_code ec;
    // With the error_code, a folder that cannot be opened yields an empty list instead of an
    // exception.
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        if (e.path().extension() == ".docx")
            out.push_back(e.path());
    // Directory iteration has no defined order, so sorting keeps the result the same from run to
    // run.
    std::sort(out.begin(), out.end());
    return out;
}

Docx::Docx(const Path& file) : folder_(std::filesystem::absolute(file).parent_path())
{
    int error = 0;
    zip_t* zip = zip_open(file.c_str(), ZIP_RDONLY, &error);
    if (!zip)
        throw std::runtime_error(file.string() + ": not a zip (libzip error " + std::to_string(error) + ")");
    const zip_int64_t n = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        if (zip_stat_index(zip, i, 0, &st) != 0)
            continue;
        zip_file_t* f = zip_fopen_index(zip, i, 0);
        if (!f)
            continue;
        std::string bytes(st.size, '\0');
        const zip_int64_t got = zip_fread(f, bytes.data(), st.size);
        zip_fclose(f);
        // The buffer was sized from the entry's uncompressed size; a short read trims it to the
        // bytes that arrived.
        if (got >= 0)
            bytes.resize(static_cast<std::size_t>(got));
        parts_[st.name] = std::move(bytes);
    }
    zip_close(zip);
}

std::string Docx::link(const std::string& target) const
{
    if (target.rfind("file://", 0) != 0)
        return target;
    std::string path;
    for (std::size_t i = 7; i < target.size(); ++i) {
        if (target[i] == '%' && i + 2 < target.size()) {
            path += static_cast<char>(std::stoi(target.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            path += target[i];
        }
    }
    const auto hash = path.find('#');
    const std::string place = hash == std::string::npos ? "" : path.substr(hash);
    // Without a '#', hash is npos and substr(0, npos) is the whole path. The relative path is
    // worked out from the names alone, so the target need not exist on disk.
    return Path(path.substr(0, hash)).lexically_relative(folder_).string() + place;
}

std::vector<std::string> Docx::part_names() const
{
    std::vector<std::string> names;
    for (const auto& [name, bytes] : parts_)
        names.push_back(name);
    return names;
}

bool Docx::has_part(const std::string& name) const { return parts_.count(name) != 0; }

// The reference points into parts_, so it must not outlive the Docx. A missing part throws; ask
// has_part() first where absence is allowed.
const std::string& Docx::raw(const std::string& name) const
{
    auto it = parts_.find(name);
    if (it == parts_.end())
        throw std::runtime_error("no part " + name);
    return it->second;
}

pugi::xml_document Docx::xml(const std::string& name) const
{
    pugi::xml_document doc;
    const auto& bytes = raw(name);
    // By default pugixml drops text nodes that are all white space. parse_ws_pcdata keeps them, so
    // a w:t holding a single space still separates the words around it.
    auto result = doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default | pugi::parse_ws_pcdata);
    if (!result)
        throw std::runtime_error(name + ": " + result.description());
    return doc;
}

// A package without settings gives an empty document, in which lookups find nothing, rather than
// the exception raw() would throw.
pugi::xml_document Docx::settings() const
{
    if (!has_part("word/settings.xml"))
        return {};
    return xml("word/settings.xml");
}

// Searches the descendants depth first, not the node itself; the result is a null node if none
// matches.
pugi::xml_node find_first(const pugi::xml_node& node, const char* name)
{
    return node.find_node([name](const pugi::xml_node& n) { return std::string_view(n.name()) == name; });
}

// Matches come in document order and include nested ones, such as a paragraph in a text box within
// another paragraph. The starting node is not tested. The results are handles into the document,
// which must outlive them.
std::vector<pugi::xml_node> find_all(const pugi::xml_node& node, const char* name)
{
    std::vector<pugi::xml_node> out;
    struct Walker : pugi::xml_tree_walker {
        const char* name;
        std::vector<pugi::xml_node>* out;
        bool for_each(pugi::xml_node& n) override
        {
            if (std::string_view(n.name()) == name)
                out->push_back(n);
            // Returning false would stop the whole traversal, not just skip this node's children.
            return true;
        }
    } walker;
    walker.name = name;
    walker.out = &out;
    const_cast<pugi::xml_node&>(node).traverse(walker);
    return out;
}

std::string Docx::text(const pugi::xml_node& node)
{
    std::string out;
    bool first = true;
    auto paragraphs = find_all(node, "w:p");
    // find_all looks below the node, so a paragraph passed in directly has to be added by hand.
    if (paragraphs.empty() && std::string_view(node.name()) == "w:p")
        paragraphs.push_back(node);
    for (const auto& p : paragraphs) {
        // The flag, rather than a test for empty output, keeps leading empty paragraphs: ""
        // followed by "a" gives "\na".
        if (!first)
            out += "\n";
        first = false;
        for (const auto& t : find_all(p, "w:t"))
            out += t.text().get();
    }
    return out;
}

// Includes paragraphs inside tables, as find_all descends through the whole body. The nodes are
// usable while `document` exists.
std::vector<pugi::xml_node> Docx::paragraphs(const pugi::xml_document& document) const
{
    auto body = find_first(document, "w:body");
    return find_all(body, "w:p");
}

// Lists the header or footer references section by section, numbered from 0 in the order of the
// w:sectPr elements. A section without such references adds no story but still advances the
// number.
std::vector<Docx::Story> Docx::stories(const char* reference) const
{
    std::map<std::string, std::string> targets;
    if (has_part("word/_rels/document.xml.rels")) {
        auto rels = xml("word/_rels/document.xml.rels");
        for (const auto& r : find_all(rels, "Relationship")) {
            std::string target = r.attribute("Target").value();
            // A target with a leading slash counts from the package root, others from word/:
            // "/word/header1.xml" and "header1.xml" both become "word/header1.xml", the form in
            // which parts_ is keyed.
            if (!target.empty() && target[0] == '/')
                target = target.substr(1);
            else
                target = "word/" + target;
            targets[r.attribute("Id").value()] = target;
        }
    }
    std::vector<Story> out;
    auto doc = document();
    int section = 0;
    for (const auto& sect : find_all(doc, "w:sectPr")) {
        for (const auto& ref : sect.children(reference)) {
            Story s;
            s.section = section;
            s.type = ref.attribute("w:type").value();
            s.part = targets[ref.attribute("r:id").value()];
            // The temporary document lasts until the end of this statement, long enough for text()
            // to walk it; a node kept beyond that would dangle. A reference whose part is absent
            // is still listed, without reading any text.
            if (has_part(s.part))
                s.text = text(xml(s.part).document_element());
            out.push_back(s);
        }
        ++section;
    }
    return out;
}

std::vector<Docx::Story> Docx::headers() const { return stories("w:headerReference"); }

std::vector<Docx::Story> Docx::footers() const { return stories("w:footerReference"); }

// Gives the value of the first match: an attribute's value, or an element's own text without that
// of its child elements. No match and an empty value both give ""; xpath_exists tells them apart.
std::string xpath(const pugi::xml_node& node, const char* path)
{
    if (!node)
        return {};
    const pugi::xpath_node found = node.select_node(path);
    if (found.attribute())
        return found.attribute().value();
    return found.node().text().get();
}

bool xpath_exists(const pugi::xml_node& node, const char* path) { return node && node.select_node(path); }

// An absent element means off, and one without w:val, such as a bare w:b, means on. Values other
// than "true", "1" and "on", for instance "0" or "false", mean off.
bool toggle_on(const pugi::xml_node& properties, const char* name)
{
    const auto toggle = properties.child(name);
    if (!toggle)
        return false;
    const std::string value = toggle.attribute("w:val").value();
    return value.empty() || value == "true" || value == "1" || value == "on";
}

namespace {

// The standard output of a poppler tool run on a PDF; throws if it fails.
std::string poppler_output(const char* tool, const std::vector<const char*>& options, const Path& pdf)
{
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    std::vector<const char*> argv{tool};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(pdf.c_str());
    // pdftotext writes to a file unless the output name is "-", which sends the text to standard
    // output and so into the pipe.
    if (std::string(tool) == "pdftotext")
        argv.push_back("-");
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        execvp(tool, const_cast<char* const*>(argv.data()));
        // Reached when execvp fails. _exit skips the exit handlers and stdio buffers inherited
        // from the parent; the status 127 makes the parent throw.
        _exit(127);
    }
    // The parent must drop its copy of the write end, or read() would never see the end of the
    // output and the loop would hang.
    close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    // The output is drained before waiting: a tool that fills the pipe blocks until someone reads,
    // so calling waitpid first could deadlock.
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(std::string(tool) + " failed on " + pdf.string());
    return out;
}

} // namespace

std::string pdf_text(const Path& pdf) { return poppler_output("pdftotext", {"-q", "-enc", "UTF-8"}, pdf); }

std::vector<std::string> pdf_fonts(const Path& pdf)
{
    std::istringstream table(poppler_output("pdffonts", {}, pdf));
    std::vector<std::string> names;
    std::string line;
    // Two heading lines, then one font a line, its name first.
    for (int i = 0; i < 2 && std::getline(table, line); ++i) {
    }
    while (std::getline(table, line)) {
        std::string name = line.substr(0, line.find(' '));
        // A subset font carries a six-character tag and a '+': "ABCDEF+Arial" has the plus at
        // index 6, and erasing 7 characters leaves "Arial". A plus elsewhere belongs to the name.
        // Two subsets of one font give two equal entries.
        if (const auto plus = name.find('+'); plus == 6)
            name.erase(0, 7);
        if (!name.empty())
            names.push_back(name);
    }
    return names;
}

std::string file_bytes(const Path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + file.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

namespace {

// Blanks what follows each `key` up to the byte `end`.
void blank(std::string& text, const std::string& key, char end)
{
    // Overwrites with spaces, so the length and later offsets stay put: with the key "/ModDate("
    // and the end ')', "/ModDate(abc)" becomes "/ModDate(   )". If no end byte follows, the rest
    // is left alone.
    for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + key.size())) {
        const auto stop = text.find(end, at + key.size());
        if (stop == std::string::npos)
            return;
        std::fill(text.begin() + static_cast<std::ptrdiff_t>(at + key.size()),
                  text.begin() + static_cast<std::ptrdiff_t>(stop), ' ');
    }
}

// Data that does not inflate to a proper end is returned as it came, so it is still compared, by
// its raw bytes. Truncated input ends the loop because inflate stops returning Z_OK once it can
// make no progress.
std::string inflate_stream(const std::string& data)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return data;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    std::string out;
    char buffer[1 << 15];
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - z.avail_out);
    }
    inflateEnd(&z);
    return rc == Z_STREAM_END ? out : data;
}

// A Type 1 font program with its eexec-encrypted part decrypted (that part
// holds the UniqueID again, and the cipher carries a change to every later byte).
std::string decrypt_type1(const std::string& font)
{
    const std::string mark = "currentfile eexec";
    auto at = font.find(mark);
    // Other kinds of stream come back unchanged, so the caller need not know which ones are fonts.
    if (font.rfind("%!FontType1", 0) != 0 || at == std::string::npos)
        return font;
    at += mark.size();
    while (at < font.size() && (font[at] == '\r' || font[at] == '\n'))
        ++at;
    std::string out = font.substr(0, at);
    const std::string last = "closefile";
    unsigned r = 55665;
    for (std::size_t i = at; i < font.size(); ++i) {
        const auto c = static_cast<unsigned char>(font[i]);
        out += static_cast<char>(c ^ (r >> 8));
        // The next key depends on the cipher byte, not the decrypted one. With r = 55665, r >> 8
        // is 217, so a cipher byte of 217 decrypts to 0 and the next r is 54849. The largest
        // product, (255 + 65535) * 52845, plus 22719 stays below 2^32, so a 32-bit unsigned does
        // not wrap before the mask.
        r = ((c + r) * 52845u + 22719u) & 0xFFFFu;
        // The encrypted part ends with "closefile" and a line end; the
        // cleartext trailer follows.
        if (out.size() >= last.size() && out.compare(out.size() - last.size(), last.size(), last) == 0) {
            if (i + 1 < font.size())
                out += static_cast<char>(static_cast<unsigned char>(font[i + 1]) ^ (r >> 8));
            // Copying resumes after the line-end byte. If "closefile" ends the data, i + 2 is one
            // past the size and substr would throw, hence the min.
            return out + font.substr(std::min(font.size(), i + 2));
        }
    }
    return out;
}

// The objects of a PDF by number, streams inflated, with what differs
// between two exports of one document blanked: the export time, and the
// UniqueID that each embedded font takes from a counter of the office
// process; objects that are a bare number (stream lengths) count as equal.
std::map<std::string, std::string> pdf_objects(const std::string& pdf)
{
    std::map<std::string, std::string> out;
    std::size_t at = 0;
    while ((at = pdf.find(" obj", at)) != std::string::npos) {
        // The name is what stands between the line start and " obj": "12 0 obj" gives "12 0". The
        // space in the search text keeps "endobj" from matching.
        auto start = pdf.rfind('\n', at);
        start = start == std::string::npos ? 0 : start + 1;
        const std::string name = pdf.substr(start, at - start);
        const auto end = pdf.find("endobj", at);
        if (end == std::string::npos)
            break;
        std::string body = pdf.substr(at + 4, end - at - 4);
        if (const auto s = body.find("stream");
            s != std::string::npos && body.find("endstream", s) != std::string::npos) {
            auto data = s + 6;
            if (body[data] == '\r')
                ++data;
            if (body[data] == '\n')
                ++data;
            // Taking the last "endstream" keeps the word from cutting the data short if it occurs
            // among the stream's bytes.
            const auto stop = body.rfind("endstream");
            std::string stream = body.substr(data, stop - data);
            // The filter must be named in the dictionary, ahead of the stream. When it is missing,
            // find gives npos, which is larger than s.
            if (body.find("/FlateDecode") < s)
                stream = inflate_stream(stream);
            stream = decrypt_type1(stream);
            body = body.substr(0, s) + stream;
        }
        if (body.find_first_not_of(" \r\n0123456789") == std::string::npos)
            body = "(a number)";
        // Blanking has to follow inflating and decrypting, since a font's UniqueID cannot be found
        // by its key before then.
        blank(body, "/UniqueID ", ' ');
        blank(body, "/CreationDate(", ')');
        blank(body, "/ModDate(", ')');
        out[name] = body;
        at = end + 6;
    }
    return out;
}

} // namespace

std::string pdf_difference(const Path& a, const Path& b)
{
    const auto x = pdf_objects(file_bytes(a)), y = pdf_objects(file_bytes(b));
    // Two files without objects would otherwise compare as equal.
    if (x.empty() || y.empty())
        return "no PDF objects in " + (x.empty() ? a : b).filename().string();
    if (x.size() != y.size())
        return a.filename().string() + " and " + b.filename().string() + " have " + std::to_string(x.size()) + " and " +
               std::to_string(y.size()) + " objects";
    // The counts are equal here, so finding each object of x in y also proves that y has no extra
    // ones.
    for (const auto& [name, body] : x)
        if (auto it = y.find(name); it == y.end() || it->second != body)
            return a.filename().string() + " and " + b.filename().string() + " differ in object " + name;
    return {};
}

// Compares the unpacked bytes, so compression and entry times in the zip do not count. Parts under
// docProps/, which hold the document's properties, are left out.
std::string docx_difference(const Path& a, const Path& b)
{
    const Docx x(a), y(b);
    auto names = [](const Docx& d) {
        std::vector<std::string> out;
        for (auto& n : d.part_names())
            if (n.rfind("docProps/", 0) != 0)
                out.push_back(n);
        return out;
    };
    const auto nx = names(x), ny = names(y);
    // Equal name lists are also what lets raw() below be called on y without throwing.
    if (nx != ny)
        return a.filename().string() + " and " + b.filename().string() + " have different parts";
    for (const auto& n : nx)
        if (x.raw(n) != y.raw(n))
            return a.filename().string() + " and " + b.filename().string() + " differ in " + n;
    return {};
}

void write_zip(const Path& file, const std::vector<std::pair<std::string, std::string>>& parts)
{
    int error = 0;
    // ZIP_TRUNCATE empties an archive already at this path instead of adding to it.
    zip_t* zip = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip)
        throw std::runtime_error("cannot write " + file.string() + " (libzip error " + std::to_string(error) + ")");
    for (const auto& [name, bytes] : parts) {
        // libzip copies nothing: the bytes must live until the archive is closed, as `parts` does.
        zip_source_t* source = zip_source_buffer(zip, bytes.data(), bytes.size(), 0);
        if (!source || zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
            // The archive takes over the source only when zip_file_add succeeds, so after a
            // failure it must be freed here. zip_discard then drops the archive without writing
            // it.
            zip_source_free(source);
            zip_discard(zip);
            throw std::runtime_error("cannot add " + name + " to " + file.string());
        }
    }
    // libzip reads the buffers and writes the file here, so write errors show up at this point. A
    // failed close leaves the archive open, and it must still be discarded.
    if (zip_close(zip) != 0) {
        zip_discard(zip);
        throw std::runtime_error("cannot write " + file.string());
    }
}

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-test-XXXXXX").string();
    // mkdtemp creates the folder and replaces the X's in place, which is why the pattern is a
    // modifiable string and becomes the path afterwards.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ec;
    // The error_code overload reports a failed removal without throwing, since an exception
    // leaving a destructor would end the program.
    std::filesystem::remove_all(path_, ec);
}

// An empty name keeps the file's own, and an existing copy of that name is overwritten. The copy
// is deleted together with the TempDir.
Path TempDir::copy(const Path& file, const std::string& name) const
{
    const Path target = path_ / (name.empty() ? file.filename().string() : name);
    std::filesystem::copy_file(file, target, std::filesystem::copy_options::overwrite_existing);
    return target;
}

} // namespace testsupport
