/*
 * Turns document colours into packed record values and CMYK pixels into RGB. The lcms2 transform
 * is built when first asked for and kept until the converter is destroyed. Without one,
 * cmyk_to_rgb uses plain arithmetic, while colorref leaves CMYK to MuPDF like the other colour
 * spaces.
 */
#include "pdf2spool/colour.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>

namespace pdf2spool {

namespace {

// Where Debian's packages put a CMYK profile. Ghostscript's default profile (libgs-common) is
// the one most systems with a print stack have.
constexpr const char* CMYK_PROFILES[] = {
    "/usr/share/color/icc/ghostscript/default_cmyk.icc",
    "/usr/share/color/icc/ghostscript/ps_cmyk.icc",
};

// Clamping comes first, so values outside 0..1 cannot wrap in the cast; 0.5 gives 127.5, which
// rounds to 128.
std::uint8_t to_byte(float v) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

// Red goes in the lowest byte: 1, 2, 3 gives 0x00030201.
std::uint32_t pack(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return static_cast<std::uint32_t>(r) | (static_cast<std::uint32_t>(g) << 8) |
           (static_cast<std::uint32_t>(b) << 16);
}

}  // namespace

ColourConverter::ColourConverter() = default;

// Made at the first CMYK colour: reading the profile and building the transform costs more
// instructions than converting a whole manual that has no CMYK in it.
void* ColourConverter::transform() const {
    if (tried_) return transform_;
    // Set before the search, so a failure is remembered too and the profile files are not looked
    // for again at every colour.
    tried_ = true;
    for (const char* path : CMYK_PROFILES) {
        cmsHPROFILE cmyk = cmsOpenProfileFromFile(path, "r");
        if (cmyk == nullptr) continue;
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        transform_ =
            cmsCreateTransform(cmyk, TYPE_CMYK_8, srgb, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC,
                               cmsFLAGS_BLACKPOINTCOMPENSATION);
        // The finished transform no longer needs the profiles, so both are closed whether or not
        // it could be made.
        cmsCloseProfile(srgb);
        cmsCloseProfile(cmyk);
        // A profile that opens but gives no transform does not end the search; the next path is
        // tried.
        if (transform_ != nullptr) break;
    }
    return transform_;
}

ColourConverter::~ColourConverter() {
    if (transform_ != nullptr) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform_));
}

void ColourConverter::cmyk_to_rgb(const std::uint8_t* cmyk, std::uint8_t* rgb,
                                  std::size_t pixels) const {
    if (void* t = transform(); t != nullptr) {
        cmsDoTransform(static_cast<cmsHTRANSFORM>(t), cmyk, rgb,
                       static_cast<cmsUInt32Number>(pixels));
        return;
    }
    for (std::size_t i = 0; i < pixels; ++i) {
        // Black is added to each ink and the sum capped at 255: ink 100 with black 50 gives 105,
        // ink 200 with black 100 gives 0.
        const int k = cmyk[4 * i + 3];
        for (int c = 0; c < 3; ++c)
            rgb[3 * i + c] = static_cast<std::uint8_t>(255 - std::min(255, cmyk[4 * i + c] + k));
    }
}

std::uint32_t ColourConverter::colorref(fz_context* ctx, fz_colorspace* space,
                                        const float* colour) const {
    // No colour space means black.
    if (space == nullptr) return 0;
    if (fz_colorspace_is_cmyk(ctx, space) && transform() != nullptr) {
        const std::uint8_t cmyk[4] = {to_byte(colour[0]), to_byte(colour[1]), to_byte(colour[2]),
                                      to_byte(colour[3])};
        std::uint8_t rgb[3];
        cmyk_to_rgb(cmyk, rgb, 1);
        return pack(rgb[0], rgb[1], rgb[2]);
    }
    float rgb[3] = {0, 0, 0};
    fz_convert_color(ctx, space, colour, fz_device_rgb(ctx), rgb, nullptr, fz_default_color_params);
    return pack(to_byte(rgb[0]), to_byte(rgb[1]), to_byte(rgb[2]));
}

}  // namespace pdf2spool
