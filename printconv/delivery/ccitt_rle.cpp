#include "printconv/delivery/ccitt_rle.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace printconv {

namespace {

struct Code {
    std::uint16_t bits;   // the code, right-aligned
    std::uint8_t length;  // its number of bits
};

// The tables keep their grid.
// clang-format off
// Terminating codes, run lengths 0..63.
constexpr Code WHITE_TERMINATING[64] = {
    {0b00110101, 8}, {0b000111, 6},   {0b0111, 4},     {0b1000, 4},     {0b1011, 4},
    {0b1100, 4},     {0b1110, 4},     {0b1111, 4},     {0b10011, 5},    {0b10100, 5},
    {0b00111, 5},    {0b01000, 5},    {0b001000, 6},   {0b000011, 6},   {0b110100, 6},
    {0b110101, 6},   {0b101010, 6},   {0b101011, 6},   {0b0100111, 7},  {0b0001100, 7},
    {0b0001000, 7},  {0b0010111, 7},  {0b0000011, 7},  {0b0000100, 7},  {0b0101000, 7},
    {0b0101011, 7},  {0b0010011, 7},  {0b0100100, 7},  {0b0011000, 7},  {0b00000010, 8},
    {0b00000011, 8}, {0b00011010, 8}, {0b00011011, 8}, {0b00010010, 8}, {0b00010011, 8},
    {0b00010100, 8}, {0b00010101, 8}, {0b00010110, 8}, {0b00010111, 8}, {0b00101000, 8},
    {0b00101001, 8}, {0b00101010, 8}, {0b00101011, 8}, {0b00101100, 8}, {0b00101101, 8},
    {0b00000100, 8}, {0b00000101, 8}, {0b00001010, 8}, {0b00001011, 8}, {0b01010010, 8},
    {0b01010011, 8}, {0b01010100, 8}, {0b01010101, 8}, {0b00100100, 8}, {0b00100101, 8},
    {0b01011000, 8}, {0b01011001, 8}, {0b01011010, 8}, {0b01011011, 8}, {0b01001010, 8},
    {0b01001011, 8}, {0b00110010, 8}, {0b00110011, 8}, {0b00110100, 8},
};

constexpr Code BLACK_TERMINATING[64] = {
    {0b0000110111, 10},   {0b010, 3},           {0b11, 2},            {0b10, 2},
    {0b011, 3},           {0b0011, 4},          {0b0010, 4},          {0b00011, 5},
    {0b000101, 6},        {0b000100, 6},        {0b0000100, 7},       {0b0000101, 7},
    {0b0000111, 7},       {0b00000100, 8},      {0b00000111, 8},      {0b000011000, 9},
    {0b0000010111, 10},   {0b0000011000, 10},   {0b0000001000, 10},   {0b00001100111, 11},
    {0b00001101000, 11},  {0b00001101100, 11},  {0b00000110111, 11},  {0b00000101000, 11},
    {0b00000010111, 11},  {0b00000011000, 11},  {0b000011001010, 12}, {0b000011001011, 12},
    {0b000011001100, 12}, {0b000011001101, 12}, {0b000001101000, 12}, {0b000001101001, 12},
    {0b000001101010, 12}, {0b000001101011, 12}, {0b000011010010, 12}, {0b000011010011, 12},
    {0b000011010100, 12}, {0b000011010101, 12}, {0b000011010110, 12}, {0b000011010111, 12},
    {0b000001101100, 12}, {0b000001101101, 12}, {0b000011011010, 12}, {0b000011011011, 12},
    {0b000001010100, 12}, {0b000001010101, 12}, {0b000001010110, 12}, {0b000001010111, 12},
    {0b000001100100, 12}, {0b000001100101, 12}, {0b000001010010, 12}, {0b000001010011, 12},
    {0b000000100100, 12}, {0b000000110111, 12}, {0b000000111000, 12}, {0b000000100111, 12},
    {0b000000101000, 12}, {0b000001011000, 12}, {0b000001011001, 12}, {0b000000101011, 12},
    {0b000000101100, 12}, {0b000001011010, 12}, {0b000001100110, 12}, {0b000001100111, 12},
};

// Make-up codes, index k for a run of 64 × k (k 1..40); from 1792 on both colours share them.
constexpr Code WHITE_MAKE_UP[41] = {
    {0, 0},
    {0b11011, 5},        {0b10010, 5},        {0b010111, 6},       {0b0110111, 7},
    {0b00110110, 8},     {0b00110111, 8},     {0b01100100, 8},     {0b01100101, 8},
    {0b01101000, 8},     {0b01100111, 8},     {0b011001100, 9},    {0b011001101, 9},
    {0b011010010, 9},    {0b011010011, 9},    {0b011010100, 9},    {0b011010101, 9},
    {0b011010110, 9},    {0b011010111, 9},    {0b011011000, 9},    {0b011011001, 9},
    {0b011011010, 9},    {0b011011011, 9},    {0b010011000, 9},    {0b010011001, 9},
    {0b010011010, 9},    {0b011000, 6},       {0b010011011, 9},    {0b00000001000, 11},
    {0b00000001100, 11}, {0b00000001101, 11}, {0b000000010010, 12}, {0b000000010011, 12},
    {0b000000010100, 12}, {0b000000010101, 12}, {0b000000010110, 12}, {0b000000010111, 12},
    {0b000000011100, 12}, {0b000000011101, 12}, {0b000000011110, 12}, {0b000000011111, 12},
};

constexpr Code BLACK_MAKE_UP[41] = {
    {0, 0},
    {0b0000001111, 10},    {0b000011001000, 12},  {0b000011001001, 12},  {0b000001011011, 12},
    {0b000000110011, 12},  {0b000000110100, 12},  {0b000000110101, 12},  {0b0000001101100, 13},
    {0b0000001101101, 13}, {0b0000001001010, 13}, {0b0000001001011, 13}, {0b0000001001100, 13},
    {0b0000001001101, 13}, {0b0000001110010, 13}, {0b0000001110011, 13}, {0b0000001110100, 13},
    {0b0000001110101, 13}, {0b0000001110110, 13}, {0b0000001110111, 13}, {0b0000001010010, 13},
    {0b0000001010011, 13}, {0b0000001010100, 13}, {0b0000001010101, 13}, {0b0000001011010, 13},
    {0b0000001011011, 13}, {0b0000001100100, 13}, {0b0000001100101, 13}, {0b00000001000, 11},
    {0b00000001100, 11},   {0b00000001101, 11},   {0b000000010010, 12},  {0b000000010011, 12},
    {0b000000010100, 12},  {0b000000010101, 12},  {0b000000010110, 12},  {0b000000010111, 12},
    {0b000000011100, 12},  {0b000000011101, 12},  {0b000000011110, 12},  {0b000000011111, 12},
};

// clang-format on

constexpr std::uint32_t LONGEST_MAKE_UP = 2560;

// Codes collected in a 64-bit word from its top down and stored 32 bits at a time.
class BitWriter {
  public:
    explicit BitWriter(std::uint8_t* out) : out_(out) {}

