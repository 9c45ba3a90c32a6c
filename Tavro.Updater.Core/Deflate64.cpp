// Deflate64 inflater: table-driven Huffman decoding over a 64-bit bit buffer, writing into a
// linear window that keeps the last 64 KiB of output behind the bytes still to be flushed.
//
// Deflate64 differs from Deflate (RFC 1951) in three places only: the window is 64 KiB, length
// code 285 is 3 + 16 extra bits (lengths 3..65538) instead of 258, and distance codes 30 and 31
// are valid (32769 and 49153, 14 extra bits each), so distances reach 65536.
#include "Deflate64.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <string>

namespace Tavro::Updater::Core {
namespace {

static_assert(std::endian::native == std::endian::little, "the bit buffer loads input bytes little-endian");

// Every way a stream is refused, as its Deflate64Error tells it after "Deflate64 data is damaged: ".
namespace fault {
constexpr const char* inputEnds = "input ends before the final block";
constexpr const char* blockType = "invalid block type";
constexpr const char* storedLength = "stored block length does not match its complement";
constexpr const char* tooManyLengthCodes = "too many length codes";
constexpr const char* codeLengthsOverSubscribed = "over-subscribed code-length code";
constexpr const char* codeLengthsIncomplete = "incomplete code-length code";
constexpr const char* repeatWithoutLength = "length repeat with no previous length";
constexpr const char* repeatTooLong = "length repeat past the last code";
constexpr const char* noEndOfBlock = "missing end-of-block code";
constexpr const char* literalsOverSubscribed = "over-subscribed literal/length code";
constexpr const char* literalsIncomplete = "incomplete literal/length code";
constexpr const char* distancesOverSubscribed = "over-subscribed distance code";
constexpr const char* distancesIncomplete = "incomplete distance code";
constexpr const char* invalidLiteralLength = "invalid literal/length code";
constexpr const char* invalidDistance = "invalid distance code";
constexpr const char* distanceTooFar = "distance too far back";
} // namespace fault

[[noreturn]] void fail(const char* fault)
{
    throw Deflate64Error(std::string("Deflate64 data is damaged: ") + fault);
}

constexpr int maxCodeBits = 15;
constexpr int maxLiteralCodes = 286; // 257..285 are lengths; 286 and 287 exist only in fixed blocks
constexpr int fixedLiteralCodes = 288;
constexpr int maxDistanceCodes = 32;
constexpr int codeLengthCodes = 19;

constexpr std::size_t historySize = 64 * 1024; // the farthest a distance reaches
constexpr std::size_t flushSize = 256 * 1024;  // output gathered before a flush
constexpr std::size_t maxMatch = 3 + 65535;
constexpr std::size_t copySlack = 16; // match copies write up to 15 bytes past their end
constexpr std::size_t windowSize = historySize + flushSize + maxMatch + copySlack;
static_assert(historySize + flushSize + maxMatch <= deflate64MaxOutputChunk);

// A table entry packs what one code means: bits 0-4 how many input bits it takes, bits 5-7 its
// kind, bits 8-15 how many extra bits follow (for a link: the subtable's index bits), bits 16-31
// its value (the literal byte, the base length or distance, or the subtable's offset).
enum Kind : std::uint32_t {
    literal = 0 << 5,
    base = 1 << 5,
    endOfBlock = 2 << 5,
    link = 3 << 5,
    invalid = 4 << 5,
};
constexpr std::uint32_t kindMask = 7 << 5;

constexpr std::uint32_t entry(std::uint32_t kind, std::uint32_t extra, std::uint32_t value)
{
    return kind | extra << 8 | value << 16;
}
constexpr std::uint32_t dropOf(std::uint32_t e) { return e & 31; }
constexpr std::uint32_t extraOf(std::uint32_t e) { return (e >> 8) & 0xff; }
constexpr std::uint32_t valueOf(std::uint32_t e) { return e >> 16; }

// What each literal/length symbol and each distance symbol stands for, before its code length
// is known.
constexpr std::array<std::uint32_t, fixedLiteralCodes> literalSymbols = [] {
    constexpr std::uint16_t lengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                              31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3};
    constexpr std::uint8_t lengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                              2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
    std::array<std::uint32_t, fixedLiteralCodes> symbols{};
    for (std::uint32_t s = 0; s < 256; ++s)
        symbols[s] = entry(literal, 0, s);
    symbols[256] = entry(endOfBlock, 0, 0);
    for (int i = 0; i < 29; ++i)
        symbols[257 + i] = entry(base, lengthExtra[i], lengthBase[i]);
    symbols[286] = symbols[287] = entry(invalid, 0, 0);
    return symbols;
}();

constexpr std::array<std::uint32_t, maxDistanceCodes> distanceSymbols = [] {
    std::array<std::uint32_t, maxDistanceCodes> symbols{};
    std::uint32_t start = 1;
    for (std::uint32_t s = 0; s < maxDistanceCodes; ++s) {
        const std::uint32_t extra = s < 4 ? 0 : s / 2 - 1;
        symbols[s] = entry(base, extra, start);
        start += 1u << extra;
    }
    return symbols;
}();

constexpr std::array<std::uint32_t, codeLengthCodes> codeLengthSymbols = [] {
    std::array<std::uint32_t, codeLengthCodes> symbols{};
    for (std::uint32_t s = 0; s < codeLengthCodes; ++s)
        symbols[s] = entry(literal, 0, s);
    return symbols;
}();

// A decoding table: a root indexed by the next rootBits input bits, then the subtables of the
// codes longer than that. Capacity bounds the subtables of any complete code: a subtable of 2^d
// entries holds at least d + 1 codes, so with at most 15-bit codes 288 literal/length codes need
// at most 288 / 6 * 32 entries beyond a 10-bit root, 32 distance codes 32 / 8 * 128 beyond 8 bits.
template <int RootBits, std::size_t Capacity>
struct Table {
    static constexpr int rootBits = RootBits;
    static constexpr std::uint64_t rootMask = (1u << RootBits) - 1;
    std::array<std::uint32_t, Capacity> entries;
};
using LiteralTable = Table<10, 1024 + 1536>;
using DistanceTable = Table<8, 256 + 512>;
using CodeLengthTable = Table<7, 128>;

// What build found. A single one-bit code, or none, is the one incomplete code that Deflate
// allows, and only for literal/length and distance codes.
enum class Shape { complete, singleCodeOrNone, incomplete, overSubscribed };

// Deflate allows one kind of incomplete code: a single one-bit code, or (for distances) none.
bool singleCodeOrNone(std::span<const std::uint8_t> lengths)
{
    int used = 0;
    for (std::uint8_t length : lengths) {
        if (length > 1)
            return false;
        used += length;
    }
    return used <= 1;
}

std::uint32_t reverseBits(std::uint32_t code, int length)
{
    std::uint32_t reversed = 0;
    for (int i = 0; i < length; ++i, code >>= 1)
        reversed = reversed << 1 | (code & 1);
    return reversed;
}

// build: tells whether the canonical Huffman code given by lengths (0 = symbol unused) is
// complete, and fills table for it when it is, or when it is a single one-bit code or none: the
// bit patterns no code matches then decode to an invalid entry taking the longest code's length.
// The symbols of the code mean what symbols says.
template <class T>
Shape build(T& table, std::span<const std::uint8_t> lengths, const std::uint32_t* symbols)
{
    int count[maxCodeBits + 1] = {};
    for (std::uint8_t length : lengths)
        ++count[length];
    int left = 1;
    int maxLength = 0;
    for (int length = 1; length <= maxCodeBits; ++length) {
        left = 2 * left - count[length];
        if (left < 0)
            return Shape::overSubscribed;
        if (count[length])
            maxLength = length;
    }
    Shape shape = Shape::complete;
    if (left) {
        if (!singleCodeOrNone(lengths))
            return Shape::incomplete;
        shape = Shape::singleCodeOrNone;
    }

    // Symbols in canonical order: by code length, then by symbol.
    int offset[maxCodeBits + 2] = {};
    for (int length = 1; length <= maxCodeBits; ++length)
        offset[length + 1] = offset[length] + count[length];
    std::uint16_t sorted[fixedLiteralCodes];
    for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol)
        if (lengths[symbol])
            sorted[offset[lengths[symbol]]++] = static_cast<std::uint16_t>(symbol);
    const int codes = offset[maxCodeBits + 1];

