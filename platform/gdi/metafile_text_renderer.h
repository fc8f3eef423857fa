#pragma once
// Private to the metafile player: the fonts of played text. Each logical font is realised once
// through the same matching as the converter's measurements (platform::Font), and cairo draws
// with a FreeType face opened on the same font file and face index.

#include <cairo.h>

#include <memory>
#include <utility>
#include <vector>

#include "platform/emf/emf_format.h"
#include "platform/gdi/font.h"

namespace platform::player {

class TextRenderer {
  public:
    struct Realised {
        std::unique_ptr<Font> font;
        cairo_font_face_t* face = nullptr;  // owns its FreeType face
        TextMetrics metrics;
    };

    TextRenderer() = default;
    TextRenderer(const TextRenderer&) = delete;
    TextRenderer& operator=(const TextRenderer&) = delete;
    ~TextRenderer();

    // The realised font, or nullptr when no installed font can stand for it.
    const Realised* realise(const emf::LogFont& logical);

  private:
    // Fonts of a job are few; a damaged metafile with endless fonts cannot hold more than this.
    static constexpr std::size_t CAPACITY = 64;
    std::vector<std::pair<emf::LogFont, std::unique_ptr<Realised>>> cache_;
};

}  // namespace platform::player
