#pragma once
// The built-in records of the 14 standard fonts: widths by character code and the header
// metrics of their published AFM files. They are never embedded and get no descriptor; the
// metrics beyond the widths serve the font flags and callers that read the slot.

#include "pdfwriter/fonts.h"

namespace pdfwriter {

struct CoreFont {
    const char* name;
    int encoding;
    const char* fullName;
    const char* familyName;
    const char* weight;
    const char* encodingScheme;
    FontHeaderMetrics metrics;
    const int* widths;  // 256 entries
};

// The record for exactly this name and encoding, or null.
const CoreFont* find_core_font(const char* name, int encoding);
// Whether name is one of the 14 standard font names (exact comparison).
bool is_core_font_name(const char* name);
// Whether name points at a built-in record's name (so a slot does not own it).
bool is_core_font_name_pointer(const char* name);

}  // namespace pdfwriter
