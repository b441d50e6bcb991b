// When the engine replaces a serving office by a fresh one. An office keeps
// memory from every document it served (about 0.5 MB per PDF export of a
// small document, without end); a long folder run would otherwise grow it
// without bound. The check is made when a document is about to be loaded.
#pragma once

#include <cstddef>

namespace quno {

struct Renewal {
    // Resident memory of soffice.bin above which it is replaced.
    std::size_t memory_bound = std::size_t(400) << 20;
    // Documents loaded into one office after which it is replaced.
    int document_bound = 500;
};

} // namespace quno
