/*
 * Gives the benchmark programs their common steps: picking documents, timing, running a silent
 * child process and holding a private folder. convert_to_pdf builds a soffice command line, hands
 * it to run_quiet and times that call alone; emptying the folder comes before the clock starts and
 * counting the PDFs after it stops. Scratch changes HOME and XDG_CACHE_HOME for the whole process,
 * and run_quiet passes the environment on, so children started after a Scratch is made get the
 * redirected folders too.
 */
#include "bench_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace bench {

std::vector<fs::path> mixed_documents(const fs::path& data, const fs::path& corpus)
{
    std::vector<fs::path> out;
    for (const char* name : {"basic.docx", "continuous.docx", "single.docx", "target.docx", "template.docx",
                             "template-table-footer.docx", "basic.doc"})
        out.push_back(data / name);
    std::vector<fs::path> more;
    std::error_code ec;
    // With an error_code, a folder that cannot be opened yields an empty range, so a missing
    // corpus adds nothing.
    for (const fs::path& folder : {data / "content", corpus})
        for (const auto& e : fs::directory_iterator(folder, ec))
            if (e.path().extension() == ".docx")
                more.push_back(e.path());
    // Directory order is unspecified; sorting makes runs comparable, and the fixed names stay in
    // front.
    std::sort(more.begin(), more.end());
    out.insert(out.end(), more.begin(), more.end());
    return out;
}

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    // For 1, 2, 3, 10 the middle pair gives (2 + 3) / 2 = 2.5.
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

int run_quiet(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    // The pointers borrow the strings of args, which outlive the spawn; the list must end in a
    // null pointer.
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so the first argument must be a path, and args must not be
    // empty.
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double convert_to_pdf(const fs::path& profile, const std::vector<fs::path>& files, const fs::path& out)
{
    fs::remove_all(out);
    fs::create_directories(out);
    std::vector<std::string> args{QUORVEL_LO_PROGRAM "/soffice",
                                  "-env:UserInstallation=file://" + profile.string(),
                                  "--headless",
                                  "--norestore",
                                  "--convert-to",
                                  "pdf",
                                  "--outdir",
                                  out.string()};
    for (const auto& f : files)
        args.push_back(f.string());
    const auto t = Clock::now();
    run_quiet(args);
    const double seconds = since(t);
    int made = 0;
    for (const auto& e : fs::directory_iterator(out))
        made += e.path().extension() == ".pdf";
    // A shortfall is only reported; the time is still returned.
    if (made != static_cast<int>(files.size()))
        std::printf("  (convert-to wrote %d of %zu PDFs)\n", made, files.size());
    return seconds;
}

std::string load_average()
{
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

Scratch::Scratch()
{
    // mkdtemp writes the chosen name into this array, so it cannot be a string literal.
    char pattern[] = "/tmp/quorvel-bench-XXXXXX";
    if (!mkdtemp(pattern))
        throw std::runtime_error("no temporary folder");
    root_ = pattern;
    setenv("HOME", root_.c_str(), 1);
    setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
}

Scratch::~Scratch()
{
    std::error_code ec;
    fs::remove_all(root_, ec);
}

} // namespace bench
