#include "app/log.h"

#include "docops/state_folder.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <iostream>
#include <system_error>

namespace fs = std::filesystem;

namespace app {

namespace {

std::string local_time()
{
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm parts{};
#ifdef _WIN32
    localtime_s(&parts, &now);
#else
    localtime_r(&now, &parts);
#endif
    char text[64];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", &parts);
    return std::string(text, n);
}

} // namespace

fs::path log_path()
{
    const fs::path state = docops::state_folder();
    return state.empty() ? state : state / "quorvel.log";
}

void log_line(const std::string& message)
{
    std::string line = message;
    std::replace_if(
        line.begin(), line.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    std::cerr << "quorvel: " << line << std::endl;

    const fs::path file = log_path();
    if (file.empty())
        return;
    std::error_code ec;
    const fs::path folder = file.parent_path();
    if (!fs::exists(folder, ec) && fs::create_directories(folder, ec))
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
    if (fs::file_size(file, ec) > log_rotate_bytes && !ec)
        fs::rename(file, fs::path(file).concat(".1"), ec);
    const bool is_new = !fs::exists(file, ec);
    std::ofstream out(file, std::ios::app | std::ios::binary);
    if (!out)
        return;
    if (is_new)
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
    out << '[' << local_time() << "] " << line << '\n';
}

} // namespace app