    void put(Code code) {
        // Fewer than 32 bits wait in the word, so a code of up to 13 bits always fits.
        word_ |= std::uint64_t{code.bits} << (64 - used_ - code.length);
        used_ += code.length;
        if (used_ >= 32) {
            const auto high = static_cast<std::uint32_t>(word_ >> 32);
            out_[count_] = static_cast<std::uint8_t>(high >> 24);
            out_[count_ + 1] = static_cast<std::uint8_t>(high >> 16);
            out_[count_ + 2] = static_cast<std::uint8_t>(high >> 8);
            out_[count_ + 3] = static_cast<std::uint8_t>(high);
            count_ += 4;
            word_ <<= 32;
            used_ -= 32;
        }
    }

    // The row ends on a byte boundary: the last byte padded with zero bits.
    std::size_t finish() {
        for (; used_ > 0; used_ = used_ > 8 ? used_ - 8 : 0) {
            out_[count_++] = static_cast<std::uint8_t>(word_ >> 56);
            word_ <<= 8;
        }
        return count_;
    }

  private:
    std::uint8_t* out_;
    std::size_t count_ = 0;
    std::uint64_t word_ = 0;
    unsigned used_ = 0;
};

// A run: make-up codes of the longest length while the rest still needs one longer than that,
// one make-up code for the rest's multiple of 64, then the terminating code.
void put_run(BitWriter& writer, std::uint32_t run, bool black) {
    const Code* terminating = black ? BLACK_TERMINATING : WHITE_TERMINATING;
    if (run >= 64) {
        const Code* makeUp = black ? BLACK_MAKE_UP : WHITE_MAKE_UP;
        while (run >= LONGEST_MAKE_UP + 64) {
            writer.put(makeUp[LONGEST_MAKE_UP / 64]);
            run -= LONGEST_MAKE_UP;
        }
        writer.put(makeUp[run / 64]);
        run %= 64;
    }
    writer.put(terminating[run]);
}

// 64 pixels of the row from the byte that holds pixel x on, the first in the top bit; bytes
// beyond the row read as zero.
std::uint64_t load_word(const std::uint8_t* bits, std::size_t rowBytes, std::uint32_t x) {
    const std::size_t at = x >> 3;
    std::uint64_t word = 0;
    if (at + 8 <= rowBytes) {
        std::memcpy(&word, bits + at, 8);
        if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    } else {
        for (std::size_t i = 0; at + i < rowBytes; ++i)
            word |= std::uint64_t{bits[at + i]} << (56 - 8 * i);
    }
    return word;
}

}  // namespace

std::size_t ccitt_rle_code_row(const std::uint8_t* bits, std::uint32_t width, std::uint8_t* out) {
    const std::size_t rowBytes = (std::size_t{width} + 7) / 8;
    BitWriter writer(out);
    bool black = false;     // the colour of the run being measured; a row starts with white
    std::uint32_t run = 0;  // its pixels so far
    std::uint32_t x = 0;
    while (x < width) {
        // The next pixels in the top bits of a word: as many as it holds whole, none past the
        // row's end. Each change of colour among them ends a run.
        const unsigned skip = x & 7;
        std::uint64_t word = load_word(bits, rowBytes, x) << skip;
        unsigned count = std::min<std::uint32_t>(64 - skip, width - x);
        x += count;
        for (;;) {
            // Leading zeros of the word, black taken as white, are the run's pixels here.
            const std::uint64_t same = black ? ~word : word;
            const unsigned n = same == 0 ? 64 : static_cast<unsigned>(std::countl_zero(same));
            if (n >= count) {
                run += count;
                break;
            }
            put_run(writer, run + n, black);
            black = !black;
            run = 0;
            word <<= n;
            count -= n;
        }
    }
    put_run(writer, run, black);  // the run that reaches the row's end
    return writer.finish();
}

}  // namespace printconv
