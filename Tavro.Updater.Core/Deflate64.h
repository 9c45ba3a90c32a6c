// Streaming inflater for Deflate64 (zip method 9): Deflate with a 64 KiB window, length code 285
// meaning 3 + 16 extra bits, and distance codes 30 and 31.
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
// span when there is no more (it is not called again after that). A chunk must stay readable
// until the next call. Any chunk size works; a few KiB or more keeps the inflater on its fast path.
using Deflate64Input = std::function<std::span<const std::uint8_t>()>;

// Output: receives the decoded bytes in order, in chunks of at most deflate64MaxOutputChunk bytes.
// The span is only valid during the call. An exception thrown here (a full disk, output longer
// than expected) leaves inflate64 at once and reaches its caller unchanged.
using Deflate64Output = std::function<void(std::span<const std::uint8_t>)>;

inline constexpr std::size_t deflate64MaxOutputChunk = 512 * 1024;

// Inflates one Deflate64 stream up to the end of its final block and returns how many input bytes
// the stream took (counting its last, partly used byte); input pulled beyond that is left unused.
// Throws Deflate64Error naming the fault when the data is damaged or the input ends before the
// final block; output delivered up to then stays delivered. Memory is bounded (under 512 KiB),
// whatever the input.
std::uint64_t inflate64(const Deflate64Input& input, const Deflate64Output& output);

} // namespace Tavro::Updater::Core
