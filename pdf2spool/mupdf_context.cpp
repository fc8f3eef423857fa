#include "pdf2spool/mupdf_context.h"

#include <cstdlib>
#include <cstring>

namespace pdf2spool {

namespace {

// Each block carries its size in front, so frees and reallocations keep the count exact. The
// header is 16 bytes to keep MuPDF's blocks aligned as malloc's are.
constexpr std::size_t HEADER = 16;

void* limited_malloc(void* opaque, std::size_t size) {
    auto* state = static_cast<MupdfContext::AllocState*>(opaque);
    if (size > state->limit - state->used || size > state->limit) {
        state->limitHit = true;
        return nullptr;
    }
    auto* block = static_cast<unsigned char*>(std::malloc(size + HEADER));
    if (block == nullptr) return nullptr;
    std::memcpy(block, &size, sizeof size);
    state->used += size;
    return block + HEADER;
}

void limited_free(void* opaque, void* ptr) {
    if (ptr == nullptr) return;
    auto* state = static_cast<MupdfContext::AllocState*>(opaque);
    auto* block = static_cast<unsigned char*>(ptr) - HEADER;
    std::size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    state->used -= size;
    std::free(block);
}

void* limited_realloc(void* opaque, void* ptr, std::size_t size) {
    if (ptr == nullptr) return limited_malloc(opaque, size);
    if (size == 0) {
        limited_free(opaque, ptr);
        return nullptr;
    }
    auto* state = static_cast<MupdfContext::AllocState*>(opaque);
    auto* block = static_cast<unsigned char*>(ptr) - HEADER;
    std::size_t old = 0;
    std::memcpy(&old, block, sizeof old);
    if (size > old && (size - old > state->limit - state->used)) {
        state->limitHit = true;
        return nullptr;
    }
    auto* grown = static_cast<unsigned char*>(std::realloc(block, size + HEADER));
    if (grown == nullptr) return nullptr;
    std::memcpy(grown, &size, sizeof size);
    state->used = state->used - old + size;
    return grown + HEADER;
}

}  // namespace

MupdfContext::MupdfContext(std::size_t memoryLimit) {
    state_.limit = memoryLimit;
    fz_alloc_context alloc{&state_, limited_malloc, limited_realloc, limited_free};
    // The resource store gets a quarter of the budget; the rest is for pages and images.
    ctx_ = fz_new_context(&alloc, nullptr, memoryLimit / 4);
    if (ctx_ == nullptr) throw ConversionError("cannot set up the PDF interpreter");
    // Warnings about damaged objects that MuPDF repairs are not the user's business.
    fz_set_warning_callback(
        ctx_, [](void*, const char*) {}, nullptr);
    fz_set_error_callback(ctx_, on_error, this);
    fz_try(ctx_) {
        fz_register_document_handlers(ctx_);
    }
    fz_catch(ctx_) {
        fz_drop_context(ctx_);
        ctx_ = nullptr;
        throw ConversionError("cannot set up the PDF interpreter");
    }
}

void MupdfContext::on_error(void* self, const char* message) {
    auto* mu = static_cast<MupdfContext*>(self);
    // Called from MuPDF's C code: nothing may be thrown from here.
    if (mu->errors_++ == 0 && message != nullptr) {
        try {
            mu->firstError_ = message;
        } catch (...) {
            mu->firstError_.clear();
        }
    }
}

MupdfContext::~MupdfContext() {
    if (ctx_ != nullptr) fz_drop_context(ctx_);
}

void throw_caught(const MupdfContext& mu, const char* what) {
    std::string message = what;
    if (mu.limit_hit()) {
        message += ": the document needs more memory than the converter allows";
    } else {
        message += ": ";
        message += fz_caught_message(mu.get());
    }
    throw ConversionError(message);
}

}  // namespace pdf2spool
