// spoolgen JOB.json OUT.spl: writes the spool file a JSON job description describes. The stand-in
// for the outside printer driver in tests and demonstrations (tools/spoolgen/README.md).

#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>

#include "job_description.h"

// Exit status is 0 on success or --help, 1 when reading, building or writing fails, and 2 for a
// wrong argument count.
int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs("Usage: spoolgen JOB.json OUT.spl\nWrites the spool file that the JSON job description describes (tools/spoolgen/README.md).\n", stdout);
        return 0;
    }
    if (argc != 3) {
        std::fprintf(stderr, "Usage: spoolgen JOB.json OUT.spl\n");
        return 2;
    }
    try {
        std::ifstream in(argv[1], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "spoolgen: cannot open %s\n", argv[1]);
            return 1;
        }
        // The true argument keeps parse exceptions on, so malformed JSON reaches the catch below.
        const auto job = spoolgen::json::parse(in, nullptr, true, /*ignore_comments=*/true);
        const auto bytes = spoolgen::build_spool_file(job);

        // Opened only once the bytes are complete, because trunc empties an existing file; a
        // faulty job leaves earlier output untouched.
        std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        // Closing flushes buffered data, so a late write error shows up in the check that follows,
        // as does a failed open.
        out.close();
        if (!out) {
            std::fprintf(stderr, "spoolgen: cannot write %s\n", argv[2]);
            return 1;
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "spoolgen: %s: %s\n", argv[1], e.what());
        return 1;
    }
}
