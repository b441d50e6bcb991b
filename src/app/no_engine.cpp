// Linked into the program only when the build has no document engine backend:
// start-up then reports that, as it would any engine that cannot start.
#include "docops/word/word.h"

namespace word {

std::unique_ptr<Application> create_application()
{
    throw Error({}, "this build of Quorvel has no document engine");
}

} // namespace word
