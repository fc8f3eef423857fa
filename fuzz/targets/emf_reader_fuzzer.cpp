// libFuzzer target for the enhanced-metafile reader: any bytes as a metafile. It must refuse or
// decode, and every span of a decoded record must lie inside the file's bytes.

#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "platform/emf/emf_reader.h"

namespace {

unsigned sum(std::span<const std::uint8_t> bytes) {
    unsigned s = 0;
    for (auto b : bytes)
        s += b;
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto metafile = platform::emf::EnhMetafile::parse(std::vector<std::uint8_t>(data, data + size));
    if (!metafile) return 0;
    unsigned sink = metafile->header().description.size();
    for (const auto& record : metafile->records()) {
        sink += sum(record.bytes);
        if (const auto* blit = std::get_if<platform::emf::BitBltRecord>(&record.view)) {
            sink += sum(blit->bitmapInfo) + sum(blit->bits);
        } else if (const auto* stretch =
                       std::get_if<platform::emf::StretchDIBitsRecord>(&record.view)) {
            sink += sum(stretch->bitmapInfo) + sum(stretch->bits);
        } else if (const auto* text = std::get_if<platform::emf::ExtTextOutRecord>(&record.view)) {
            sink += text->text.size() + text->dx.size();
        } else if (const auto* poly = std::get_if<platform::emf::PolyRecord>(&record.view)) {
            sink += poly->points.size();
        }
    }
    asm volatile("" : : "r"(sink));
    return 0;
}
