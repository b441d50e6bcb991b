// quorvel-cli: the jobs of the window from the command line (see program.h).
#include "cli/program.h"
#include "docops/word/word.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

// The arguments as UTF-8, whatever the console's code page.
int main()
{
    SetConsoleOutputCP(CP_UTF8);
    int argc = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) {
        const int n = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string text(n > 0 ? n - 1 : 0, '\0');
        if (n > 1)
            WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, text.data(), n, nullptr, nullptr);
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
