/*
 * Sends each message to standard error, then appends it, stamped with local time, to a file in the
 * state folder. The file is opened anew for each line; one over log_rotate_bytes is first renamed.
 * A file that cannot be opened costs the caller nothing but the line.
 */
#include "app/log.h"

#include "docops/local_time.h"
#include "docops/state_folder.h"

#ifndef _WIN32
#include "docops/word/private_folder.h"
#include "docops/word/word.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <fstream>
#include <iostream>
#include <optional>
#include <system_error>

namespace fs = std::filesystem;

namespace app {

namespace {

std::string local_time()
{
    return docops::local_time_text(std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()),
                                   "%Y-%m-%d %H:%M:%S %z");
}

#ifdef _WIN32
void append(const fs::path& file, const std::string& line)
{
    std::error_code ec;
    const fs::path folder = file.parent_path();
    if (!fs::exists(folder, ec) && fs::create_directories(folder, ec))
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
    // For a missing file, file_size gives the largest uintmax_t, which passes the comparison; !ec
    // then stops the rename.
    if (fs::file_size(file, ec) > log_rotate_bytes && !ec)
        fs::rename(file, fs::path(file).concat(".1"), ec);
    // Asked after the rotation, so the file begun after a rename gets its permissions too.
    const bool is_new = !fs::exists(file, ec);
    std::ofstream out(file, std::ios::app | std::ios::binary);
    if (!out)
        return;
    if (is_new)
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
    out << '[' << local_time() << "] " << line << '\n';
}
#else
// The log's folder is a private one: the log names the user's documents, and
// a log written through a link that another user planted would add to a file
// of their choosing.
void append(const fs::path& file, const std::string& line)
{
    // Kept across calls, so the refusal is told once per process.
    static bool refusal_told = false;
    std::optional<word::PrivateFolder> folder;
    try {
        folder.emplace(file.parent_path());
    } catch (const word::Error& e) {
        if (!refusal_told)
            std::cerr << "quorvel: the log is not written: " << e.what() << std::endl;
        refusal_told = true;
        return;
    }
    const std::string name = file.filename().string();
    struct stat st {};
    // A link is not followed, so it is never rotated; the rename replaces an older ".1".
    if (::fstatat(folder->fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        std::uintmax_t(st.st_size) > log_rotate_bytes)
        ::renameat(folder->fd(), name.c_str(), folder->fd(), (name + ".1").c_str());
    const int fd = folder->open(name, O_WRONLY | O_APPEND | O_CREAT);
    if (fd < 0)
        return;
    const std::string text = '[' + local_time() + "] " + line + '\n';
    // write may take only part of the text: if 60 of 100 bytes go, the next call starts at byte 60
    // with 40 left.
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += std::size_t(n);
    }
    ::close(fd);
}
#endif

} // namespace

fs::path log_path()
{
    const fs::path state = docops::state_folder();
    // An empty folder stays empty: joined to the name, it would give a relative path, in the
    // current directory.
    return state.empty() ? state : state / "quorvel.log";
}

void log_line(const std::string& message)
{
    // A message stays one log line: each CR or LF becomes a space, so a CR LF pair leaves two.
    std::string line = message;
    std::replace_if(
        line.begin(), line.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    std::cerr << "quorvel: " << line << std::endl;

    if (const fs::path file = log_path(); !file.empty())
        append(file, line);
}

} // namespace app
