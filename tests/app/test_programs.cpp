// The program's start-up with engines made for the tests, built as programs
// of their own so that tests can run them as a user starts Quorvel:
//   quorvel_failing_engine  an engine that cannot be created
//   quorvel_test_engine     an in-memory engine that tells on standard error
//                           when it is made, set up and released
#include "app/startup.h"
#include "docops/word/recording.h"

#include <wx/app.h>

#include <cstdio>
#include <memory>

namespace {

#ifdef QUORVEL_FAILING_ENGINE

std::unique_ptr<word::Application> create() { throw word::Error({}, "test engine refused to start"); }

#else

class TellingEngine : public recording::Engine {
public:
    TellingEngine() { std::fprintf(stderr, "engine: created%s\n", wxTheApp ? " after the application" : ""); }
    ~TellingEngine() override
    {
        for (const auto& call : calls)
            std::fprintf(stderr, "engine: %s\n", call.c_str());
        std::fprintf(stderr, "engine: released%s\n", wxTheApp ? " before the application ended" : "");
    }
};

std::unique_ptr<word::Application> create() { return std::make_unique<TellingEngine>(); }

// Destroyed with the program's statics, after main has returned.
struct AtStaticDestruction {
    ~AtStaticDestruction() { std::fprintf(stderr, "static destruction\n"); }
} at_static_destruction;

#endif

} // namespace

int main(int argc, char** argv) { return app::start(argc, argv, create); }