    constexpr int root = T::rootBits;
    constexpr std::uint32_t rootSize = 1u << root;
    std::fill_n(table.entries.begin(), rootSize, entry(invalid, 0, 0) | static_cast<std::uint32_t>(maxLength));

    int remaining[maxCodeBits + 1];
    std::copy(std::begin(count), std::end(count), remaining);
    std::uint32_t code = 0; // the canonical code, first bit in the highest place
    std::uint32_t nextFree = rootSize;
    std::uint32_t subPrefix = ~0u, subBits = 0, subOffset = 0;
    for (int i = 0; i < codes; ++i) {
        const int symbol = sorted[i];
        const int length = lengths[symbol];
        // Deflate sends a code's first bit first, so tables are indexed by the reversed code.
        const std::uint32_t reversed = reverseBits(code, length);
        if (length <= root) {
            const std::uint32_t e = symbols[symbol] | static_cast<std::uint32_t>(length);
            for (std::uint32_t j = reversed; j < rootSize; j += 1u << length)
                table.entries[j] = e;
        } else {
            const std::uint32_t prefix = reversed & (rootSize - 1);
            if (prefix != subPrefix) {
                // Size the subtable to just hold the codes still to come under this prefix.
                int bits = length - root;
                int room = 1 << bits;
                while (bits + root < maxLength) {
                    room -= remaining[bits + root];
                    if (room <= 0)
                        break;
                    ++bits;
                    room <<= 1;
                }
                if (nextFree + (1u << bits) > table.entries.size())
                    throw std::logic_error("Deflate64 decoding table too small");
                subPrefix = prefix;
                subBits = static_cast<std::uint32_t>(bits);
                subOffset = nextFree;
                nextFree += 1u << bits;
                table.entries[prefix] = entry(link, subBits, subOffset) | static_cast<std::uint32_t>(root);
            }
            const std::uint32_t e = symbols[symbol] | static_cast<std::uint32_t>(length - root);
            for (std::uint32_t j = reversed >> root; j < (1u << subBits); j += 1u << (length - root))
                table.entries[subOffset + j] = e;
        }
        --remaining[length];
        ++code;
        if (i + 1 < codes)
            code <<= lengths[sorted[i + 1]] - length;
    }
    return shape;
}

