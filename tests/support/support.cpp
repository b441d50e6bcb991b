#include "support.h"

#include <zip.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {

Path data_dir()
{
    return Path(QUORVEL_TEST_DATA);
}

Docx::Docx(const Path& file)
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
        if (got >= 0)
            bytes.resize(static_cast<std::size_t>(got));
        parts_[st.name] = std::move(bytes);
    }
    zip_close(zip);
}

std::vector<std::string> Docx::part_names() const
{
    std::vector<std::string> names;
    for (const auto& [name, bytes] : parts_)
        names.push_back(name);
    return names;
}

bool Docx::has_part(const std::string& name) const
{
    return parts_.count(name) != 0;
}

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
    auto result = doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default | pugi::parse_ws_pcdata);
    if (!result)
        throw std::runtime_error(name + ": " + result.description());
    return doc;
}

pugi::xml_document Docx::settings() const
{
    if (!has_part("word/settings.xml"))
        return {};
    return xml("word/settings.xml");
}

pugi::xml_node find_first(const pugi::xml_node& node, const char* name)
{
    return node.find_node([name](const pugi::xml_node& n) { return std::string_view(n.name()) == name; });
}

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
    if (paragraphs.empty() && std::string_view(node.name()) == "w:p")
        paragraphs.push_back(node);
    for (const auto& p : paragraphs) {
        if (!first)
            out += "\n";
        first = false;
        for (const auto& t : find_all(p, "w:t"))
            out += t.text().get();
    }
    return out;
}

std::vector<pugi::xml_node> Docx::paragraphs(const pugi::xml_document& document) const
{
    auto body = find_first(document, "w:body");
    return find_all(body, "w:p");
}

std::vector<Docx::Story> Docx::stories(const char* reference) const
{
    std::map<std::string, std::string> targets;
    if (has_part("word/_rels/document.xml.rels")) {
        auto rels = xml("word/_rels/document.xml.rels");
        for (const auto& r : find_all(rels, "Relationship")) {
            std::string target = r.attribute("Target").value();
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
            if (has_part(s.part))
                s.text = text(xml(s.part).document_element());
            out.push_back(s);
        }
        ++section;
    }
    return out;
}

std::vector<Docx::Story> Docx::headers() const
{
    return stories("w:headerReference");
}

std::vector<Docx::Story> Docx::footers() const
{
    return stories("w:footerReference");
}

std::string xpath(const pugi::xml_node& node, const char* path)
{
    if (!node)
        return {};
    const pugi::xpath_node found = node.select_node(path);
    if (found.attribute())
        return found.attribute().value();
    return found.node().text().get();
}

bool xpath_exists(const pugi::xml_node& node, const char* path)
{
    return node && node.select_node(path);
}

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
    if (std::string(tool) == "pdftotext")
        argv.push_back("-");
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        execvp(tool, const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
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

std::string pdf_text(const Path& pdf)
{
    return poppler_output("pdftotext", {"-q", "-enc", "UTF-8"}, pdf);
}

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

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

Path TempDir::copy(const Path& file, const std::string& name) const
{
    const Path target = path_ / (name.empty() ? file.filename().string() : name);
    std::filesystem::copy_file(file, target, std::filesystem::copy_options::overwrite_existing);
    return target;
}

} // namespace testsupport
