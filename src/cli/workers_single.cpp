// Builds whose engine runs one instance per program (Microsoft Word): no workers.
#include "cli/workers.h"

#include <cstdio>

namespace cli {

bool several_offices() { return false; }

void run_in_workers(const Settings&, const Batch&, const Before&,
                    const std::function<void(std::size_t, const Result&)>&)
{
    // parse() refuses --jobs above 1 in such a build.
}

int serve(const Settings&, const EngineFactory&)
{
    std::fputs("quorvel-cli: this build runs no workers\n", stderr);
    return 2;
}

} // namespace cli
