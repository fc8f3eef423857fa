#pragma once
// Playing an enhanced metafile into a 24-bit bitmap section (PlayEnhMetaFile on a memory
// context): the records our recorder writes, and any metafile that uses the same records.
//
// The picture frame of the header (0.01 mm, mapped to reference-device pixels by the header's
// device size) is stretched onto the destination rectangle. Coverage comes from cairo with
// antialiasing off (a pixel is in when its centre is); every covered pixel is then combined into
// the bitmap by our own code, with the drawing mode's raster operation, so XOR, mask, merge and
// the other binary modes work as on the engine's bitmaps. Pens of width 0 or 1 (after scaling,
// below 1.5 pixels) are stepped pixel by pixel, the last pixel of a line left out; bitmaps are
// stretched by the stretch mode (BLACKONWHITE and WHITEONBLACK keep the dark or light pixels of
// what is shrunk, HALFTONE averages, COLORONCOLOR samples). Text is drawn with the same FreeType
// face that the converter measured with, each character at its advance.
//
// Records of kinds the player does not know are passed over, as the engine passes over records
// it has no use for.

#include <cstdint>
#include <memory>

#include "platform/emf/emf_format.h"
#include "platform/emf/emf_reader.h"
#include "platform/gdi/dib_section.h"

namespace platform {

class MetafilePlayer {
  public:
    MetafilePlayer();
    ~MetafilePlayer();
    MetafilePlayer(const MetafilePlayer&) = delete;
    MetafilePlayer& operator=(const MetafilePlayer&) = delete;

    // Plays the metafile into the rectangle (right and bottom exclusive, bitmap pixels from the
    // top-left corner). Fonts realised here, and bitmaps as they were stretched, are kept for
    // the next metafile played by this player, so a job realises each font once and stretches a
    // logo that every page draws at the same place once.
    void play(const emf::EnhMetafile& metafile, DibSection& target, const emf::Rect& destination);

  private:
    struct Kept;
    std::unique_ptr<Kept> kept_;
};

}  // namespace platform
