// A POSIX file descriptor that is closed when it goes (the POSIX files of the
// run journal).
#pragma once

#include <unistd.h>

#include <utility>

namespace docops {

struct Fd {
    int fd = -1;
    explicit Fd(int fd = -1) : fd(fd) {}
    Fd(Fd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept
    {
        std::swap(fd, other.fd);
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // The descriptor, no longer closed by this.
    int release() { return std::exchange(fd, -1); }
};

} // namespace docops
