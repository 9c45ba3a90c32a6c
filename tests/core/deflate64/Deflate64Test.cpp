// The Deflate64 inflater over 7-Zip's streams and streams built here bit by bit: every block
// kind, the Deflate64-only lengths and distances, every fault, any input chunking, and agreement
// with the plain reference decoder on cut and damaged streams.
#include "Deflate64.h"
#include "ReferenceInflate64.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using Tavro::Updater::Core::Deflate64Error;
using Tavro::Updater::Core::deflate64MaxOutputChunk;
using Tavro::Updater::Core::inflate64;
using Tavro::Updater::Tests::ReferenceResult;
using Tavro::Updater::Tests::referenceInflate64;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Every fault is a whole what() text with this prefix, compared exactly.
std::string damaged(const char* fault) { return std::string("Deflate64 data is damaged: ") + fault; }
// The one fault every truncation must give.
const std::string inputEnds = damaged("input ends before the final block");

// ---- Content recipes, the same as in data/make-fixtures.py ----

struct XorShift {
    // The state needs a nonzero seed, since xor-shifting zero stays zero; every seed here is 1 to
    // 10.
    std::uint32_t x;
    // Must stay identical to the fixture script's generator, or content rebuilt here would no
    // longer match the fixture streams' CRCs.
    std::uint32_t next()
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    }
};

// Low bit picks 'a' or 'b': content that repeats at long distances, used for the far-distance
// fixture.
Bytes twoSymbols(std::uint32_t seed, std::size_t n)
{
    XorShift g{seed};
    Bytes b(n);
    for (auto& c : b)
        c = static_cast<std::uint8_t>('a' + (g.next() & 1));
    return b;
}

// Takes the top byte of each state, giving content that barely compresses.
Bytes randomBytes(std::uint32_t seed, std::size_t n)
{
    XorShift g{seed};
    Bytes b(n);
    for (auto& c : b)
        c = static_cast<std::uint8_t>(g.next() >> 24);
    return b;
}

// For i = 3 the line is "00003 the quick brown fox jumps over the lazy dog 9\n"; the 96-byte
// buffer holds any line the tests ask for.
Bytes textLines(int n)
{
    Bytes b;
    for (int i = 0; i < n; ++i) {
        char line[96];
        const int length = std::snprintf(line, sizeof line, "%05d the quick brown fox jumps over the lazy dog %d\n",
                                         i, i * i % 9973);
        b.insert(b.end(), line, line + length);
    }
    return b;
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A missing file fails the current test and returns no bytes, so later checks fail on content
// rather than crash.
Bytes readFixture(const std::string& name)
{
    const std::string path = std::string(TAVRO_TEST_DATA_DIR) + "/data/" + name + ".deflate64";
    std::ifstream file(path, std::ios::binary);
    EXPECT_TRUE(file) << "cannot open " << path;
    return Bytes(std::istreambuf_iterator<char>(file), {});
}

std::uint32_t crc32Of(const Bytes& b)
{
    // zlib's crc32 started from 0, the plain CRC-32 of the whole buffer.
    return static_cast<std::uint32_t>(crc32(0, b.data(), static_cast<uInt>(b.size())));
}

// ---- Streams built bit by bit ----

// The canonical Huffman codes for the given code lengths (RFC 1951, 3.2.2).
std::vector<std::uint32_t> canonicalCodes(const std::vector<int>& lengths)
{
    // Counts codes per length, then takes each length's first code. For lengths {2, 1, 3, 3}:
    // next[1] = 0, next[2] = (0 + 1) << 1 = 2, next[3] = (2 + 1) << 1 = 6, so the symbols get 10,
    // 0, 110 and 111. Length 0 means no code and is left out of the counts.
    int count[16] = {};
    for (int length : lengths)
        if (length)
            ++count[length];
    std::uint32_t next[16] = {};
    for (int bits = 1, code = 0; bits < 16; ++bits) {
        code = (code + count[bits - 1]) << 1;
        next[bits] = static_cast<std::uint32_t>(code);
    }
    std::vector<std::uint32_t> codes(lengths.size());
    for (std::size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s])
            codes[s] = next[lengths[s]]++;
    return codes;
}

struct HuffmanCode {
    std::vector<int> lengths;
    std::vector<std::uint32_t> codes;
    explicit HuffmanCode(std::vector<int> l) : lengths(std::move(l)), codes(canonicalCodes(lengths)) {}
};

