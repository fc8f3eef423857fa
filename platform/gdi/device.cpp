#include "platform/gdi/device.h"

#include <charconv>
#include <utility>

#include "platform/registry/registry.h"
#include "platform/spooler/spooler.h"

namespace platform {
namespace {

// Kept in hundredths of a millimetre so inch papers are exact (Executive is 184.15 mm wide).
struct PaperEntry {
    std::int16_t code;
    int widthHundredthMm;
    int heightHundredthMm;
};

// Portrait sizes.
constexpr PaperEntry PAPERS[] = {
    {DMPAPER_LETTER, 21590, 27940},     // 8 1/2 x 11 in
    {2, 21590, 27940},                  // Letter Small
    {3, 27940, 43180},                  // Tabloid 11 x 17 in
    {4, 43180, 27940},                  // Ledger 17 x 11 in
    {DMPAPER_LEGAL, 21590, 35560},      // 8 1/2 x 14 in
    {6, 13970, 21590},                  // Statement 5 1/2 x 8 1/2 in
    {DMPAPER_EXECUTIVE, 18415, 26670},  // 7 1/4 x 10 1/2 in
    {DMPAPER_A3, 29700, 42000},
    {DMPAPER_A4, 21000, 29700},
    {10, 21000, 29700},  // A4 Small
    {DMPAPER_A5, 14800, 21000},
    {DMPAPER_B4, 25700, 36400},  // B4 (JIS)
    {DMPAPER_B5, 18200, 25700},  // B5 (JIS)
    {14, 21590, 33020},          // Folio 8 1/2 x 13 in
    {15, 21500, 27500},          // Quarto
};

const PaperEntry* find_paper(std::int16_t code) {
    for (const PaperEntry& entry : PAPERS) {
        if (entry.code == code) return &entry;
    }
    return nullptr;
}

constexpr int DEFAULT_DPI = 300;

constexpr int round_div(long long numerator, long long denominator) {
    return static_cast<int>((numerator + denominator / 2) / denominator);
}

// Whole device pixels: a pixel that does not fit on the paper is not printed.
constexpr int floor_div(long long numerator, long long denominator) {
    return static_cast<int>(numerator / denominator);
}

// A profile number of "Profile\\Screen", or fallback when missing, malformed or not positive.
int screen_setting(const char* name, int fallback) {
    std::optional<std::string> text = profile_string("Screen", name);
    if (!text) return fallback;
    int value = 0;
    const char* end = text->data() + text->size();
    auto [ptr, ec] = std::from_chars(text->data(), end, value);
    if (ec != std::errc() || ptr != end || value <= 0) return fallback;
    return value;
}

}  // namespace

std::optional<PaperSize> paper_size(std::int16_t paperCode) {
    const PaperEntry* entry = find_paper(paperCode);
    if (entry == nullptr) return std::nullopt;
    return PaperSize{round_div(entry->widthHundredthMm, 10),
                     round_div(entry->heightHundredthMm, 10)};
}

std::unique_ptr<DeviceContext> DeviceContext::create_printer(const std::string& printerName,
                                                             const DeviceMode& mode) {
    if (!Printer::open(printerName)) return nullptr;
    std::unique_ptr<DeviceContext> dc(new DeviceContext());
    dc->isPrinter_ = true;
    dc->printerName_ = printerName;
    dc->mode_ = DeviceMode{};
    dc->mode_.printQuality = DEFAULT_DPI;
    dc->reset(mode);
    return dc;
}

std::unique_ptr<DeviceContext> DeviceContext::create_screen() {
    std::unique_ptr<DeviceContext> dc(new DeviceContext());
    dc->horzRes_ = screen_setting("Width", 1024);
    dc->vertRes_ = screen_setting("Height", 768);
    dc->horzSizeMm_ = screen_setting("WidthMm", 320);
    dc->vertSizeMm_ = screen_setting("HeightMm", 240);
    dc->dpiX_ = dc->dpiY_ = screen_setting("Dpi", 96);
    return dc;
}

bool DeviceContext::reset(const DeviceMode& mode) {
    if (!isPrinter_) return false;
    // Only the fields the mask names change; values a printer cannot take fall back to the
    // defaults (portrait, A4, 300 dpi) rather than giving a context without a page size.
    if (mode.fields & DM_ORIENTATION) {
        mode_.orientation =
            mode.orientation == DMORIENT_LANDSCAPE ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
    }
    if (mode.fields & DM_PAPERSIZE) {
        mode_.paperSize = find_paper(mode.paperSize) ? mode.paperSize : DMPAPER_A4;
    }
    if (mode.fields & DM_PRINTQUALITY) {
        mode_.printQuality = mode.printQuality > 0 ? mode.printQuality : DEFAULT_DPI;
    }
    mode_.fields = DM_ORIENTATION | DM_PAPERSIZE | DM_PRINTQUALITY;

    const PaperEntry* paper = find_paper(mode_.paperSize);
    int width = paper->widthHundredthMm;
    int height = paper->heightHundredthMm;
    if (mode_.orientation == DMORIENT_LANDSCAPE) std::swap(width, height);
    const int dpi = mode_.printQuality;
    horzSizeMm_ = round_div(width, 100);
    vertSizeMm_ = round_div(height, 100);
    // Hundredths of a millimetre to whole pixels: 2540 to the inch. A driver reports the pixels
    // that fit on the paper (A4 at 600 dpi is 4960 wide), and so do the spool files it writes:
    // with a width one pixel above the page width, every frame worked out from them would come
    // out short of the paper (20995 instead of 21000 hundredths of a millimetre for A4).
    horzRes_ = floor_div(static_cast<long long>(width) * dpi, 2540);
    vertRes_ = floor_div(static_cast<long long>(height) * dpi, 2540);
    dpiX_ = dpiY_ = dpi;
    return true;
}

int DeviceContext::caps(DeviceCap index) const {
    switch (index) {
        case DeviceCap::HORZSIZE:
            return horzSizeMm_;
        case DeviceCap::VERTSIZE:
            return vertSizeMm_;
        case DeviceCap::HORZRES:
            return horzRes_;
        case DeviceCap::VERTRES:
            return vertRes_;
        case DeviceCap::LOGPIXELSX:
            return dpiX_;
        case DeviceCap::LOGPIXELSY:
            return dpiY_;
    }
    return 0;
}

}  // namespace platform