struct FixedTables {
    LiteralTable literals;
    DistanceTable distances;
};

const FixedTables& fixedTables()
{
    static const FixedTables tables = [] {
        FixedTables t;
        std::uint8_t lengths[fixedLiteralCodes];
        std::fill(lengths, lengths + 144, 8);
        std::fill(lengths + 144, lengths + 256, 9);
        std::fill(lengths + 256, lengths + 280, 7);
        std::fill(lengths + 280, lengths + 288, 8);
        build(t.literals, lengths, literalSymbols.data());
        std::uint8_t distanceLengths[maxDistanceCodes];
        std::fill_n(distanceLengths, maxDistanceCodes, 5);
        build(t.distances, distanceLengths, distanceSymbols.data());
        return t;
    }();
    return tables;
}

std::uint64_t load64(const std::uint8_t* p)
{
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

class Inflater {
public:
    Inflater(const Deflate64Input& input, const Deflate64Output& output)
        : input_(input), output_(output), window_(new std::uint8_t[windowSize]), out_(window_.get()),
          flushed_(out_), flushAt_(out_ + historySize + flushSize)
    {
    }

    // run: decodes blocks up to the final one, hands the last output over, and returns how many
    // input bytes the stream took.
    std::uint64_t run()
    {
        bool last;
        do {
            last = bits(1);
            switch (bits(2)) {
            case 0: stored(); break;
            case 1: codes(fixedTables().literals, fixedTables().distances); break;
            case 2: dynamic(); break;
            default: fail(fault::blockType);
            }
        } while (!last);
        flush();
        return before_ + static_cast<std::uint64_t>(in_ - chunk_) - static_cast<std::uint64_t>(bitCount_ / 8);
    }

private:
    // The bit buffer holds bitCount_ unread bits, first bit lowest. Above them it may already hold
    // copies of the bytes at in_ (a whole 8-byte load is or-ed in at once); reading those bytes
    // again or-s in the same bits. bitCount_ goes below zero only once the input has ended: the
    // bits then read are zeros, and the symbol that read them reports the end of the input.
    std::uint64_t bitBuffer_ = 0;
    int bitCount_ = 0;

    // nextChunk: moves to the next input chunk; false when the input has ended.
    bool nextChunk()
    {
        if (ended_)
            return false;
        before_ += static_cast<std::uint64_t>(inEnd_ - chunk_);
        const std::span<const std::uint8_t> next = input_();
        if (next.empty()) {
            ended_ = true;
            chunk_ = in_ = inEnd_ = nullptr;
            return false;
        }
        chunk_ = in_ = next.data();
        inEnd_ = in_ + next.size();
        return true;
    }

    // refillSlow: tops the bit buffer up to at least 56 bits byte by byte, across chunks, or up
    // to the end of the input.
    void refillSlow()
    {
        while (bitCount_ <= 55) {
            if (in_ == inEnd_ && !nextChunk())
                return;
            bitBuffer_ |= std::uint64_t(*in_++) << bitCount_;
            bitCount_ += 8;
        }
    }

    // bits: the next n (at most 16) bits as a number, first bit lowest.
    std::uint32_t bits(int n)
    {
        if (bitCount_ < n) {
            refillSlow();
            if (bitCount_ < n)
                fail(fault::inputEnds);
        }
        const auto v = static_cast<std::uint32_t>(bitBuffer_ & ((1u << n) - 1));
        bitBuffer_ >>= n;
        bitCount_ -= n;
        return v;
    }

    // decode: one symbol of a code without subtables (the code-length code), as its entry.
    template <class T>
    std::uint32_t decode(const T& table)
    {
        if (bitCount_ < maxCodeBits)
            refillSlow();
        const std::uint32_t e = table.entries[bitBuffer_ & T::rootMask];
        const int n = static_cast<int>(dropOf(e));
        if (bitCount_ < n)
            fail(fault::inputEnds);
        bitBuffer_ >>= n;
        bitCount_ -= n;
        return e;
    }

    // stored: copies a stored block: from the next byte boundary, LEN, its complement NLEN, then
    // LEN raw bytes.
    void stored()
    {
        bits(bitCount_ & 7);
        const std::uint32_t length = bits(16);
        if (bits(16) != (~length & 0xffff))
            fail(fault::storedLength);
        std::size_t left = length;
        while (left && bitCount_ >= 8) {
            if (out_ >= flushAt_)
                flush();
            *out_++ = static_cast<std::uint8_t>(bits(8));
            --left;
        }
        if (bitCount_ == 0)
            bitBuffer_ = 0; // drop the copies of the bytes at in_, read below straight from input
        while (left) {
            if (out_ >= flushAt_)
                flush();
            if (in_ == inEnd_ && !nextChunk())
                fail(fault::inputEnds);
            const std::size_t n = std::min({left, static_cast<std::size_t>(inEnd_ - in_),
                                            static_cast<std::size_t>(flushAt_ - out_)});
            std::memcpy(out_, in_, n);
            out_ += n;
            in_ += n;
            left -= n;
        }
    }

    // dynamic: reads the block's code descriptions, builds its tables, then decodes its codes.
    // The literal/length and distance code lengths form one sequence, so a repeat may run from
    // one into the other.
    void dynamic()
    {
        const int literalCount = static_cast<int>(bits(5)) + 257;
        const int distanceCount = static_cast<int>(bits(5)) + 1;
        const int codeLengthCount = static_cast<int>(bits(4)) + 4;
        if (literalCount > maxLiteralCodes)
            fail(fault::tooManyLengthCodes);

        static constexpr std::uint8_t order[codeLengthCodes] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                                11, 4,  12, 3, 13, 2, 14, 1, 15};
        std::uint8_t lengths[maxLiteralCodes + maxDistanceCodes] = {};
        for (int i = 0; i < codeLengthCount; ++i)
            lengths[order[i]] = static_cast<std::uint8_t>(bits(3));
        buildChecked(codeLengthTable_, std::span(lengths, codeLengthCodes), codeLengthSymbols.data(), false,
                     fault::codeLengthsIncomplete, fault::codeLengthsOverSubscribed);

        const int total = literalCount + distanceCount;
        for (int i = 0; i < total;) {
            const std::uint32_t symbol = valueOf(decode(codeLengthTable_));
            if (symbol < 16) {
                lengths[i++] = static_cast<std::uint8_t>(symbol);
                continue;
            }
            std::uint8_t repeated = 0;
            int times;
            if (symbol == 16) {
                if (i == 0)
                    fail(fault::repeatWithoutLength);
                repeated = lengths[i - 1];
                times = 3 + static_cast<int>(bits(2));
            } else if (symbol == 17) {
                times = 3 + static_cast<int>(bits(3));
            } else {
                times = 11 + static_cast<int>(bits(7));
            }
            if (i + times > total)
                fail(fault::repeatTooLong);
            std::fill_n(lengths + i, times, repeated);
            i += times;
        }
        if (lengths[256] == 0)
            fail(fault::noEndOfBlock);

        buildChecked(literalTable_, std::span(lengths, literalCount), literalSymbols.data(), true,
                     fault::literalsIncomplete, fault::literalsOverSubscribed);
        buildChecked(distanceTable_, std::span(lengths + literalCount, distanceCount), distanceSymbols.data(), true,
                     fault::distancesIncomplete, fault::distancesOverSubscribed);
        codes(literalTable_, distanceTable_);
    }

    // buildChecked: builds a table of one of a dynamic block's codes, or fails with that code's
    // faults; singleAllowed says whether the code may be a single one-bit code or none.
    template <class T>
    static void buildChecked(T& table, std::span<const std::uint8_t> lengths, const std::uint32_t* symbols,
                             bool singleAllowed, const char* incomplete, const char* overSubscribed)
    {
        switch (build(table, lengths, symbols)) {
        case Shape::complete: return;
        case Shape::singleCodeOrNone:
            if (singleAllowed)
                return;
            fail(incomplete);
        case Shape::incomplete: fail(incomplete);
        case Shape::overSubscribed: fail(overSubscribed);
        }
    }

    // codes: decodes literals and matches up to the end-of-block code. The hot loop keeps the bit
    // buffer and both positions in locals: stores through out may alias any member.
    void codes(const LiteralTable& literals, const DistanceTable& distances)
    {
        std::uint64_t bitBuffer = bitBuffer_;
        int bitCount = bitCount_;
        const std::uint8_t* in = in_;
        const std::uint8_t* inEnd = inEnd_;
        std::uint8_t* out = out_;
        std::uint8_t* const window = window_.get();
        std::uint8_t* const flushAt = flushAt_;

        const auto spill = [&] {
            bitBuffer_ = bitBuffer;
            bitCount_ = bitCount;
            in_ = in;
            out_ = out;
        };
        const auto reload = [&] {
            bitBuffer = bitBuffer_;
            bitCount = bitCount_;
            in = in_;
            inEnd = inEnd_;
            out = out_;
        };
        // Afterwards at least 56 bits are buffered, unless the input has ended.
        const auto refill = [&] {
            if (inEnd - in >= 8) [[likely]] {
                bitBuffer |= load64(in) << bitCount;
                in += (63 - bitCount) >> 3;
                bitCount |= 56;
            } else {
                spill();
                refillSlow();
                reload();
            }
        };
        const auto drop = [&](std::uint32_t n) {
            bitBuffer >>= n;
            bitCount -= static_cast<int>(n);
        };
        // Reports a bad code, or the end of the input when the bits that made it were not there.
        const auto refuse = [&](const char* fault) {
            spill();
            fail(bitCount < 0 ? fault::inputEnds : fault);
        };

        for (;;) {
            if (out >= flushAt) {
                spill();
                flush();
                reload();
            }
            refill();
            std::uint32_t e = literals.entries[bitBuffer & LiteralTable::rootMask];
            if ((e & kindMask) == link) {
                drop(LiteralTable::rootBits);
                e = literals.entries[valueOf(e) + (bitBuffer & ((1u << extraOf(e)) - 1))];
            }
            drop(dropOf(e));
            if ((e & kindMask) == literal) [[likely]] {
                if (bitCount < 0)
                    refuse(fault::inputEnds);
                *out++ = static_cast<std::uint8_t>(valueOf(e));
                continue;
            }
            if ((e & kindMask) != base) {
                if ((e & kindMask) == endOfBlock && bitCount >= 0)
                    break;
                refuse(fault::invalidLiteralLength);
            }
            // Up to 15 + 16 bits so far: refill before the distance's 15 + 14.
            const std::size_t length = valueOf(e) + (bitBuffer & ((1u << extraOf(e)) - 1));
            drop(extraOf(e));
            refill();
            e = distances.entries[bitBuffer & DistanceTable::rootMask];
            if ((e & kindMask) == link) {
                drop(DistanceTable::rootBits);
                e = distances.entries[valueOf(e) + (bitBuffer & ((1u << extraOf(e)) - 1))];
            }
            drop(dropOf(e));
            if ((e & kindMask) != base)
                refuse(fault::invalidDistance);
            const std::size_t distance = valueOf(e) + (bitBuffer & ((1u << extraOf(e)) - 1));
            drop(extraOf(e));
            if (bitCount < 0)
                refuse(fault::inputEnds);
            if (distance > static_cast<std::size_t>(out - window))
                refuse(fault::distanceTooFar);

            // The window has room for a whole match and the slack behind it, so copies may run
            // in blocks past the match's end; each block reads only bytes already written.
            const std::uint8_t* from = out - distance;
            std::uint8_t* const end = out + length;
            if (distance >= 16) {
                do {
                    std::memcpy(out, from, 16);
                    out += 16;
                    from += 16;
                } while (out < end);
            } else if (distance >= 8) {
                do {
                    std::memcpy(out, from, 8);
                    out += 8;
                    from += 8;
                } while (out < end);
            } else if (distance == 1) {
                std::memset(out, *from, length);
            } else {
                do
                    *out++ = *from++;
                while (out < end);
            }
            out = end;
        }
        spill();
    }

    // flush: hands the output not yet delivered over, then keeps only the last 64 KiB as history
    // once the flush point has been passed.
    void flush()
    {
        if (out_ > flushed_)
            output_(std::span<const std::uint8_t>(flushed_, out_));
        if (out_ >= flushAt_) {
            std::memmove(window_.get(), out_ - historySize, historySize);
            out_ = window_.get() + historySize;
        }
        flushed_ = out_;
    }

    const Deflate64Input& input_;
    const Deflate64Output& output_;

    const std::uint8_t* chunk_ = nullptr; // the current input chunk: [chunk_, inEnd_), next byte in_
    const std::uint8_t* in_ = nullptr;
    const std::uint8_t* inEnd_ = nullptr;
    std::uint64_t before_ = 0; // input bytes in the chunks before the current one
    bool ended_ = false;

    std::unique_ptr<std::uint8_t[]> window_;
    std::uint8_t* out_;           // next output byte; a distance may reach back to window_
    std::uint8_t* flushed_;       // output before this has been delivered
    std::uint8_t* const flushAt_; // output reaching this is flushed before the next symbol

    CodeLengthTable codeLengthTable_;
    LiteralTable literalTable_;
    DistanceTable distanceTable_;
};

} // namespace

std::uint64_t inflate64(const Deflate64Input& input, const Deflate64Output& output)
{
    return std::make_unique<Inflater>(input, output)->run();
}

} // namespace Tavro::Updater::Core