// Length codes 257 to 285; the last entry, base 3 with 16 extra bits, is Deflate64's code 285,
// reaching 3 to 65538. Distance codes 30 and 31 (bases 32769 and 49153) exist only in Deflate64.
const int lengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                            31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3};
const int lengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
const int distanceBase[32] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,    33,
                              49,   65,   97,   129,  193,  257,  385,  513,   769,   1025,  1537,
                              2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
// Code 31 gives 31 / 2 − 1 = 14 extra bits, so 49153 + 16383 = 65536 is its farthest distance.
int distanceExtra(int code) { return code < 4 ? 0 : code / 2 - 1; }

// Writes a stream and, beside it, the output it must decode to.
class Stream {
public:
    Bytes bytes;
    Bytes expected;

    // Packs least significant bit first into bytes, starting a new byte whenever the count is on a
    // byte boundary.
    void bits(std::uint32_t value, int n)
    {
        for (int i = 0; i < n; ++i, ++bitCount_) {
            if (bitCount_ % 8 == 0)
                bytes.push_back(0);
            bytes.back() |= static_cast<std::uint8_t>(((value >> i) & 1) << (bitCount_ % 8));
        }
    }
    // A Huffman code goes first bit first, its first bit being the highest.
    void code(std::uint32_t value, int n)
    {
        for (int i = n - 1; i >= 0; --i)
            bits((value >> i) & 1, 1);
    }

    // A stored header: final flag, type 00, padding to the byte boundary, then LEN and its
    // complement as 16 bits each; the data bytes are appended whole and the bit count moved past
    // them, so only sizes up to 65535 fit.
    void stored(bool last, const Bytes& data)
    {
        bits(last, 1);
        bits(0, 2);
        // Rounds up to a byte, e.g. 3 bits become 8; the next bits call then starts a fresh byte.
        bitCount_ = (bitCount_ + 7) / 8 * 8;
        bits(static_cast<std::uint32_t>(data.size()), 16);
        bits(static_cast<std::uint32_t>(~data.size() & 0xffff), 16);
        bytes.insert(bytes.end(), data.begin(), data.end());
        bitCount_ += data.size() * 8;
        expected.insert(expected.end(), data.begin(), data.end());
    }

    // The fixed table gives 286 and 287 codes too, though they stand for nothing, which the
    // bad-streams loop relies on; all 32 distance codes get five bits, including 30 and 31.
    void fixed(bool last)
    {
        bits(last, 1);
        bits(1, 2);
        std::vector<int> literalLengths(288);
        for (int s = 0; s < 288; ++s)
            literalLengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
        literals_ = HuffmanCode(literalLengths);
        distances_ = HuffmanCode(std::vector<int>(32, 5));
    }

    // A dynamic block header that sends every code length as its own code-length symbol.
    void dynamic(bool last, const std::vector<int>& literalLengths, const std::vector<int>& distanceLengths)
    {
        // No runs with 16 to 18, so every length must be 0 to 15.
        std::vector<std::pair<int, int>> symbols; // code-length symbol, its extra bits
        for (int length : literalLengths)
            symbols.emplace_back(length, 0);
        for (int length : distanceLengths)
            symbols.emplace_back(length, 0);
        dynamicHeader(last, static_cast<int>(literalLengths.size()), static_cast<int>(distanceLengths.size()),
                      symbols);
        literals_ = HuffmanCode(literalLengths);
        distances_ = HuffmanCode(distanceLengths);
    }

    // The header parts one by one, for the faults in them. The code-length code gives symbols 0-15
    // five bits, 16 and 17 three, 18 two.
    void dynamicHeader(bool last, int literalCount, int distanceCount, const std::vector<std::pair<int, int>>& symbols,
                       std::vector<int> codeLengthLengths = {})
    {
        // Default code-length code: sixteen 5-bit, two 3-bit and one 2-bit code, 16/32 + 2/8 + 1/4
        // = 1, a complete code.
        if (codeLengthLengths.empty()) {
            codeLengthLengths.assign(19, 5);
            codeLengthLengths[16] = codeLengthLengths[17] = 3;
            codeLengthLengths[18] = 2;
        }
        bits(last, 1);
        bits(2, 2);
        bits(static_cast<std::uint32_t>(literalCount - 257), 5);
        bits(static_cast<std::uint32_t>(distanceCount - 1), 5);
        // HCLEN 15 means all 19 code-length lengths follow, in the standard order below.
        bits(15, 4);
        static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
        for (int i : order)
            bits(static_cast<std::uint32_t>(codeLengthLengths[i]), 3);
        const HuffmanCode codeLengths(codeLengthLengths);
        // Extra bits after symbols 16, 17 and 18.
        static const int repeatBits[3] = {2, 3, 7};
        for (auto [symbol, extra] : symbols) {
            code(codeLengths.codes[symbol], codeLengths.lengths[symbol]);
            if (symbol >= 16)
                bits(static_cast<std::uint32_t>(extra), repeatBits[symbol - 16]);
        }
    }

