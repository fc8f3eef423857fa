#pragma once
// The PDF post-pass: copies the writer's closed temporary PDF object by object into the output
// file, compressing on the way (content streams with Flate; RGB images with JPEG, palette and
// 4-bit images with Flate, 1-bit images with CCITT fax coding), and writes a new cross-reference
// table and trailer.

#include <filesystem>
#include <vector>

namespace printconv {

struct PostPassInput {
    std::filesystem::path temporaryPath;  // the writer's closed temporary PDF
    std::filesystem::path outputPath;
    std::vector<long> objectOffsets;  // index = object number (entry 0 unused)
    long objectCount = 0;             // highest object number
    long xrefOffset = 0;              // offset of the temporary file's xref table
    long catalogObject = 0, infoObject = 0;
    std::vector<long> xobjectNumbers;  // image XObjects in the order written
    std::vector<long> contentObjects;  // content streams, page after page
    int farb = 0;                      // setting "Farb" (0 when missing or not 4 bytes)
    int swartz = 0;                    // setting "Swartz"
};

// Writes the output file. Returns false when it gave up before writing one (no file is left), or
// when the output could not be written completely, a write failing (the short file is left for
// the caller, which must not deliver it).
bool finish_pdf(const PostPassInput& input);

}  // namespace printconv
