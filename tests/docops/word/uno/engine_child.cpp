// A second program with an engine of its own, for the engine tests:
//   uno_engine_child hold          prints "office <pid>" and waits to be killed
//   uno_engine_child pdf FILE OUT [N]  prints "office <pid>", opens FILE, exports it
//                                      to OUT and closes it (N times), exits
#include "docops/word/uno/engine.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    try {
        quno::EngineInfo info;
        auto app = quno::start_application(&info);
        std::printf("office %d\n", static_cast<int>(info.pid));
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
                doc->SaveAs(argv[3], 17);
                doc->Close();
            }
            std::printf("done\n");
            return 0;
        }
        return 2;
    } catch (const std::exception& e) {
        std::printf("error %s\n", e.what());
        return 1;
    }
}