    // at() throws std::out_of_range for a symbol outside the table; a symbol of length 0 writes
    // nothing.
    void symbol(int s) { code(literals_.codes.at(s), literals_.lengths.at(s)); }

    void literal(std::uint8_t byte)
    {
        symbol(byte);
        expected.push_back(byte);
    }
    void literals(const Bytes& data)
    {
        for (std::uint8_t byte : data)
            literal(byte);
    }

    // A match with the first length code that fits, or code 285 when asked or needed.
    void match(int length, int distance, bool use285 = false)
    {
        // Moves to the next length code while the length is past this code's range. Length 258
        // stops at code 284 (227 + 31, all five extra bits set); length 259 runs past all 28 and
        // takes code 285 with 256 in its 16 extra bits.
        int l = 0;
        while (!use285 && l < 28 && length >= lengthBase[l] + (1 << lengthExtra[l]))
            ++l;
        if (use285 || l == 28)
            l = 28;
        symbol(257 + l);
        bits(static_cast<std::uint32_t>(length - lengthBase[l]), lengthExtra[l]);
        // The largest base not above the distance; 65536 gives code 31 with 16383 in 14 extra
        // bits.
        int d = 31;
        while (distanceBase[d] > distance)
            --d;
        code(distances_.codes.at(d), distances_.lengths.at(d));
        bits(static_cast<std::uint32_t>(distance - distanceBase[d]), distanceExtra(d));
        // A distance farther back than the output so far is a bad stream; the expected output
        // stops growing.
        if (static_cast<std::size_t>(distance) > expected.size())
            return; // a stream with this fault decodes to nothing more
        // Copying byte by byte lets a match overlap its own output: distance 1, length 4 repeats
        // the last byte four times.
        for (int i = 0; i < length; ++i) {
            const std::uint8_t byte = expected[expected.size() - distance];
            expected.push_back(byte);
        }
    }

    void end() { symbol(256); }

private:
    std::size_t bitCount_ = 0;
    // Empty until a block header sets the tables.
    HuffmanCode literals_{{}};
    HuffmanCode distances_{{}};
};

// Code lengths for a dynamic block: the listed symbols get the listed lengths, the rest none.
std::vector<int> lengthsOf(int count, std::initializer_list<std::pair<int, int>> symbolLengths)
{
    // Zero-filled, so every unlisted symbol has length 0 and no code.
    std::vector<int> lengths(count);
    for (auto [symbol, length] : symbolLengths)
        lengths[symbol] = length;
    return lengths;
}

// ---- Running the inflater ----

struct Inflated {
    Bytes output;
    std::string error;
    // What inflate64 returns, the count of input bytes it took.
    std::uint64_t used = 0;
    // The largest single output span, checked against deflate64MaxOutputChunk.
    std::size_t largestChunk = 0;
};

// Feeds the stream in chunks of chunkSize, each a separate allocation freed at the next call, so
// the sanitizers see any read past a chunk or of an old one.
Inflated inflateInChunks(const Bytes& stream, std::size_t chunkSize)
{
    Inflated result;
    std::size_t position = 0;
    bool ended = false;
    std::unique_ptr<std::uint8_t[]> chunk;
    // Hands out at most chunkSize bytes; once the stream is spent it returns an empty span and
    // marks the end, and any later call is a failure. Resetting first frees the previous chunk
    // before the next is allocated.
    const auto input = [&]() -> std::span<const std::uint8_t> {
        EXPECT_FALSE(ended) << "input asked for again after it ended";
        // With SIZE_MAX the whole remainder comes in one chunk.
        const std::size_t n = std::min(chunkSize, stream.size() - position);
        chunk.reset();
        if (n == 0) {
            ended = true;
            return {};
        }
        chunk = std::make_unique<std::uint8_t[]>(n);
        std::copy_n(stream.begin() + static_cast<std::ptrdiff_t>(position), n, chunk.get());
        position += n;
        return {chunk.get(), n};
    };
    const auto output = [&](std::span<const std::uint8_t> out) {
        // The inflater must never hand out an empty span.
        EXPECT_FALSE(out.empty());
        result.largestChunk = std::max(result.largestChunk, out.size());
        result.output.insert(result.output.end(), out.begin(), out.end());
    };
    // Only Deflate64Error becomes an error text; any other exception leaves the helper.
    try {
        result.used = inflate64(input, output);
    } catch (const Deflate64Error& e) {
        result.error = e.what();
    }
    return result;
}

