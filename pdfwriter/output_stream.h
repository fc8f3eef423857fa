#pragma once
// The writer's one output stream: a file descriptor behind a fixed buffer. Offsets come from
// the stream position, so they stay right whatever the buffer holds. Write failures are kept
// (the first errno) and reported when the stream is closed.

#include <cstddef>
#include <cstring>

namespace pdfwriter {

class OutputStream {
  public:
    static constexpr std::size_t BUFFER_SIZE = 64 * 1024;
    // The longest line an operator formats straight into the buffer.
    static constexpr std::size_t MAX_LINE = 512;

    OutputStream() = default;
    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;
    ~OutputStream() { close(); }

    // Creates or truncates the file (mode "wb"). False when it cannot be opened.
    bool open(const char* path);
    bool isOpen() const { return fd_ >= 0; }
    // Flushes and closes. False when any write since open failed (or the close itself).
    bool close();
    // The errno of the first failed write or close, 0 when none failed.
    int error() const { return error_; }

    long tell() const { return base_ + static_cast<long>(fill_); }
    // Positions the stream for overwriting earlier output. False when the file cannot seek.
    bool seek(long position);

    void write(const char* data, std::size_t length) {
        if (length <= BUFFER_SIZE - fill_) {
            std::memcpy(buffer_ + fill_, data, length);
            fill_ += length;
        } else {
            writeLarge(data, length);
        }
    }
    template <std::size_t N>
    void put(const char (&literal)[N]) {
        write(literal, N - 1);
    }

    // Room for at least MAX_LINE bytes: format into it, then commit the end pointer.
    char* reserve() {
        if (BUFFER_SIZE - fill_ < MAX_LINE) flush();
        return buffer_ + fill_;
    }
    void commit(const char* end) { fill_ = static_cast<std::size_t>(end - buffer_); }

  private:
    void flush();
    void writeLarge(const char* data, std::size_t length);
    void writeOut(const char* data, std::size_t length);

    int fd_ = -1;
    int error_ = 0;
    long base_ = 0;         // file offset of buffer_[0]
    std::size_t fill_ = 0;  // bytes waiting in the buffer
    char buffer_[BUFFER_SIZE];
};

}  // namespace pdfwriter
