/*
 * Writes the lines known at build time first, then starts an engine for the last.
 */
#include "app/about.h"

namespace app {

int print_version(std::ostream& out, const std::string& program,
                  const std::function<std::unique_ptr<word::Application>()>& make_engine)
{
    out << program << ' ' << program_version << "\nengine: " << engine_name << '\n' << std::flush;
    try {
        // The engine is a temporary, destroyed at the end of this statement, before the office
        // line is written.
        const std::string version = make_engine()->Version();
        out << "office: " << (version.empty() ? std::string("(it does not tell its version)") : version) << '\n';
        return 0;
    } catch (const word::Error& e) {
        out << "office: cannot be started: " << e.reason() << '\n';
        return 1;
    }
}

} // namespace app
