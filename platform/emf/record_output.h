#pragma once
// Private to the metafile library: where a recording context's bytes go. A file is written
// through a buffer with the header's place reserved, and the finished header is written over it
// at the end; memory keeps everything in one vector.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

namespace platform::emf::detail {

class RecordOutput {
  public:
    // nullptr when the file cannot be created.
    static std::unique_ptr<RecordOutput> to_file(const std::filesystem::path& path);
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

    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    std::unique_ptr<std::FILE, FileCloser> file_;
    std::vector<std::uint8_t> buffer_;
    bool good_ = true;
};

}  // namespace platform::emf::detail