bool isPrefix(const Bytes& prefix, const Bytes& whole)
{
    return prefix.size() <= whole.size() && std::equal(prefix.begin(), prefix.end(), whole.begin());
}

// The inflater and the reference agree: the same fault, the same output (up to where the
// inflater stopped flushing), the same input used.
void expectAgreement(const Bytes& stream, std::size_t chunkSize = SIZE_MAX)
{
    const Inflated got = inflateInChunks(stream, chunkSize);
    // The reference decodes the whole stream in one go.
    const ReferenceResult want = referenceInflate64(stream);
    ASSERT_EQ(got.error, want.error);
    if (want.error.empty()) {
        EXPECT_TRUE(got.output == want.output);
        EXPECT_EQ(got.used, want.used);
    } else {
        // On a fault the inflater may have flushed less than the reference produced, so its output
        // need only be a prefix.
        EXPECT_TRUE(isPrefix(got.output, want.output));
    }
}

// ---- The table of streams ----

enum Uses : unsigned {
    // Bit flags, combined with | in each good case.
    storedBlocks = 1,
    fixedBlocks = 2,
    dynamicBlocks = 4,
    lengthCode285 = 8,
    distanceCode30 = 16,
    distanceCode31 = 32,
};

struct Case {
    std::string name;
    Bytes stream;
    Bytes expected;      // the whole output, for a good stream
    std::string error;   // empty for a good stream
    unsigned uses = 0;   // what a good stream is there to show
    std::uint32_t crc = 0; // 7-Zip's CRC-32 of the content, when 7-Zip made the stream
};

