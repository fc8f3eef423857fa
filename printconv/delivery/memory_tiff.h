#pragma once

#include <tiffio.h>

#include <cstdint>
#include <vector>

namespace printconv {

// A TIFF file put together in memory. libtiff writes every strip with a seek and a write of its
// own: a page of one-row strips would cost two system calls per row, so page images are put
// together here and written out in one piece; their bytes are the same.
struct MemoryTiff {
    std::vector<std::uint8_t> bytes;
    std::uint64_t position = 0;
};

// libtiff on the memory, mode as for TIFFOpen (to read back what was written, set position to 0
// first); options may be null. The memory must outlive the handle.
TIFF* open_memory_tiff(MemoryTiff& memory, const char* name, const char* mode,
                       TIFFOpenOptions* options = nullptr);

}  // namespace printconv
