#pragma once
// Stamping a new reference device into a finished metafile. A page metafile is recorded on one
// device context, but its player must see the device size that held when the page ended.

#include <cstdint>
#include <filesystem>
#include <span>

#include "platform/emf/emf_format.h"

namespace platform::emf {

// Writes szlDevice and szlMillimeters (and szlMicrometers, where the header has that extension)
// into the header of a metafile, in memory or in a file. False, with nothing changed, when the
// bytes do not start with an EMF header or the file cannot be read and written.
bool stamp_device_size(std::span<std::uint8_t> metafile, Size pixels, Size millimeters);
bool stamp_device_size(const std::filesystem::path& path, Size pixels, Size millimeters);

}  // namespace platform::emf
