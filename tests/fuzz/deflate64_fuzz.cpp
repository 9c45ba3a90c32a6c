// Fuzz target for the Deflate64 inflater: any input decodes, or fails with Deflate64Error, exactly
// as the plain reference decoder decodes it, whatever the input chunking; the sanitizers watch
// every read and write on the way.
#include "Deflate64.h"
#include "deflate64/ReferenceInflate64.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

using Tavro::Updater::Core::Deflate64Error;
using Tavro::Updater::Core::deflate64MaxOutputChunk;
using Tavro::Updater::Core::inflate64;

namespace {

// Keeps each run short and small: a few bytes of Deflate64 can stand for gigabytes.
constexpr std::size_t outputLimit = 4u << 20;

struct OutputLimitReached {};

[[noreturn]] void disagree(const char* what)
{
    std::fprintf(stderr, "inflater and reference disagree: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The chunk sizes cycle from a start that the input's size picks, so the seeds stay whole
    // streams and still meet chunk boundaries everywhere.
    static constexpr std::size_t chunkSizes[] = {4096, 1, 64, 7, 1000, 2, 300};
    std::size_t next = size % std::size(chunkSizes);
    std::size_t position = 0;
    bool ended = false;
    std::vector<std::uint8_t> chunk;
    std::vector<std::uint8_t> output;
    std::string error;
    bool limitReached = false;
    std::uint64_t used = 0;
    try {
        used = inflate64(
            [&]() -> std::span<const std::uint8_t> {
                if (ended)
                    disagree("input asked for again after it ended");
                const std::size_t n = std::min(chunkSizes[next++ % std::size(chunkSizes)], size - position);
                // A fresh allocation each time, so a read of an old chunk is a use after free.
                chunk.assign(data + position, data + position + n);
                chunk.shrink_to_fit();
                position += n;
                ended = n == 0;
                return chunk;
            },
            [&](std::span<const std::uint8_t> out) {
                if (out.empty() || out.size() > deflate64MaxOutputChunk)
                    disagree("output chunk size");
                output.insert(output.end(), out.begin(), out.end());
                if (output.size() > outputLimit)
                    throw OutputLimitReached{};
            });
    } catch (const Deflate64Error& e) {
        error = e.what();
    } catch (const OutputLimitReached&) {
        limitReached = true;
    }

    const auto want = Tavro::Updater::Tests::referenceInflate64({data, size}, outputLimit);
    const std::size_t common = std::min(output.size(), want.output.size());
    if (!std::equal(output.begin(), output.begin() + static_cast<std::ptrdiff_t>(common), want.output.begin()))
        disagree("output bytes");
    if (limitReached || want.outputLimitReached)
        return 0; // each stopped at its own point: only the output they share can be compared
    if (error != want.error) {
        std::fprintf(stderr, "inflater: \"%s\"\nreference: \"%s\"\n", error.c_str(), want.error.c_str());
        disagree("fault");
    }
    if (error.empty() && (output.size() != want.output.size() || used != want.used))
        disagree("output size or input used");
    return 0;
}
