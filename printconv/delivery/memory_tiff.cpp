/*
 * Gives libtiff file callbacks that work on a byte vector and a position. The open call passes the
 * MemoryTiff's address as the handle; read, write and seek cast it back and share that one
 * position.
 */
#include "printconv/delivery/memory_tiff.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace printconv {

namespace {

tmsize_t memory_read(thandle_t handle, void* data, tmsize_t size) {
    MemoryTiff& t = *static_cast<MemoryTiff*>(handle);
    // A position at or past the end reads as end of file. Otherwise the read is cut to what is
    // left: with 10 bytes and position 8, a request for 5 returns 2.
    if (size <= 0 || t.position >= t.bytes.size()) return 0;
    const auto n =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(size), t.bytes.size() - t.position);
    std::memcpy(data, t.bytes.data() + t.position, n);
    t.position += n;
    return static_cast<tmsize_t>(n);
}

tmsize_t memory_write(thandle_t handle, void* data, tmsize_t size) {
    MemoryTiff& t = *static_cast<MemoryTiff*>(handle);
    if (size <= 0) return 0;
    const std::uint64_t end = t.position + static_cast<std::uint64_t>(size);
    if (end > (std::uint64_t{1} << 32)) return -1;  // beyond what a classic TIFF can address
    // After a seek past the end, resize fills the gap with zeros.
    if (end > t.bytes.size()) t.bytes.resize(end);
    std::memcpy(t.bytes.data() + t.position, data, static_cast<std::size_t>(size));
    t.position = end;
    return size;
}

toff_t memory_seek(thandle_t handle, toff_t offset, int whence) {
    MemoryTiff& t = *static_cast<MemoryTiff*>(handle);
    switch (whence) {
        case SEEK_SET:
            t.position = offset;
            break;
        case SEEK_CUR:
            // toff_t is unsigned, so a negative offset arrives as a huge value and the addition
            // wraps round to the earlier position.
            t.position += offset;
            break;
        case SEEK_END:
            t.position = t.bytes.size() + offset;
            break;
        default:
            return static_cast<toff_t>(-1);
    }
    return t.position;
}

// The vector belongs to the caller, so closing frees nothing and the bytes stay readable.
int memory_close(thandle_t) {
    return 0;
}
toff_t memory_size(thandle_t handle) {
    return static_cast<MemoryTiff*>(handle)->bytes.size();
}
// Returning 0 declines the mapping, and libtiff uses the read callback instead.
int memory_map(thandle_t, void**, toff_t*) {
    return 0;
}
void memory_unmap(thandle_t, void*, toff_t) {}

}  // namespace

TIFF* open_memory_tiff(MemoryTiff& memory, const char* name, const char* mode,
                       TIFFOpenOptions* options) {
    return TIFFClientOpenExt(name, mode, &memory, memory_read, memory_write, memory_seek,
                             memory_close, memory_size, memory_map, memory_unmap, options);
}

}  // namespace printconv
