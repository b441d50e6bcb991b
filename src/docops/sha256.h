// SHA-256 of a stream of bytes, written out as 64 lower-case hexadecimal
// digits (as sha256sum prints it). The run journal tells by it whether a file
// is still exactly what a run left.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace docops {

class Sha256 {
public:
    Sha256();
    void add(const void* data, std::size_t size);
    void add(std::string_view bytes) { add(bytes.data(), bytes.size()); }
    // The digest in hexadecimal; the object is spent afterwards.
    std::string hex();

private:
    void block(const unsigned char* p);

    std::array<std::uint32_t, 8> state_;
    std::array<unsigned char, 64> buffer_{};
    std::size_t buffered_ = 0;
    std::uint64_t length_ = 0;
};

} // namespace docops
