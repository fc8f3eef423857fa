// spooldump FILE.spl: prints the header, the names and every record of a spool file, decoded
// field by field, for driver authors and bug reports. Exits non-zero on a damaged file.

#include <cstdio>
#include <cstring>

#include "dump.h"
#include "platform/file/file.h"

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs("Usage: spooldump FILE.spl\nPrints the header, the names and every record of a spool file; exit 1 on a damaged file.\n", stdout);
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr, "Usage: spooldump FILE.spl\n");
        return 2;
    }
    const auto mapping = platform::FileMapping::map(argv[1]);
    if (!mapping) {
        std::fprintf(stderr, "spooldump: cannot read %s\n", argv[1]);
        return 2;
    }
    const int status = spooldump::dump_spool_file(mapping->bytes(), stdout);
    std::fflush(stdout);
    return status;
}