std::vector<Case> goodStreams()
{
    std::vector<Case> cases;
    // Pairs a fixture file with the content recipe it was made from and that content's CRC.
    const auto fromSevenZip = [&](const char* name, Bytes content, unsigned uses, std::uint32_t crc) {
        cases.push_back({name, readFixture(name), std::move(content), "", uses, crc});
    };
    fromSevenZip("7zz-fixed-short-text", Bytes{'H', 'e', 'l', 'l', 'o', ',', ' ', 'D', 'e', 'f', 'l', 'a', 't', 'e', '6',
                                               '4', '!', ' ', 'H', 'e', 'l', 'l', 'o', ',', ' ', 'D', 'e', 'f', 'l', 'a',
                                               't', 'e', '6', '4', '!', ' ', 'H', 'e', 'l', 'l', 'o', '!', '\n'},
                 fixedBlocks, 0xeb935c5b);
    fromSevenZip("7zz-dynamic-text", textLines(400), dynamicBlocks, 0xa714391d);
    fromSevenZip("7zz-text-random-text", concat({textLines(40), randomBytes(7, 3000), textLines(40)}),
                 storedBlocks | fixedBlocks | dynamicBlocks, 0xce653fc3);
    {
        // 40000 bytes repeated after 10000 others, so matches need distances above 32768, in codes
        // 30 and 31.
        const Bytes a = twoSymbols(1, 40000);
        fromSevenZip("7zz-far-distances", concat({a, a, twoSymbols(2, 10000), a}),
                     dynamicBlocks | distanceCode30 | distanceCode31, 0x690691aa);
    }

    // Built streams carry crc 0, so the CRC check skips them.
    const auto built = [&](std::string name, const Stream& s, unsigned uses) {
        cases.push_back({std::move(name), s.bytes, s.expected, "", uses, 0});
    };
    {
        Stream s;
        s.fixed(true);
        s.end();
        built("a final fixed block with nothing in it", s, fixedBlocks);
    }
    {
        // The coded block's bit buffer has run ahead into the stored block's bytes.
        Stream s;
        s.fixed(false);
        s.literals(textLines(1));
        s.end();
        s.stored(false, randomBytes(8, 1000));
        s.fixed(true);
        s.literals(textLines(1));
        // By now 52 + 1000 + 52 = 1104 bytes are out, so distance 1030 reaches back into the
        // stored block's data.
        s.match(40, 1030);
        s.end();
        built("stored block between fixed blocks", s, fixedBlocks | storedBlocks);
    }
    {
        Stream s;
        // An empty stored block is valid and adds nothing.
        s.stored(false, {});
        s.stored(false, {'x'});
        s.stored(true, randomBytes(3, 65535));
        built("stored blocks of 0, 1 and 65535 bytes", s, storedBlocks);
    }
    {
        // The longest match from the farthest distance, again and again: the output passes
        // several flushes, and each match reads history the window kept from before a flush.
        Stream s;
        // 65535 + 1 bytes of history, so the first match can already reach 65536 back.
        s.stored(false, randomBytes(5, 65535));
        s.stored(false, {'!'});
        s.fixed(true);
        for (int i = 0; i < 20; ++i)
            s.match(65538, 65536);
        s.literal('.');
        // 65537 − 2 = 65535, one short of the farthest distance.
        s.match(65538, 65537 - 2);
        s.end();
        built("length code 285: 65538 bytes from 65536 back, 21 times", s,
              storedBlocks | fixedBlocks | lengthCode285 | distanceCode31);
    }
    {
        Stream s;
        s.stored(false, randomBytes(9, 65535));
        s.stored(false, randomBytes(10, 100));
        s.fixed(true);
        // Each code's edges: 32768 ends code 29, 32769 starts 30, 49152 ends 30, 49153 starts 31,
        // and 65536 ends 31.
        for (int distance : {32768, 32769, 49152, 49153, 65536})
            s.match(3, distance);
        s.match(258, 300);      // code 284 with all five extra bits set
        s.match(259, 1000);     // the shortest length only code 285 reaches
        // Code 285 with its 16 extra bits all zero.
        s.match(3, 7, true);    // code 285 with zero extra bits
        s.match(4, 1, true);
        s.end();
        built("lengths and distances at the edges of their codes", s,
              storedBlocks | fixedBlocks | lengthCode285 | distanceCode30 | distanceCode31);
    }
    {
        Stream s;
        // One literal/length code of one bit, for end-of-block only, and a single zero distance
        // length, so the block has no distance codes.
        s.dynamic(true, lengthsOf(257, {{256, 1}}), {0});
        s.end();
        built("dynamic block whose only code is a one-bit end-of-block", s, dynamicBlocks);
    }
    {
        Stream s;
        s.dynamic(true, lengthsOf(257, {{'q', 1}, {256, 1}}), {0});
        s.literals({'q', 'q', 'q'});
        s.end();
        built("dynamic block without distance codes", s, dynamicBlocks);
    }
    {
        Stream s;
        // Four 2-bit codes make a complete code; the only distance code is one bit; length 1003
        // goes through code 285 with 1000 extra.
        s.dynamic(true, lengthsOf(286, {{'a', 2}, {256, 2}, {257, 2}, {285, 2}}), {1});
        s.literal('a');
        s.match(3, 1);
        s.match(1003, 1, true);
        s.end();
        built("dynamic block whose only distance code is one bit", s, dynamicBlocks | lengthCode285);
    }
    {
        // Codes of every length from 1 to 15 bits, so both tables decode through subtables.
        std::vector<int> literalLengths(286);
        // Lengths 1 to 13 for 'a' to 'm', 14 for end-of-block and 15 twice sum to (1 − 2⁻¹³) +
        // 2⁻¹⁴ + 2 × 2⁻¹⁵ = 1, a complete code; the distance lengths 1 to 15 with 15 twice also
        // sum to 1.
        for (int i = 0; i < 13; ++i)
            literalLengths['a' + i] = i + 1;
        literalLengths[256] = 14;
        literalLengths[257] = literalLengths[285] = 15;
        std::vector<int> distanceLengths(16);
        for (int i = 0; i < 16; ++i)
            distanceLengths[i] = std::min(i + 1, 15);
        Stream s;
        s.dynamic(false, literalLengths, distanceLengths);
        for (int round = 0; round < 30; ++round)
            for (int i = 0; i < 13; ++i)
                s.literal(static_cast<std::uint8_t>('m' - i));
        // The farthest distance of each code: code 15 gives 193 + 64 − 1 = 256, within the 390
        // bytes already out.
        for (int code = 0; code < 16; ++code)
            s.match(3, distanceBase[code] + (1 << distanceExtra(code)) - 1);
        // Only codes 257 and 285 have lengths here, so 600 goes through code 285.
        s.match(600, 200);
        s.end();
        s.fixed(true);
        s.literal('z');
        s.end();
        built("dynamic block with 1- to 15-bit codes, then a fixed block", s,
              dynamicBlocks | fixedBlocks | lengthCode285);
    }
    return cases;
}

