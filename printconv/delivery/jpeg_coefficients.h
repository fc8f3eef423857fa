#pragma once
// A page's quantised DCT coefficients for a baseline JPEG file (three components, chroma at half
// width and half height), computed as the JPEG library's own compressor computes them from 8-bit
// rows: fixed-point RGB to YCbCr, edges padded by repeating the last column and row, 2x2 averaging
// with alternating bias, the accurate integer DCT and rounded quantisation. The library, given
// these coefficients, writes the same file byte for byte as from the rows, but a page of paper
// costs next to nothing: a block of one colour has only its DC coefficient, found in a table.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/os/page_memory.h"

namespace printconv {

using CoefficientBlock = std::int16_t[64];  // natural (row by row) order

// One quantisation table as the quantiser applies it: the divisor of coefficient k is
// quantval[k] x 8 (the DCT's output is eight times the true one), and the rounded quotient
// sign(v) x ((|v| + divisor / 2) / divisor) is taken as a 16-bit reciprocal multiply.
class JpegQuantizer {
  public:
    // quantval: the table's 64 values (1..255 in a baseline file), natural order.
    explicit JpegQuantizer(const std::uint16_t* quantval);

    // One value (|value| < 32768) of coefficient k, quantised.
    std::int16_t quantize(int k, std::int32_t value) const;
    // A block of DCT output.
    void quantize_block(const std::int16_t* dct, std::int16_t* out) const;
    // The DC coefficient of a block whose 64 samples are all `sample`.
    std::int16_t uniform_dc(std::uint8_t sample) const { return uniformDc_[sample]; }

  private:
    alignas(16) std::array<std::uint16_t, 64> reciprocal_{};
    alignas(16) std::array<std::uint16_t, 64> correction_{};
    alignas(16) std::array<std::uint16_t, 64> scale_{};  // 1 << (32 - shift)
    std::array<std::uint8_t, 64> shift_{};               // the product's right shift, 17..26
    std::array<std::int16_t, 256> uniformDc_{};
};

// The accurate integer forward DCT of one block in place: in, samples minus 128; out, the
// coefficients times eight.
void jpeg_forward_dct(std::int16_t* block);
// The same for machines without SIMD code, and the reference the SIMD code is held to.
void jpeg_forward_dct_scalar(std::int16_t* block);

// 8 x 8 blocks of samples to quantised coefficients for one table. It remembers the blocks it
// has coded lately: the pages of a job repeat much of their ink (rules, letters at the same
// places), and a block met again needs no DCT. A block is known again only when all its 64
// samples are the same.
class JpegBlockCoder {
  public:
    explicit JpegBlockCoder(const std::uint16_t* quantval);

    bool has_table(const std::uint16_t* quantval) const;
    const JpegQuantizer& quantizer() const { return quantizer_; }
    // One block; its rows stride bytes apart.
    void code(const std::uint8_t* samples, std::size_t stride, std::int16_t* coefficients);

  private:
    static constexpr int RECENT_BITS = 11;
    struct Entry {
        std::uint64_t rows[8];  // all zero in an empty entry: a uniform block never comes here
        CoefficientBlock coefficients;
    };
    std::array<std::uint16_t, 64> quantval_{};
    JpegQuantizer quantizer_;
    // By a hash of the samples; page memory, whose zeros are empty entries without a pass over
    // them and without a page fault for every 4 KiB of them.
    platform::PageMemory recentMemory_;
    Entry* recent_ = nullptr;
};

// The coefficients of one band of 16 rows (one row of MCUs) of a page of a given width.
class JpegBandCoder {
  public:
    JpegBandCoder(std::int32_t width, JpegBlockCoder& luma, JpegBlockCoder& chroma);

    // rows: the band's 16 rows of blue, green, red pixels, top first; past the page's last row
    // its last row again (the same pointer). chromaRows: how many of the band's 8 chroma rows
    // the page reaches (the rest repeat the last of them, as the library pads the subsampled
    // planes). Writes the page's luma blocks (width / 8 rounded up) to luma0 and to luma1 (none
    // when null: the page ends in the band's upper half), those of the chroma to cb and to cr.
    // white[r]: on entry true for a row known to be paper (not looked at), false for a row to
    // look at; on return whether every byte of row r is 0xFF, each row looked at once.
    void code(const std::uint8_t* const* rows, int chromaRows, CoefficientBlock* luma0,
              CoefficientBlock* luma1, CoefficientBlock* cb, CoefficientBlock* cr, bool* white);

  private:
    // The MCU of pixel columns 16 m .. 16 m + 15: four luma blocks, one of each chroma.
    void code_mcu(const std::uint8_t* const* rows, const bool* white, int chromaRows,
                  std::int32_t m, CoefficientBlock* luma0, CoefficientBlock* luma1,
                  CoefficientBlock* cb, CoefficientBlock* cr);

    std::int32_t width_;
    std::int32_t lumaBlocks_;
    std::int32_t chromaBlocks_;
    JpegBlockCoder& luma_;
    JpegBlockCoder& chroma_;
    CoefficientBlock whiteLuma_{};  // the blocks of paper
    CoefficientBlock whiteChroma_{};
    std::vector<bool> inked_;  // of the band's MCUs
    // One MCU's samples: full resolution 16 x 16, chroma subsampled 8 x 8.
    alignas(16) std::uint8_t y_[256]{};
    alignas(16) std::uint8_t cbFull_[256]{};
    alignas(16) std::uint8_t crFull_[256]{};
    alignas(16) std::uint8_t cb_[64]{};
    alignas(16) std::uint8_t cr_[64]{};
};

}  // namespace printconv
