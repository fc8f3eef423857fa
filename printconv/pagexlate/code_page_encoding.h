#pragma once
// The system code page as the PDF fonts describe it. Text records carry bytes of the system code
// page, and fonts registered with "default" are written with WinAnsiEncoding; where the code page
// puts other characters on a code (Cyrillic in Windows-1251, Central European letters in
// Windows-1250), the font's encoding names them, so that readers draw and extract them.

#include <array>
#include <string>

#include "printconv/pagexlate/truetype/font_metrics.h"

struct PdfWriter;

namespace printconv {

// The glyph name of each code whose character differs from Windows-1252's (empty where they agree
// or the code page has none): the WinAnsiEncoding name of the character where that encoding has
// it, else the Adobe Glyph List's name (which every reader knows, also for a font it does not
// embed), else "uniXXXX".
std::array<std::string, 256> code_page_glyph_names(const CodeToUnicode& systemCharacters);

// Tells the writer the system code page, once per document and before the first font.
void describe_code_page(PdfWriter* pdf);

}  // namespace printconv
