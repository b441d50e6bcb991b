/*
 * Decides whether a changed document may be written back over its file and words the reason when
 * it may not. write_protection asks three sources in turn and returns the first non-empty reason:
 * locks beside the file, the file system's permissions, and the read-only state the office
 * recorded for the open document. An empty string means "no objection" throughout, so the helpers
 * can be chained. A LibreOffice lock of this user on this host is weighed against the running
 * processes in /proc, to tell a live lock from one a crash left behind. Lock files are read up to
 * a fixed bound and never changed.
 */
#include "docops/word/uno/protection.h"

#include "docops/word/uno/document.h"
#include "docops/word/uno/output.h"

#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <vector>

namespace word::uno {

namespace {

// Reads until the bound instead of asking for the size first, because files in /proc report a size
// of zero. A file that cannot be opened gives an empty string, which the callers handle like an
// empty file.
std::string read_head(const fs::path& file, std::size_t bound)
{
    std::ifstream in(file, std::ios::binary);
    std::string text(bound, '\0');
    in.read(text.data(), std::streamsize(bound));
    text.resize(std::size_t(in.gcount()));
    return text;
}

// The fields of a LibreOffice lock file: "name,user,host,time,profile;",
// with ",", ";" and "\" escaped by a backslash.
std::vector<std::string> lock_fields(const std::string& text)
{
    // Starting with one field keeps back() valid, so an empty text gives one empty field. "Ann\,
    // B,ann;x" gives "Ann, B" and "ann"; what follows the first unescaped ";" is ignored. A lone
    // backslash at the very end is kept as a character.
    std::vector<std::string> fields(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\' && i + 1 < text.size())
            fields.back() += text[++i];
        else if (c == ',')
            fields.emplace_back();
        else if (c == ';')
            break;
        else
            fields.back() += c;
    }
    return fields;
}

// Decodes "%20" to a space; a "%" without two hex digits after it stays as it is. The digits are
// checked before std::stoi, which would throw on anything else.
std::string percent_decoded(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Compares the paths as text, without following links. "/a/b" in "/a" gives "b" and is inside,
// "/ab" in "/a" gives "../ab" and is not; the folder itself gives "." and counts as inside.
bool inside(const fs::path& path, const fs::path& folder)
{
    const auto rel = path.lexically_normal().lexically_relative(folder.lexically_normal());
    return !rel.empty() && *rel.begin() != "..";
}

std::string host_name()
{
    // The last byte stays zero, since gethostname need not terminate a name it had to cut.
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

// The name is compared with the user field of a lock file; a user without a passwd entry is shown
// by number.
std::string user_name()
{
    if (const passwd* pw = ::getpwuid(::getuid()))
        return pw->pw_name;
    return std::to_string(::getuid());
}

// The profile folder a profile URL names ("file:///home/a/.config/libreoffice/4").
fs::path profile_folder(const std::string& url)
{
    // An empty path means the profile is unknown, and libreoffice_lock then lets the lock count.
    if (url.rfind("file://", 0) != 0)
        return {};
    std::string path = percent_decoded(url.substr(7));
    // Trailing slashes go because profiles are compared as whole paths, and "/p/4/" would differ
    // from "/p/4".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return fs::path(path).lexically_normal();
}

// The profile of a running soffice.bin: the one its command line names, else
// the default one of its environment ($XDG_CONFIG_HOME or $HOME/.config, then
// libreoffice/4, HOME being the user's home where it is not set).
fs::path profile_of(const fs::path& process)
{
    // Arguments in cmdline end with a zero byte, as do the variables in environ, so both are split
    // at it.
    std::istringstream args(read_head(process / "cmdline", 1 << 16));
    for (std::string arg; std::getline(args, arg, '\0');)
        if (arg.rfind("-env:UserInstallation=", 0) == 0)
            return profile_folder(arg.substr(22));
    std::string home, config;
    std::istringstream environment(read_head(process / "environ", 1 << 20));
    for (std::string var; std::getline(environment, var, '\0');) {
        if (var.rfind("HOME=", 0) == 0)
            home = var.substr(5);
        else if (var.rfind("XDG_CONFIG_HOME=", 0) == 0)
            config = var.substr(16);
    }
    if (home.empty())
        if (const passwd* pw = ::getpwuid(::getuid()))
            home = pw->pw_dir;
    // A relative XDG_CONFIG_HOME is ignored, as the XDG rules ask. With HOME=/home/a and nothing
    // else set, the result is /home/a/.config/libreoffice/4.
    if (config.empty() || config.front() != '/')
        config = home + "/.config";
    return (fs::path(config) / "libreoffice" / "4").lexically_normal();
}

// Whether a LibreOffice of this user runs on the profile folder `profile`.
bool office_runs_on(const fs::path& profile)
{
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return true; // cannot tell: the lock counts
    bool found = false;
    while (const dirent* e = ::readdir(proc)) {
        const std::string pid = e->d_name;
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const fs::path dir = fs::path("/proc") / pid;
        struct stat st {};
        // The kernel ends comm with a newline, hence the one in the comparison. A process that
        // ended since the listing fails the stat or reads as empty and is passed over. Other
        // users' processes are skipped before profile_of needs their environment, which this user
        // may not read.
        if (::stat(dir.c_str(), &st) != 0 || st.st_uid != ::getuid() || read_head(dir / "comm", 64) != "soffice.bin\n")
            continue;
        if (profile_of(dir) == profile) {
            found = true;
            break;
        }
    }
    ::closedir(proc);
    return found;
}

std::string libreoffice_lock(const fs::path& file, const fs::path& own_profiles)
{
    const fs::path lock = file.parent_path() / (".~lock." + file.filename().string() + "#");
    std::error_code ec;
    // The name itself is looked at, not what a link there points to, so a dangling link also
    // counts as a lock.
    if (!fs::exists(fs::symlink_status(lock, ec)))
        return {};
    const auto fields = lock_fields(read_head(lock, 4096));
    const std::string shown = " (LibreOffice lock file " + lock.filename().string() + ")";
    // With fewer than five fields there is no user, host and profile to compare, so the lock
    // cannot be shown to be stale and counts.
    if (fields.size() < 5)
        return "locked by an unknown user" + shown;
    const std::string& name = !fields[0].empty() ? fields[0] : fields[1];
    const std::string reason = "locked by " + (name.empty() ? std::string("an unknown user") : name) +
                               " (LibreOffice on " + fields[2] + " since " + fields[3] + ", lock file " +
                               lock.filename().string() + ")";
    // Processes of another host or another user cannot be judged from here, so such a lock counts
    // without a look at /proc.
    if (fields[1] != user_name() || fields[2] != host_name())
        return reason;
    const fs::path profile = profile_folder(fields[4]);
    if (profile.empty())
        return reason;
    if (inside(profile, own_profiles))
        return {}; // left by one of the engine's own offices (an older version's)
    return office_runs_on(profile) ? reason : std::string();
}

// The user named in Word's owner file: a length byte and the name in the
// ANSI code page, then at offset 54 a length and the name in UTF-16.
std::string owner_name(const std::string& bytes)
{
    if (bytes.size() >= 56) {
        // The length is little-endian and counts UTF-16 units, not bytes: bytes 3 and 0 mean three
        // units, for which the file must hold at least 56 + 6 = 62 bytes. A length that reaches
        // past what was read is not used, and the short name at the start is tried instead.
        const std::size_t n = static_cast<unsigned char>(bytes[54]) | static_cast<unsigned char>(bytes[55]) << 8;
        if (n > 0 && 56 + 2 * n <= bytes.size()) {
            std::u16string name;
            for (std::size_t i = 0; i < n; ++i)
                name += static_cast<char16_t>(static_cast<unsigned char>(bytes[56 + 2 * i]) |
                                              static_cast<unsigned char>(bytes[57 + 2 * i]) << 8);
            return utf8(
                OUString(reinterpret_cast<const sal_Unicode*>(name.data()), static_cast<sal_Int32>(name.size())));
        }
    }
    if (!bytes.empty()) {
        const std::size_t n = static_cast<unsigned char>(bytes[0]);
        if (n > 0 && 1 + n <= bytes.size()) {
            const std::string name = bytes.substr(1, n);
            // The code page of the short name is not known here, so it is used only when it is all
            // printable ASCII. Otherwise the result is empty and word_lock says "another user".
            bool ascii = true;
            for (const unsigned char c : name)
                ascii = ascii && c >= 0x20 && c < 0x7f;
            if (ascii)
                return name;
        }
    }
    return {};
}

std::string word_lock(const fs::path& file)
{
    const fs::path owner = file.parent_path() / word_owner_file_name(file.filename().string());
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(owner, ec)))
        return {};
    // The content serves only for the message: an empty or unreadable owner file still locks the
    // document.
    const std::string name = owner_name(read_head(owner, 512));
    return "locked by " + (name.empty() ? std::string("another user") : name) + " (Word's owner file " +
           owner.filename().string() + ")";
}

// Characters of UTF-8 text (any byte that does not continue one starts one).
std::size_t characters(const std::string& text)
{
    std::size_t n = 0;
    for (const unsigned char c : text)
        n += (c & 0xC0) != 0x80;
    return n;
}

// Drops the first `count` characters of UTF-8 text.
std::string drop_characters(const std::string& text, std::size_t count)
{
    // Continuation bytes go with the byte they follow, so a character is never split; a count
    // beyond the text leaves an empty string.
    std::size_t i = 0;
    for (std::size_t dropped = 0; i < text.size() && dropped < count; ++dropped) {
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            ++i;
    }
    return text.substr(i);
}

// Word's "restrict editing" to reading, as the office keeps it from a .docx.
bool restricted_to_reading(DocImpl& doc)
{
    Reference<css::beans::XPropertySet> model(doc.component, UNO_QUERY);
    Sequence<css::beans::PropertyValue> bag;
    try {
        if (model.is())
            model->getPropertyValue("InteropGrabBag") >>= bag;
    } catch (const css::uno::Exception&) {
        // A model without this property is taken as not restricted, so the caller goes on to its
        // other reasons.
        return false;
    }
    for (const auto& item : bag) {
        if (item.Name != "DocumentProtection")
            continue;
        Sequence<css::beans::PropertyValue> protection;
        item.Value >>= protection;
        OUString edit, enforcement;
        for (const auto& p : protection) {
            if (p.Name == "edit")
                p.Value >>= edit;
            else if (p.Name == "enforcement")
                p.Value >>= enforcement;
        }
        // Both are needed: a restriction that is present but not enforced does not count, nor does
        // one of another kind. The three values are the ways OOXML spells "true".
        return edit == "readOnly" && (enforcement == "1" || enforcement == "true" || enforcement == "on");
    }
    return false;
}

// The write protection the office saw when it opened the document read-only.
std::string office_read_only(DocImpl& doc)
{
    Reference<css::frame::XStorable> storable(doc.component, UNO_QUERY_THROW);
    if (!storable->isReadonly())
        return {};
    Reference<css::lang::XMultiServiceFactory> factory(doc.component, UNO_QUERY);
    Reference<css::beans::XPropertySet> settings;
    if (factory.is())
        settings.set(factory->createInstance("com.sun.star.text.DocumentSettings"), UNO_QUERY);
    // The checks run from the most specific cause to the least. Without a settings object, or when
    // none of them matches, the general reason below is given, so a read-only document is always
    // refused.
    if (settings.is()) {
        Sequence<css::beans::PropertyValue> modify;
        settings->getPropertyValue("ModifyPasswordInfo") >>= modify;
        if (modify.hasElements())
            return "write-protected: a password is needed to modify it (the document was not written)";
        if (restricted_to_reading(doc))
            return "write-protected: editing it is restricted to reading (the document was not written)";
        bool recommended = false;
        settings->getPropertyValue("LoadReadonly") >>= recommended;
        if (recommended)
            return "write-protected: it is marked to be opened read-only (the document was not written)";
    }
    return "read-only: the office opened it read-only (the document was not written)";
}

} // namespace

std::string word_owner_file_name(const std::string& name)
{
    // The length is measured without the extension, but characters are dropped from the whole
    // name: "report.docx" gives "~$report.docx", "reports.docx" gives "~$eports.docx" and
    // "document.docx" gives "~$cument.docx".
    const auto dot = name.rfind('.');
    const std::size_t base = characters(dot == std::string::npos ? name : name.substr(0, dot));
    return "~$" + (base >= 8 ? drop_characters(name, 2) : base == 7 ? drop_characters(name, 1) : name);
}

std::string foreign_lock(const fs::path& file, const fs::path& own_profiles)
{
    // A stale LibreOffice lock gives an empty reason here, so Word's owner file is still looked
    // for.
    if (std::string why = libreoffice_lock(file, own_profiles); !why.empty())
        return why;
    return word_lock(file);
}

std::string write_protection(DocImpl& doc, const fs::path& file)
{
    // The parent of the current profile is passed, so a lock that names a sibling profile in that
    // folder also counts as the engine's own.
    if (std::string why = foreign_lock(file, doc.core->office->profile().parent_path()); !why.empty())
        return why;
    if (std::string why = write_refusal(file, "the document was not written"); !why.empty())
        return why;
    return office_read_only(doc);
}

} // namespace word::uno
