#include "pdfwriter/output_stream.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

namespace pdfwriter {

bool OutputStream::open(const char* path) {
    close();
    if (path == nullptr) return false;
    int fd;
    do {
        fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    fd_ = fd;
    error_ = 0;
    base_ = 0;
    fill_ = 0;
    return true;
}

bool OutputStream::close() {
    if (fd_ < 0) {
        fill_ = 0;
        return error_ == 0;
    }
    flush();
    // A failed close of a regular file may report a delayed write error (NFS, quota).
    if (::close(fd_) != 0 && error_ == 0) error_ = errno;
    fd_ = -1;
    return error_ == 0;
}

bool OutputStream::seek(long position) {
    if (position < 0) return false;
    flush();
    if (fd_ < 0 || ::lseek(fd_, position, SEEK_SET) < 0) return false;
    base_ = position;
    return true;
}

void OutputStream::flush() {
    if (fill_ == 0) return;
    writeOut(buffer_, fill_);
    base_ += static_cast<long>(fill_);
    fill_ = 0;
}

void OutputStream::writeLarge(const char* data, std::size_t length) {
    flush();
    if (length < BUFFER_SIZE) {
        std::memcpy(buffer_, data, length);
        fill_ = length;
        return;
    }
    writeOut(data, length);
    base_ += static_cast<long>(length);
}

void OutputStream::writeOut(const char* data, std::size_t length) {
    // Without a file (never opened, or after close) the bytes go nowhere; the position still
    // advances so that callers see consistent offsets.
    if (fd_ < 0 || error_ != 0) return;
    while (length > 0) {
        ssize_t written = ::write(fd_, data, length);
        if (written < 0) {
            if (errno == EINTR) continue;
            error_ = errno;
            return;
        }
        data += written;
        length -= static_cast<std::size_t>(written);
    }
}

}  // namespace pdfwriter
