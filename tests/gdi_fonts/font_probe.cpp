// A program of its own for the font-match tests: each run of a converter is a new process, which
// reads the kept answers once. Realises the face named by the argument and prints the font file
// chosen and whether a face of that exact name is installed as TrueType.

#include <cstdio>
#include <string>

#include "platform/gdi/font.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    platform::LogicalFont request;
    request.faceName = argv[1];
    request.height = 20;
    const auto font = platform::Font::create(request);
    const auto trueType = platform::face_is_truetype(argv[1]);
    std::printf("%s|%s", font ? font->file().c_str() : "no font",
                trueType ? (*trueType ? "TrueType" : "other") : "not installed");
    return 0;
}
