// libFuzzer target: any bytes as a request block. The reader must either copy a whole request
// or refuse the block; it must never read outside it, crash or allocate for counts the block
// cannot hold. A request it copies must write back to the same bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "mailhelper/send_request.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> block(data, size);
    (void)mailhelper::read_request_kind(block);
    const auto request = mailhelper::read_send_request(block);
    if (!request) return 0;
    // A block may carry bytes after the request; the request itself must read back exactly.
    const auto bytes = mailhelper::write_send_request(*request);
    if (bytes.size() > size || !std::equal(bytes.begin(), bytes.end(), data)) std::abort();
    return 0;
}
