// The byte sinks of a recording context.

#include "platform/emf/record_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::emf::detail {

namespace {

// Records are collected up to this size before they go to the file; a larger piece (the bits of
// a big bitmap) is written straight from the caller's memory.
constexpr std::size_t FILE_BUFFER_SIZE = 256 * 1024;

}  // namespace

std::unique_ptr<RecordOutput> RecordOutput::to_file(const std::filesystem::path& path) {
    std::unique_ptr<RecordOutput> output(new RecordOutput());
    // Created, or emptied when it holds anything. A file that is already empty (the usual case:
    // a temporary name just made for it) is not truncated: on ext4 a truncation marks the file
    // for an immediate write-back at close, a disk write per page for a file read back once and
    // deleted.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || (status.st_size != 0 && ::ftruncate(fd, 0) != 0)) {
        ::close(fd);
        return nullptr;
    }
    output->file_.reset(::fdopen(fd, "wb"));
    if (!output->file_) {
        ::close(fd);
        return nullptr;
    }
    output->buffer_.reserve(FILE_BUFFER_SIZE);
    return output;
}

std::unique_ptr<RecordOutput> RecordOutput::to_memory() {
    return std::unique_ptr<RecordOutput>(new RecordOutput());
}

RecordOutput::~RecordOutput() = default;

bool RecordOutput::flush() {
    if (file_ && !buffer_.empty()) {
        if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_.get()) != buffer_.size())
            good_ = false;
        buffer_.clear();
    }
    return good_;
}

bool RecordOutput::append(std::span<const std::uint8_t> first, std::span<const std::uint8_t> second,
                          std::span<const std::uint8_t> third) {
    if (!good_) return false;
    for (const auto piece : {first, second, third}) {
        if (piece.empty()) continue;
        if (file_ && buffer_.size() + piece.size() > FILE_BUFFER_SIZE) {
            if (!flush()) return false;
            if (piece.size() >= FILE_BUFFER_SIZE) {
                if (std::fwrite(piece.data(), 1, piece.size(), file_.get()) != piece.size())
                    good_ = false;
                if (!good_) return false;
                continue;
            }
        }
        buffer_.insert(buffer_.end(), piece.begin(), piece.end());
    }
    return good_;
}

bool RecordOutput::finish(std::span<const std::uint8_t> header) {
    if (!file_) {
        if (!good_ || buffer_.size() < header.size()) return false;
        std::copy(header.begin(), header.end(), buffer_.begin());
        return true;
    }
    flush();
    if (good_ && (std::fseek(file_.get(), 0, SEEK_SET) != 0 ||
                  std::fwrite(header.data(), 1, header.size(), file_.get()) != header.size()))
        good_ = false;
    if (std::fclose(file_.release()) != 0) good_ = false;
    return good_;
}

}  // namespace platform::emf::detail
