// The byte sinks of a recording context.

#include "platform/emf/record_output.h"

#include <errno.h>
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
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return nullptr;
    return to_descriptor(fd);
}

std::unique_ptr<RecordOutput> RecordOutput::to_descriptor(int fd) {
    if (fd < 0) return nullptr;
    // Emptied when it holds anything. A file that is already empty (the usual case: a temporary
    // name just made for it) is not truncated: on ext4 a truncation marks the file for an
    // immediate write-back at close, a disk write per page for a file read back once and
    // deleted.
    struct stat status {};
    if (::fstat(fd, &status) != 0 || (status.st_size != 0 && ::ftruncate(fd, 0) != 0)) {
        ::close(fd);
        return nullptr;
    }
    std::unique_ptr<RecordOutput> output(new RecordOutput());
    output->fd_ = fd;
    output->buffer_.reserve(FILE_BUFFER_SIZE);
    return output;
}

std::unique_ptr<RecordOutput> RecordOutput::to_memory() {
    return std::unique_ptr<RecordOutput>(new RecordOutput());
}

RecordOutput::~RecordOutput() {
    close_file();
}

bool RecordOutput::write_all(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
        written_ += static_cast<std::uint64_t>(n);
    }
    return true;
}

bool RecordOutput::close_file() {
    if (fd_ < 0) return true;
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0;
}

bool RecordOutput::flush() {
    if (fd_ >= 0 && !buffer_.empty()) {
        if (!write_all(buffer_)) good_ = false;
        buffer_.clear();
    }
    return good_;
}

bool RecordOutput::append(std::span<const std::uint8_t> first, std::span<const std::uint8_t> second,
                          std::span<const std::uint8_t> third) {
    if (!good_) return false;
    for (const auto piece : {first, second, third}) {
        if (piece.empty()) continue;
        if (fd_ >= 0 && buffer_.size() + piece.size() > FILE_BUFFER_SIZE) {
            if (!flush()) return false;
            if (piece.size() >= FILE_BUFFER_SIZE) {
                if (!write_all(piece)) good_ = false;
                if (!good_) return false;
                continue;
            }
        }
        buffer_.insert(buffer_.end(), piece.begin(), piece.end());
    }
    return good_;
}

bool RecordOutput::finish(std::span<const std::uint8_t> header) {
    if (fd_ < 0) {
        if (!good_ || buffer_.size() < header.size()) return false;
        std::copy(header.begin(), header.end(), buffer_.begin());
        return true;
    }
    if (good_ && written_ == 0 && buffer_.size() >= header.size()) {
        // The whole metafile is still here: the header goes in before its one write.
        std::copy(header.begin(), header.end(), buffer_.begin());
        flush();
    } else {
        flush();
        if (good_) {
            std::span<const std::uint8_t> rest = header;
            for (off_t at = 0; !rest.empty();) {
                const ssize_t n = ::pwrite(fd_, rest.data(), rest.size(), at);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    good_ = false;
                    break;
                }
                rest = rest.subspan(static_cast<std::size_t>(n));
                at += n;
            }
        }
    }
    if (!close_file()) good_ = false;
    return good_;
}

}  // namespace platform::emf::detail
