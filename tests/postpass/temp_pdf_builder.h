#pragma once
// Builds temporary PDF files in the PDF writer's uncompressed layout, byte for byte, together with
// the tables a closed writer hands to the post-pass. Tests change single objects to produce the
// damaged and unexpected forms the post-pass must survive.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "printconv/postpass/post_pass.h"

namespace postpass_test {

struct Rgb {
    std::uint8_t r, g, b;
};

class TempPdfBuilder {
  public:
    TempPdfBuilder();

    void begin_page(int width, int height);
    // Appends content lines to the open contents section.
    void content(std::string_view lines);
    void end_page();

    // Image XObjects as the writer writes them for raw memory images; inside a page the contents
    // section is closed around them and the image is placed at (x, y) in its own pixel size.
    long image_rgb(int width, int height, const std::vector<std::uint8_t>& samples);
    long image_indexed(int width, int height, int bitsPerComponent, const std::vector<Rgb>& palette,
                       const std::vector<std::uint8_t>& samples);
    long image_gray1(int width, int height, const std::vector<std::uint8_t>& samples);
    // Any other raw image; colorSpaceLine is the /ColorSpace value with its line end.
    long image_other(int width, int height, int bits, std::string_view colorSpaceLine,
                     const std::vector<std::uint8_t>& samples);
    void place_last_image(float x, float y);

    // Writes any object body verbatim as the next object (for unexpected forms).
    long raw_object(std::string_view body);

    // Closes the document and returns its bytes; input receives the writer's tables.
    std::string finish(printconv::PostPassInput& input);

    const std::vector<long>& content_objects() const { return contentObjects_; }

  private:
    long alloc();
    void begin_object(long number);
    long write_stream(long number, std::string_view dictionaryHead, std::string_view data,
                      bool lineEndAfterData);
    void begin_section();
    void end_section();
    long write_image(int width, int height, int bits, std::string_view colorSpace,
                     const std::vector<std::uint8_t>& samples);

    std::string out_;
    std::vector<long> offsets_;  // index = object number; -1 not written
    std::vector<long> pages_;
    std::vector<long> sections_;
    std::vector<long> contentObjects_;
    std::vector<long> xobjects_;
    std::vector<std::pair<int, int>> imageSizes_;  // per XObject: width, height
    std::vector<int> usedOnPage_;                  // XObject indices placed on the open page
    bool inPage_ = false;
    bool sectionOpen_ = false;
    bool pageHasImage_ = false;
    long sectionNumber_ = 0;
    long sectionLength_ = 0;
    std::size_t sectionStart_ = 0;
    int pageWidth_ = 0, pageHeight_ = 0;
};

// Writes bytes to a file (test helper).
void write_file(const std::filesystem::path& path, std::string_view bytes);
std::string read_file(const std::filesystem::path& path);

}  // namespace postpass_test
