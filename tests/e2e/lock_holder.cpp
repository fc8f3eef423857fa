// Holds a file the way a delivering printconv holds the delivery lock (or the way a driver holds
// a spool file it is still writing), for a number of milliseconds:
//     lock_holder PATH MILLISECONDS READYFILE
// READYFILE is created once the lock is held, so the test knows when to go on.

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "platform/file/file.h"

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    auto held = platform::open_or_create_locked(argv[1]);
    if (!held) return 1;
    std::ofstream(argv[3]).put('1');
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(argv[2])));
    return 0;
}
