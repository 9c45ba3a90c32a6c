// A slow, plain Deflate64 decoder that reads one bit at a time and decodes Huffman codes by
// counting, as RFC 1951 describes them. The tests and the fuzz target hold the table-driven
// inflater against it, and it counts the codes a stream uses so a test can show that a stream
// really has long lengths and far distances. It reports faults with the inflater's texts and in
// the same order, so any disagreement on any input is a bug in one of the two.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Tavro::Updater::Tests {

// Filled in by Decoder as it goes, so after a fault the output and the block and code counts show
// what was decoded before it.
struct ReferenceResult {
    std::vector<std::uint8_t> output; // everything decoded, up to the fault when there is one
    std::string error;                // empty on success
    std::uint64_t used = 0;           // input bytes the stream took, on success
    bool outputLimitReached = false;  // stopped early at the caller's limit, not at a fault
    // What the stream contains.
    int storedBlocks = 0, fixedBlocks = 0, dynamicBlocks = 0;
    // Counts matches that use length symbol 285 and distance codes 30 and 31. In Deflate64, 285
    // carries 16 extra bits, and distance codes 30 and 31 reach beyond 32768 bytes, so nonzero
    // counts show that a stream uses features plain Deflate lacks.
    int lengthCode285 = 0, distanceCode30 = 0, distanceCode31 = 0;
    // Largest match length and distance seen, taken over every match that passed its checks.
    std::size_t longestMatch = 0, farthestDistance = 0;
};

namespace reference {

struct Fault {
    const char* text;
};

// Detected by pointer identity in referenceInflate64, so room must throw this very pointer rather
// than an equal string.
inline constexpr const char* outputLimitText = "output limit reached";

class Decoder {
public:
    Decoder(std::span<const std::uint8_t> in, std::size_t outputLimit) : in_(in), outputLimit_(outputLimit) {}

    ReferenceResult result;

    // Each block starts with its final flag and then a 2-bit type. Blocks are read until the
    // flagged one, and bytes after it are never read. used rounds the bit position up, so ending
    // at bit 13 gives 2 bytes.
    void run()
    {
        bool last;
        do {
            last = bits(1);
            switch (bits(2)) {
            case 0: stored(); break;
            case 1: fixed(); break;
            case 2: dynamic(); break;
            default: throw Fault{"invalid block type"};
            }
        } while (!last);
        result.used = (bit_ + 7) / 8;
    }

private:
    // count[n] is how many symbols have code length n. symbols lists the used symbols in canonical
    // order: shorter lengths first, then ascending symbol. maxLength is the longest used length,
    // which bounds decode.
    struct Code {
        int count[16] = {};
        std::vector<int> symbols;
        int maxLength = 0;
    };

    // Least significant bit first, so the first bit read lands in bit 0 of the result; a first
    // byte of 0x06 read with bits(3) gives 6. Throws once the position passes the last byte.
    std::uint32_t bits(int n)
    {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i, ++bit_) {
            if (bit_ / 8 >= in_.size())
                throw Fault{"input ends before the final block"};
            v |= std::uint32_t((in_[bit_ / 8] >> (bit_ % 8)) & 1) << i;
        }
        return v;
    }

