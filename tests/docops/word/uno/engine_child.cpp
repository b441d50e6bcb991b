// A second program with an engine of its own, for the engine tests:
//   uno_engine_child hold          prints "office <pid>" and waits to be killed
//   uno_engine_child pdf FILE OUT [N]  prints "office <pid>", opens FILE, exports it
//                                      to OUT and closes it (N times), exits
//   uno_engine_child jobs [OPTION...] JOB...
//       runs the jobs (format:PATH, the format job; format-pdf:PATH, the
//       format job with the document's PDF; pdf:PATH, the PDF job) one after
//       another; prints "office <pid>" and "profile <folder>", then for each
//       job "start <n>" and "ok" or "error <reason>". Options, applied before
//       the office starts:
//         --home DIR     HOME and XDG_CACHE_HOME (the engine's profiles) in DIR
//         --env NAME=VALUE, --unset NAME
//                        sets or removes a variable of the environment
//         --bounds MB MS one call's bounds of the office's memory and time
//         --user         as root, drops to the user and group nobody (65534)
//         --tmpfs MOUNT KB FROM TO
//                        in a mount namespace of its own, a tmpfs of KB
//                        kilobytes on MOUNT, filled with a copy of FROM and
//                        then up to its last 8 KB; after the jobs its content
//                        (less the filler) is copied to TO. Exits 3 with
//                        "no tmpfs: <reason>" when that cannot be set up.
#include "app/state.h"
#include "docops/jobs.h"
#include "docops/word/uno/application.h"

#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char* filler = ".tmpfs-filler";

[[noreturn]] void no_tmpfs(const std::string& why)
{
    std::printf("no tmpfs: %s\n", why.c_str());
    std::exit(3);
}

void mount_tmpfs(const fs::path& mount_point, const std::string& kb, const fs::path& from)
{
    if (unshare(CLONE_NEWNS) != 0)
        no_tmpfs(std::string("unshare: ") + std::strerror(errno));
    // Mounts made here stay in this namespace.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        no_tmpfs(std::string("private mounts: ") + std::strerror(errno));
    if (mount("tmpfs", mount_point.c_str(), "tmpfs", 0, ("size=" + kb + "k").c_str()) != 0)
        no_tmpfs(std::string("mount: ") + std::strerror(errno));
    std::error_code ec;
    fs::copy(from, mount_point, fs::copy_options::recursive, ec);
    if (ec)
        no_tmpfs("copying in: " + ec.message());
    std::ofstream fill(mount_point / filler, std::ios::binary);
    const std::string block(4096, 'x');
    while (fill.write(block.data(), std::streamsize(block.size())))
        fill.flush();
    fill.close();
    // Then 8 KB are given back: a write fails part-way, not at its first byte.
    std::error_code size_ec;
    const auto size = fs::file_size(mount_point / filler, size_ec);
    if (size_ec || size < 8192)
        no_tmpfs("the tmpfs is too small");
    fs::resize_file(mount_point / filler, size - 8192, size_ec);
}

void copy_out(const fs::path& mount_point, const fs::path& to)
{
    std::error_code ec;
    fs::remove(mount_point / filler, ec);
    fs::copy(mount_point, to, fs::copy_options::recursive, ec);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    std::vector<std::string> jobs;
    fs::path mount_point, copy_to;
    std::optional<word::uno::Renewal> bounds;
    if (std::strcmp(argv[1], "jobs") == 0) {
        for (int i = 2; i < argc; ++i) {
            const std::string a = argv[i];
            if (a == "--home" && i + 1 < argc) {
                setenv("HOME", argv[++i], 1);
                setenv("XDG_CACHE_HOME", (fs::path(argv[i]) / ".cache").c_str(), 1);
            } else if (a == "--env" && i + 1 < argc) {
                const std::string setting = argv[++i];
                const auto equals = setting.find('=');
                setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
            } else if (a == "--unset" && i + 1 < argc) {
                unsetenv(argv[++i]);
            } else if (a == "--bounds" && i + 2 < argc) {
                bounds.emplace();
                bounds->call_memory_bound = std::size_t(std::atoll(argv[i + 1])) << 20;
                bounds->call_bound = std::chrono::milliseconds(std::atoll(argv[i + 2]));
                i += 2;
            } else if (a == "--user") {
                if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
                    return 4;
            } else if (a == "--tmpfs" && i + 4 < argc) {
                mount_point = argv[i + 1];
                copy_to = argv[i + 4];
                mount_tmpfs(mount_point, argv[i + 2], argv[i + 3]);
                i += 4;
            } else {
                jobs.push_back(a);
            }
        }
    }
    try {
        word::uno::EngineInfo info;
        auto app = word::uno::start_application(&info);
        if (bounds)
            word::uno::set_renewal(*app, *bounds);
        std::printf("office %d\n", static_cast<int>(info.pid));
        if (std::strcmp(argv[1], "jobs") == 0)
            std::printf("profile %s\n", info.profile.c_str());
        std::fflush(stdout);
        if (std::strcmp(argv[1], "hold") == 0) {
            for (int i = 0; i < 600; ++i)
                sleep(1);
            return 0;
        }
        if (std::strcmp(argv[1], "pdf") == 0 && (argc == 4 || argc == 5)) {
            const int times = argc == 5 ? std::atoi(argv[4]) : 1;
            for (int i = 0; i < times; ++i) {
                auto doc = app->Documents().Open(argv[2]);
                doc->SaveAs(argv[3], word::wdFormatPDF);
                doc->Close();
            }
            std::printf("done\n");
            return 0;
        }
        if (std::strcmp(argv[1], "jobs") == 0) {
            app::set_defaults();
            app::w = std::move(app);
            int n = 0;
            for (const auto& job : jobs) {
                std::printf("start %d\n", n++);
                std::fflush(stdout);
                try {
                    const fs::path file = job.substr(job.find(':') + 1);
                    app::w2pdf = job.rfind("format-pdf:", 0) == 0;
                    if (job.rfind("format:", 0) == 0 || app::w2pdf)
                        docops::formate_doc(file);
                    else if (job.rfind("pdf:", 0) == 0)
                        docops::doc2pdf(file);
                    else
                        throw word::Error(file, "no such job: " + job);
                    std::printf("ok\n");
                } catch (const word::Error& e) {
                    std::string reason = e.reason();
                    for (char& c : reason)
                        if (c == '\n')
                            c = ' ';
                    std::printf("error %s\n", reason.c_str());
                }
                std::fflush(stdout);
            }
            app::w.reset();
            if (!mount_point.empty())
                copy_out(mount_point, copy_to);
            return 0;
        }
        return 2;
    } catch (const std::exception& e) {
        std::printf("error %s\n", e.what());
        return 1;
    }
}
