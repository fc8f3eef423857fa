#pragma once
// Private to the metafile library: where a recording context's bytes go. A file is written
// through a buffer with the header's place reserved, and the finished header is written over it
// at the end (into the buffer when the whole metafile is still there: a page metafile then goes
// to its file in one write); memory keeps everything in one vector.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

namespace platform::emf::detail {

class RecordOutput {
  public:
    // nullptr when the file cannot be created.
    static std::unique_ptr<RecordOutput> to_file(const std::filesystem::path& path);
    // Into a file open for writing (the descriptor is taken over and closed at the end);
    // nullptr when it cannot be emptied.
    static std::unique_ptr<RecordOutput> to_descriptor(int fd);
    static std::unique_ptr<RecordOutput> to_memory();

    RecordOutput(const RecordOutput&) = delete;
    RecordOutput& operator=(const RecordOutput&) = delete;
    ~RecordOutput();

    // Appends the pieces in order; false when a write failed (now or earlier).
    bool append(std::span<const std::uint8_t> first, std::span<const std::uint8_t> second = {},
                std::span<const std::uint8_t> third = {});
    // Writes the header over the first header.size() bytes and closes a file. For memory the
    // finished metafile is then in bytes().
    bool finish(std::span<const std::uint8_t> header);
    std::vector<std::uint8_t>& bytes() { return buffer_; }

  private:
    RecordOutput() = default;
    bool flush();

    bool write_all(std::span<const std::uint8_t> bytes);
    bool close_file();

    int fd_ = -1;                // the file; -1 for memory
    std::uint64_t written_ = 0;  // bytes already in the file
    std::vector<std::uint8_t> buffer_;
    bool good_ = true;
};

}  // namespace platform::emf::detail
