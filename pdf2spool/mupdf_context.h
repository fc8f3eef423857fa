#pragma once
// The MuPDF context of one conversion: every allocation MuPDF makes goes through an allocator that
// refuses to pass a byte limit, so a hostile document ends with a clear error instead of taking
// the machine's memory. MuPDF reports errors by long jumps; the helpers here turn them into C++
// exceptions at the boundary, and callers keep no C++ objects alive inside a guarded call.

#include <mupdf/fitz.h>

#include <cstddef>
#include <stdexcept>
#include <string>

namespace pdf2spool {

// What ends a conversion: the message is for the user, one line.
class ConversionError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class MupdfContext {
  public:
    explicit MupdfContext(std::size_t memoryLimit);
    MupdfContext(const MupdfContext&) = delete;
    MupdfContext& operator=(const MupdfContext&) = delete;
    ~MupdfContext();

    fz_context* get() const { return ctx_; }
    // Whether an allocation was refused for the limit since the context was made (or rearmed).
    bool limit_hit() const { return state_.limitHit; }
    // For the next document of a context that is used again.
    void rearm() {
        state_.limitHit = false;
        watch_errors();
    }

    // Errors MuPDF meets while it reads a page (a missing object, a cut stream) are repaired or
    // skipped by it, which would lose content silently: they are counted from here on.
    void watch_errors() {
        errors_ = 0;
        firstError_.clear();
    }
    int errors() const { return errors_; }
    const std::string& first_error() const { return firstError_; }

    struct AllocState {
        std::size_t limit = 0;
        std::size_t used = 0;
        bool limitHit = false;
    };

  private:
    static void on_error(void* self, const char* message);

    AllocState state_;
    fz_context* ctx_ = nullptr;
    int errors_ = 0;
    std::string firstError_;
};

// Throws ConversionError with MuPDF's message for the error just caught, saying so when the
// memory limit was the cause.
[[noreturn]] void throw_caught(const MupdfContext& mu, const char* what);

}  // namespace pdf2spool