std::vector<Case> badStreams()
{
    std::vector<Case> cases;
    const auto bad = [&](std::string name, Bytes stream, std::string error) {
        cases.push_back({std::move(name), std::move(stream), {}, std::move(error), 0, 0});
    };
    // Works on a copy; at() throws if the position is past the end.
    const auto withByte = [](Bytes stream, std::size_t at, std::uint8_t value) {
        stream.at(at) = value;
        return stream;
    };

    bad("no input at all", {}, inputEnds);
    {
        Stream s;
        s.fixed(false);
        s.literal('a');
        s.end();
        bad("a block that is not final, then the input ends", s.bytes, inputEnds);
    }
    {
        Stream s;
        s.stored(true, textLines(3));
        // Drops the last 10 of the stored data's bytes.
        s.bytes.resize(s.bytes.size() - 10);
        bad("stored block cut short", s.bytes, inputEnds);
    }
    const Bytes fixedText = readFixture("7zz-fixed-short-text");
    // Bit 0 of the first byte is the final flag and bits 1 and 2 the block type; setting both
    // makes type 3.
    bad("block type 3 (first byte of 7-Zip's fixed block changed)", withByte(fixedText, 0, fixedText[0] | 0x06),
        damaged("invalid block type"));
    {
        Stream s;
        s.stored(true, textLines(2));
        // Byte 0 holds the header bits and padding and bytes 1 and 2 the length, so byte 3 is the
        // first byte of its complement.
        bad("stored length's complement with one bit changed", withByte(s.bytes, 3, s.bytes[3] ^ 0x01),
            damaged("stored block length does not match its complement"));
    }
    {
        Stream s;
        // Five header bits allow up to 288 literal/length codes, but above 286 is a fault.
        s.dynamicHeader(true, 287, 1, {});
        bad("dynamic block with 287 literal/length codes", s.bytes, damaged("too many length codes"));
    }
    {
        Stream s;
        // Nineteen 4-bit codes sum to 19/16, more than a full code.
        s.dynamicHeader(true, 257, 1, {}, std::vector<int>(19, 4));
        bad("code-length code of 19 four-bit codes", s.bytes, damaged("over-subscribed code-length code"));
    }
    {
        Stream s;
        // One 1-bit and one 2-bit code sum to 3/4, short of a full code.
        s.dynamicHeader(true, 257, 1, {}, lengthsOf(19, {{0, 1}, {8, 2}}));
        bad("code-length code of a one-bit and a two-bit code", s.bytes, damaged("incomplete code-length code"));
    }
    {
        Stream s;
        s.dynamicHeader(true, 257, 1, {{16, 0}});
        bad("repeat of the previous length at the start", s.bytes, damaged("length repeat with no previous length"));
    }
    {
        Stream s;
        // One length, then two runs of 11 + 127 = 138 zeros: 277 lengths where only 258 are
        // declared.
        s.dynamicHeader(true, 257, 1, {{8, 0}, {18, 127}, {18, 127}});
        bad("run of 138 zeros twice, past the 258th length", s.bytes, damaged("length repeat past the last code"));
    }
    {
        Stream s;
        s.dynamic(true, lengthsOf(257, {{'a', 1}, {'b', 1}}), {0});
        bad("no code for the end of the block", s.bytes, damaged("missing end-of-block code"));
    }
    // Three 1-bit codes sum to 3/2; two 2-bit codes sum to 1/2.
    const std::pair<const char*, std::vector<int>> literalSets[] = {
        {"three one-bit literal/length codes", lengthsOf(257, {{'a', 1}, {'b', 1}, {256, 1}})},
        {"two two-bit literal/length codes", lengthsOf(257, {{'a', 2}, {256, 2}})},
    };
    bad(literalSets[0].first, [&] { Stream s; s.dynamic(true, literalSets[0].second, {0}); return s.bytes; }(),
        damaged("over-subscribed literal/length code"));
    bad(literalSets[1].first, [&] { Stream s; s.dynamic(true, literalSets[1].second, {0}); return s.bytes; }(),
        damaged("incomplete literal/length code"));
    // A complete code with one length code, 257, so a match can be started.
    const std::vector<int> literalsAndEnd = lengthsOf(258, {{'a', 1}, {256, 2}, {257, 2}});
    bad("three one-bit distance codes",
        [&] { Stream s; s.dynamic(true, literalsAndEnd, {1, 1, 1}); return s.bytes; }(),
        damaged("over-subscribed distance code"));
    bad("one two-bit distance code", [&] { Stream s; s.dynamic(true, literalsAndEnd, {2}); return s.bytes; }(),
        damaged("incomplete distance code"));
    // Both have codes in the fixed table but stand for no length.
    for (int symbol : {286, 287}) {
        Stream s;
        s.fixed(true);
        s.literal('a');
        s.symbol(symbol);
        bad("literal/length code " + std::to_string(symbol) + " in a fixed block", s.bytes,
            damaged("invalid literal/length code"));
    }
    {
        Stream s;
        s.dynamic(true, lengthsOf(257, {{256, 1}}), {0});
        // The lone 1-bit code is 0, so a 1 bit matches no symbol.
        s.bits(1, 1);
        bad("the unused bit of a single one-bit literal/length code", s.bytes, damaged("invalid literal/length code"));
    }
    {
        Stream s;
        s.dynamic(true, literalsAndEnd, {0});
        s.literal('a');
        s.symbol(257);
        // The fault is met at the distance code, before the input runs out.
        bad("a length in a block without distance codes", s.bytes, damaged("invalid distance code"));
    }
    {
        Stream s;
        s.dynamic(true, literalsAndEnd, {1});
        s.literal('a');
        s.symbol(257);
        // The lone distance code is 0, so a 1 bit matches no distance.
        s.bits(1, 1);
        bad("the unused bit of a single one-bit distance code", s.bytes, damaged("invalid distance code"));
    }
    {
        Stream s;
        s.fixed(true);
        s.literal('a');
        s.match(3, 2);
        bad("distance 2 after one byte of output", s.bytes, damaged("distance too far back"));
    }
    {
        Stream s;
        s.stored(false, randomBytes(4, 65535));
        s.fixed(true);
        // 65535 bytes of output, so 65536 is one byte too far.
        s.match(3, 65536);
        bad("distance 65536 after 65535 bytes of output", s.bytes, damaged("distance too far back"));
    }
    return cases;
}

