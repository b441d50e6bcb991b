// quorvel-cli: the jobs of the window from the command line (see program.h).
#include "cli/program.h"
#include "docops/word/word.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

// The arguments as Windows keeps them (UTF-16, whatever the console's or the
// system's code page), each turned into UTF-8 for the command line's reader
// and back into UTF-16 for the file system (docops::path_from_utf8), without
// loss. An argument that is no valid UTF-16 (a lone surrogate) would come back
// another name: it is refused.
int main()
{
    SetConsoleOutputCP(CP_UTF8);
    int argc = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!wide) {
        std::fputs("quorvel-cli: the command line cannot be read\n", stderr);
        return 2;
    }
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) {
        const int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide[i], -1, nullptr, 0, nullptr, nullptr);
        if (n == 0) {
            std::fprintf(stderr, "quorvel-cli: argument %d is no valid Unicode text (a name Windows cannot show)\n", i);
            LocalFree(wide);
            return 2;
        }
        std::string text(static_cast<size_t>(n - 1), '\0');
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide[i], -1, text.data(), n, nullptr, nullptr);
        args.push_back(text);
    }
    LocalFree(wide);
    std::vector<const char*> argv;
    for (auto& a : args)
        argv.push_back(a.c_str());
    return cli::main_program(argc, argv.data(), word::create_application);
}
#else
int main(int argc, char** argv) { return cli::main_program(argc, argv, word::create_application); }
#endif