    // Kraft's sum: negative left when over-subscribed, positive when incomplete.
    static int construct(Code& code, const std::vector<int>& lengths)
    {
        // Length 0 marks an unused symbol and is counted but skipped below. Lengths must be 0 to
        // 15. The counts add to what code already holds, so it must be fresh.
        for (int length : lengths)
            ++code.count[length];
        int left = 1;
        for (int length = 1; length < 16; ++length) {
            // The code space doubles at each length and the codes of that length use it up.
            // Lengths {1,1} leave 0 (complete), {1} leaves a positive remainder, and {1,1,1} gives
            // -1.
            left = 2 * left - code.count[length];
            if (left < 0)
                return left;
            if (code.count[length])
                code.maxLength = length;
        }
        // Not reached for an over-subscribed code, which keeps an empty symbol list.
        for (int length = 1; length < 16; ++length)
            for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol)
                if (lengths[symbol] == length)
                    code.symbols.push_back(static_cast<int>(symbol));
        return left;
    }

    static bool singleCodeOrNone(const Code& code, std::size_t symbols)
    {
        // True when no length is above 1 and at most one symbol has length 1, meaning the code has
        // zero codes or a single one-bit code. Deflate lets such codes be incomplete.
        return code.count[0] + code.count[1] == static_cast<int>(symbols) && code.count[1] <= 1;
    }

    // The symbol, or -1 when no code matches within the code's longest length.
    int decode(const Code& code)
    {
        // Code bits arrive most significant first. first is the lowest code of the current length,
        // and index is how many symbols have shorter codes. With a single one-bit symbol, reading
        // a 1 gives value 1, count 1, and no match, so decode returns -1.
        int value = 0, first = 0, index = 0;
        for (int length = 1; length <= code.maxLength; ++length) {
            value |= static_cast<int>(bits(1));
            const int count = code.count[length];
            if (value - first < count)
                return code.symbols[index + value - first];
            index += count;
            first = (first + count) << 1;
            value <<= 1;
        }
        return -1;
    }

    void stored()
    {
        // Skips to the next byte boundary: at bit 3 it drops 5 bits, and at bit 8 none.
        bits((8 - bit_ % 8) % 8);
        const std::uint32_t length = bits(16);
        if (bits(16) != (~length & 0xffff))
            throw Fault{"stored block length does not match its complement"};
        for (std::uint32_t i = 0; i < length; ++i) {
            // Checked before each byte, so the output ends exactly at the limit.
            room(1);
            result.output.push_back(static_cast<std::uint8_t>(bits(8)));
        }
        ++result.storedBlocks;
    }

    void fixed()
    {
        std::vector<int> lengths(288);
        for (int s = 0; s < 288; ++s)
            lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
        Code literals, distances;
        construct(literals, lengths);
        // All 32 distance codes are 5 bits long. Codes 30 and 31 are valid here because of
        // Deflate64's larger distances.
        construct(distances, std::vector<int>(32, 5));
        // Counted before decoding, so a block that faults part way is still counted.
        ++result.fixedBlocks;
        codes(literals, distances);
    }

    void dynamic()
    {
        const int literalCount = static_cast<int>(bits(5)) + 257;
        const int distanceCount = static_cast<int>(bits(5)) + 1;
        const int codeLengthCount = static_cast<int>(bits(4)) + 4;
        // Five bits allow up to 288. The distance count is not capped, since 32 codes are valid.
        if (literalCount > 286)
            throw Fault{"too many length codes"};
        static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
        std::vector<int> lengths(19);
        for (int i = 0; i < codeLengthCount; ++i)
            lengths[order[i]] = static_cast<int>(bits(3));
        Code codeLengths;
        const int left = construct(codeLengths, lengths);
        // The code-length code must be complete, with no single-code exemption. Completeness also
        // means decode below always finds a symbol, never -1.
        if (left < 0)
            throw Fault{"over-subscribed code-length code"};
        if (left > 0)
            throw Fault{"incomplete code-length code"};

        const int total = literalCount + distanceCount;
        lengths.assign(total, 0);
        for (int i = 0; i < total;) {
            const int symbol = decode(codeLengths);
            if (symbol < 16) {
                lengths[i++] = symbol;
                continue;
            }
            int repeated = 0, times;
            // 16 repeats the previous length 3 to 6 times, 17 writes zero 3 to 10 times, and 18
            // writes zero 11 to 138 times. A run may cross from the literal lengths into the
            // distance lengths.
            if (symbol == 16) {
                if (i == 0)
                    throw Fault{"length repeat with no previous length"};
                repeated = lengths[i - 1];
                times = 3 + static_cast<int>(bits(2));
            } else if (symbol == 17) {
                times = 3 + static_cast<int>(bits(3));
            } else {
                times = 11 + static_cast<int>(bits(7));
            }
            if (i + times > total)
                throw Fault{"length repeat past the last code"};
            while (times--)
                lengths[i++] = repeated;
        }
        // Index 256 always exists, since literalCount is at least 257.
        if (lengths[256] == 0)
            throw Fault{"missing end-of-block code"};

        Code literals, distances;
        int shape = construct(literals, std::vector<int>(lengths.begin(), lengths.begin() + literalCount));
        if (shape < 0)
            throw Fault{"over-subscribed literal/length code"};
        if (shape > 0 && !singleCodeOrNone(literals, literalCount))
            throw Fault{"incomplete literal/length code"};
        shape = construct(distances, std::vector<int>(lengths.begin() + literalCount, lengths.end()));
        if (shape < 0)
            throw Fault{"over-subscribed distance code"};
        if (shape > 0 && !singleCodeOrNone(distances, distanceCount))
            throw Fault{"incomplete distance code"};
        // Counted only after both tables are accepted, unlike fixed blocks.
        ++result.dynamicBlocks;
        codes(literals, distances);
    }

    void codes(const Code& literals, const Code& distances)
    {
        // Last entry is Deflate64's symbol 285: base 3 with 16 extra bits, giving lengths 3 to
        // 65538.
        static const int lengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                           31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3};
        static const int lengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                            2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
        static const int distanceBase[32] = {1,    2,    3,    4,    5,     7,     9,     13,    17,    25,   33,
                                             49,   65,   97,   129,  193,   257,   385,   513,   769,   1025, 1537,
                                             2049, 3073, 4097, 6145, 8193,  12289, 16385, 24577, 32769, 49153};
        for (;;) {
            const int symbol = decode(literals);
            if (symbol < 0 || symbol > 285)
                throw Fault{"invalid literal/length code"};
            if (symbol < 256) {
                room(1);
                result.output.push_back(static_cast<std::uint8_t>(symbol));
                continue;
            }
            if (symbol == 256)
                return;
            const std::size_t length = lengthBase[symbol - 257] + bits(lengthExtra[symbol - 257]);
            const int code = decode(distances);
            if (code < 0)
                throw Fault{"invalid distance code"};
            // Codes 0 to 3 have no extra bits, and others have code/2-1. Code 30 gives 14 bits
            // over base 32769, covering up to 49152, and code 31 covers 49153 to 65536.
            const std::size_t distance = distanceBase[code] + bits(code < 4 ? 0 : code / 2 - 1);
            // The window is all output so far, so the only bound is how much has been produced.
            if (distance > result.output.size())
                throw Fault{"distance too far back"};
            // A match that would pass the limit appends nothing and is not counted, unlike a run
            // of literals that fills up to the limit.
            room(length);
            result.lengthCode285 += symbol == 285;
            result.distanceCode30 += code == 30;
            result.distanceCode31 += code == 31;
            result.longestMatch = std::max(result.longestMatch, length);
            result.farthestDistance = std::max(result.farthestDistance, distance);
            // Byte by byte, so overlapping copies repeat recent output: after "a", length 4 at
            // distance 1 adds "aaaa".
            for (std::size_t i = 0; i < length; ++i)
                result.output.push_back(result.output[result.output.size() - distance]);
        }
    }

    void room(std::size_t n)
    {
        if (result.output.size() + n > outputLimit_)
            throw Fault{outputLimitText};
    }

    std::span<const std::uint8_t> in_;
    std::size_t outputLimit_;
    // Absolute bit position in in_.
    std::size_t bit_ = 0;
};

} // namespace reference

// Decodes in, stopping with the error "... output limit reached" rather than decode more than
// outputLimit bytes.
inline ReferenceResult referenceInflate64(std::span<const std::uint8_t> in, std::size_t outputLimit = SIZE_MAX)
{
    reference::Decoder decoder(in, outputLimit);
    // Only Fault is caught, so other exceptions reach the caller.
    try {
        decoder.run();
    } catch (const reference::Fault& fault) {
        decoder.result.error = std::string("Deflate64 data is damaged: ") + fault.text;
        decoder.result.outputLimitReached = fault.text == reference::outputLimitText;
    }
    // The result keeps the partial output and counts even when error is set.
    return std::move(decoder.result);
}

} // namespace Tavro::Updater::Tests