// ---- Tests ----

const std::size_t chunkSizes[] = {SIZE_MAX, 1, 3, 8, 4096};

// Runs every good stream whole, byte by byte and in 3, 8 and 4096-byte chunks: output exact, all
// input used, no output chunk above deflate64MaxOutputChunk.
TEST(Deflate64, GoodStreamsDecodeExactlyInAnyChunking)
{
    for (const Case& c : goodStreams()) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.stream.empty());
        // Checks the content recipe rebuilds what the fixture was made from; built cases have no
        // CRC.
        if (c.crc) {
            EXPECT_EQ(crc32Of(c.expected), c.crc);
        }
        for (std::size_t chunkSize : chunkSizes) {
            SCOPED_TRACE("chunks of " + std::to_string(chunkSize));
            const Inflated got = inflateInChunks(c.stream, chunkSize);
            ASSERT_EQ(got.error, "");
            ASSERT_EQ(got.output.size(), c.expected.size());
            EXPECT_TRUE(got.output == c.expected);
            EXPECT_EQ(got.used, c.stream.size());
            EXPECT_LE(got.largestChunk, deflate64MaxOutputChunk);
        }
    }
}

// The reference decoder's counters show each stream uses exactly the features its flags claim.
TEST(Deflate64, GoodStreamsUseWhatTheyAreThereToShow)
{
    for (const Case& c : goodStreams()) {
        SCOPED_TRACE(c.name);
        const ReferenceResult r = referenceInflate64(c.stream);
        ASSERT_EQ(r.error, "");
        EXPECT_TRUE(r.output == c.expected);
        EXPECT_EQ(r.storedBlocks > 0, (c.uses & storedBlocks) != 0);
        EXPECT_EQ(r.fixedBlocks > 0, (c.uses & fixedBlocks) != 0);
        EXPECT_EQ(r.dynamicBlocks > 0, (c.uses & dynamicBlocks) != 0);
        EXPECT_EQ(r.lengthCode285 > 0, (c.uses & lengthCode285) != 0);
        EXPECT_EQ(r.distanceCode30 > 0, (c.uses & distanceCode30) != 0);
        EXPECT_EQ(r.distanceCode31 > 0, (c.uses & distanceCode31) != 0);
    }
}

