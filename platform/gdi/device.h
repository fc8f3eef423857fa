#pragma once
// Device contexts of the virtual printer and of the screen.
//
// The printer is a model: paper sizes from the device-mode paper codes, orientation and the
// print quality (dots per inch) give the capabilities a real driver would report. The whole paper
// is printable, so HORZRES x VERTRES pixels cover HORZSIZE x VERTSIZE millimetres.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform {

// Device-mode field mask bits, numbered as the system numbers them.
constexpr std::uint32_t DM_ORIENTATION = 0x00000001;
constexpr std::uint32_t DM_PAPERSIZE = 0x00000002;
constexpr std::uint32_t DM_PRINTQUALITY = 0x00000400;

constexpr std::int16_t DMORIENT_PORTRAIT = 1;
constexpr std::int16_t DMORIENT_LANDSCAPE = 2;

// Paper codes of the device mode.
constexpr std::int16_t DMPAPER_LETTER = 1;
constexpr std::int16_t DMPAPER_LEGAL = 5;
constexpr std::int16_t DMPAPER_EXECUTIVE = 7;
constexpr std::int16_t DMPAPER_A3 = 8;
constexpr std::int16_t DMPAPER_A4 = 9;
constexpr std::int16_t DMPAPER_A5 = 11;
constexpr std::int16_t DMPAPER_B4 = 12;
constexpr std::int16_t DMPAPER_B5 = 13;

// The fields of a device mode this system sets; the rest of the 148-byte structure is zero.
struct DeviceMode {
    std::uint32_t fields = 0;  // DM_* mask
    std::int16_t orientation = DMORIENT_PORTRAIT;
    std::int16_t paperSize = DMPAPER_A4;
    std::int16_t printQuality = 300;  // dots per inch
};

// GetDeviceCaps indices, numbered as the system numbers them.
enum class DeviceCap : int {
    HORZSIZE = 4,     // millimetres
    VERTSIZE = 6,     // millimetres
    HORZRES = 8,      // pixels
    VERTRES = 10,     // pixels
    LOGPIXELSX = 88,  // dots per inch
    LOGPIXELSY = 90,
};

// Paper size in tenths of a millimetre (portrait), or nullopt for an unknown code.
struct PaperSize {
    int widthTenthMm;
    int heightTenthMm;
};
std::optional<PaperSize> paper_size(std::int16_t paperCode);

// A device context. Printer contexts follow their device mode; the screen context has the fixed
// capabilities of "Profile\\Screen" (Width, Height in pixels, WidthMm, HeightMm, Dpi; defaults
// 1024 x 768 pixels, 320 x 240 mm, 96 dpi) so output does not depend on who is logged in.
class DeviceContext {
  public:
    // A context on the named printer ("WINSPOOL" driver); nullopt when the printer does not
    // exist. Fields missing from the mask take portrait, A4 and 300 dpi.
    static std::unique_ptr<DeviceContext> create_printer(const std::string& printerName,
                                                         const DeviceMode& mode);
    static std::unique_ptr<DeviceContext> create_screen();

    int caps(DeviceCap index) const;
    // ResetDC: takes the new device mode's valid fields; false for a screen context. An unknown
    // paper code gives A4, an orientation other than landscape portrait, a print quality of 0
    // or less 300 dpi.
    bool reset(const DeviceMode& mode);

    bool is_printer() const { return isPrinter_; }
    const std::string& printer_name() const { return printerName_; }
    const DeviceMode& mode() const { return mode_; }

  private:
    DeviceContext() = default;
    bool isPrinter_ = false;
    std::string printerName_;
    DeviceMode mode_;
    int horzSizeMm_ = 0, vertSizeMm_ = 0, horzRes_ = 0, vertRes_ = 0, dpiX_ = 0, dpiY_ = 0;
};

}  // namespace platform
