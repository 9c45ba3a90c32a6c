// Streaming inflater for Deflate64 (zip method 9): 64 KiB window, length code 285 = 3 + 16 extra
// bits, distance codes 30 and 31.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>

namespace Tavro::Updater::Core {

class Deflate64Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Input: called whenever more compressed bytes are needed; returns the next chunk, or an empty
// span when there is no more. Output: receives the decoded bytes in order.
using Deflate64Input = std::function<std::span<const std::uint8_t>()>;
using Deflate64Output = std::function<void(std::span<const std::uint8_t>)>;

// Inflates one Deflate64 stream up to its final block. Throws Deflate64Error naming the fault
// (damaged data, or input that ends before the final block). Memory is bounded by the window.
void inflate64(const Deflate64Input& input, const Deflate64Output& output);

} // namespace Tavro::Updater::Core