TEST(Deflate64, EveryFaultIsNamed)
{
    for (const Case& c : badStreams()) {
        SCOPED_TRACE(c.name);
        for (std::size_t chunkSize : chunkSizes) {
            SCOPED_TRACE("chunks of " + std::to_string(chunkSize));
            // Every chunking and the reference decoder name the same fault.
            EXPECT_EQ(inflateInChunks(c.stream, chunkSize).error, c.error);
        }
        EXPECT_EQ(referenceInflate64(c.stream).error, c.error);
    }
}

// Any cut before the end of a good stream is the input ending early, after output that is a
// prefix of the right one.
TEST(Deflate64, EveryCutOfAGoodStreamEndsTheInput)
{
    for (const Case& c : goodStreams()) {
        SCOPED_TRACE(c.name);
        // Cuts at every byte of the first and last 16 and at about 200 points between; a 4000-byte
        // stream steps by 20.
        const std::size_t step = std::max<std::size_t>(1, c.stream.size() / 200);
        for (std::size_t cut = 0; cut < c.stream.size(); cut += cut < 16 || cut + 16 > c.stream.size() ? 1 : step) {
            SCOPED_TRACE("cut at " + std::to_string(cut));
            const Inflated got = inflateInChunks(Bytes(c.stream.begin(), c.stream.begin() + cut), 1000);
            ASSERT_EQ(got.error, inputEnds);
            EXPECT_TRUE(isPrefix(got.output, c.expected));
        }
    }
}

// One byte changed anywhere in 7-Zip's smaller streams: whatever it makes of the stream, the
// inflater and the reference decoder must make the same.
TEST(Deflate64, ChangedBytesDecodeAsTheReferenceDecodes)
{
    for (const char* name : {"7zz-fixed-short-text", "7zz-dynamic-text", "7zz-text-random-text"}) {
        SCOPED_TRACE(name);
        const Bytes good = readFixture(name);
        // Every byte of the first 64, then about 300 spread over the rest.
        const std::size_t step = std::max<std::size_t>(1, good.size() / 300);
        for (std::size_t at = 0; at < good.size(); at += at < 64 ? 1 : step) {
            for (std::uint8_t flip : {0x01, 0x10, 0x80, 0xff}) {
                SCOPED_TRACE("byte " + std::to_string(at) + " ^ " + std::to_string(flip));
                Bytes changed = good;
                changed[at] ^= flip;
                // 777-byte chunks put the damaged byte at varied spots relative to chunk
                // boundaries.
                expectAgreement(changed, 777);
            }
        }
    }
}

TEST(Deflate64, BytesAfterTheFinalBlockAreLeftUnused)
{
    for (const Case& c : goodStreams()) {
        SCOPED_TRACE(c.name);
        Bytes stream = c.stream;
        for (std::uint8_t b : {0x00, 0xff, 0x13})
            stream.push_back(b);
        const Inflated got = inflateInChunks(stream, 4096);
        EXPECT_EQ(got.error, "");
        EXPECT_TRUE(got.output == c.expected);
        // Decoding stops at the final block, so used is the good stream's own size and the three
        // trailing bytes stay unread.
        EXPECT_EQ(got.used, c.stream.size());
    }
}

TEST(Deflate64, FailureToTakeOutputStopsTheInflaterUnchanged)
{
    // A type of its own, so the catch below proves the inflater lets the output's exception
    // through unwrapped.
    struct DiskFull : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    const Bytes stream = readFixture("7zz-far-distances");
    int calls = 0;
    // The whole stream once, then an empty span.
    const auto input = [&, done = false]() mutable -> std::span<const std::uint8_t> {
        if (done)
            return {};
        done = true;
        return stream;
    };
    const auto output = [&](std::span<const std::uint8_t>) {
        ++calls;
        throw DiskFull("No space left on device");
    };
    try {
        inflate64(input, output);
        ADD_FAILURE() << "no exception";
    } catch (const DiskFull& e) {
        EXPECT_STREQ(e.what(), "No space left on device");
    }
    // The inflater writes nothing more after output throws.
    EXPECT_EQ(calls, 1);
}

} // namespace
