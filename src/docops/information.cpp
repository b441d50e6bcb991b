/*
 * Holds the message callback in a function-local static and falls back to standard error while it
 * is empty.
 */
#include "docops/information.h"

#include <iostream>
#include <utility>

namespace docops {

namespace {
Informer& current()
{
    static Informer informer;
    return informer;
}
} // namespace

Informer set_informer(Informer informer) { return std::exchange(current(), std::move(informer)); }

void information(const std::string& message)
{
    if (current())
        current()(message);
    else
        std::cerr << message << '\n';
}

} // namespace docops
