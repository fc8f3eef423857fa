// The allocation callbacks and the helpers that go through them. Every allocation carries a tag
// naming the operation, which the out-of-memory message repeats.

#include <cstdlib>
#include <cstring>

#include "pdfwriter/pdf_internal.h"

using pdfwriter::raise_fatal;

// A size of zero is raised to one, because malloc(0) may return null and that would look like a
// failure. With a null handle there is nobody to report to, so the caller gets the null block and
// must test for it.
void* pdf_default_malloc(PdfWriter* pdf, std::size_t size, const char* tag) {
    void* block = std::malloc(size != 0 ? size : 1);
    if (block == nullptr && pdf != nullptr) {
        raise_fatal(pdf, PDF_MEMORY_ERROR, "Couldn't allocate memory in %s!\n", tag);
    }
    return block;
}

// Zero is raised to one here as well, since realloc with size 0 may free the block and return
// null. On failure the old block stays allocated and still belongs to the caller.
void* pdf_default_realloc(PdfWriter* pdf, void* block, std::size_t size, const char* tag) {
    void* grown = std::realloc(block, size != 0 ? size : 1);
    if (grown == nullptr && pdf != nullptr) {
        raise_fatal(pdf, PDF_MEMORY_ERROR, "Couldn't reallocate memory in %s!\n", tag);
    }
    return grown;
}

void pdf_default_free(PdfWriter* pdf, void* block) {
    if (block == nullptr) {
        pdf_raise_error(pdf, PDF_WARNING, "(Internal) Tried to free null pointer!");
        return;
    }
    std::free(block);
}

// A caller-supplied callback may return null instead of raising; the writer never goes on with
// a null block.
void* pdf_allocate(PdfWriter* pdf, std::size_t size, const char* tag) {
    void* block = pdf->allocate(pdf, size, tag);
    if (block == nullptr) {
        raise_fatal(pdf, PDF_MEMORY_ERROR, "Couldn't allocate memory in %s!\n", tag);
    }
    return block;
}

void* pdf_callocate(PdfWriter* pdf, std::size_t size, const char* tag) {
    void* block = pdf->allocate(pdf, size, tag);
    if (block == nullptr) {
        raise_fatal(pdf, PDF_MEMORY_ERROR, "Couldn't (c)allocate memory in %s!\n", tag);
    }
    // Must follow the null test, as a callback may hand back null.
    std::memset(block, 0, size);
    return block;
}

void* pdf_reallocate(PdfWriter* pdf, void* block, std::size_t size, const char* tag) {
    void* grown = pdf->reallocate(pdf, block, size, tag);
    if (grown == nullptr) {
        raise_fatal(pdf, PDF_MEMORY_ERROR, "Couldn't reallocate memory in %s!\n", tag);
    }
    return grown;
}

// Null is passed on too, and the default callback answers it with a warning, so callers should
// test first.
void pdf_release(PdfWriter* pdf, void* block) {
    pdf->release(pdf, block);
}

char* pdf_strdup(PdfWriter* pdf, const char* text) {
    if (text == nullptr) raise_fatal(pdf, PDF_SYSTEM_ERROR, "NULL string in pdf_strdup");
    std::size_t length;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    // Read as unsigned, since a signed char would never equal 0xFE. The second byte is looked at
    // only after a matching first one, so an empty text is not read past its end.
    if (bytes[0] == 0xFE && bytes[1] == 0xFF) {
        // UTF-16 text: up to and including the first zero code unit.
        length = 2;
        // Goes by pairs, because a single zero byte is often half of a character: for FE FF 00 41
        // 00 00 the length goes from 2 to 4, stops there, and 6 bytes are copied.
        while (bytes[length] != 0 || bytes[length + 1] != 0)
            length += 2;
        length += 2;
    } else {
        length = std::strlen(text) + 1;
    }
    char* copy = static_cast<char*>(pdf_allocate(pdf, length, "pdf_strdup"));
    std::memcpy(copy, text, length);
    return copy;
}

namespace pdfwriter {

void* allocate_array(PdfWriter* pdf, std::size_t count, std::size_t size, const char* tag) {
    std::size_t bytes;
    // A wrapped product would give a block far too small: with a 64-bit size, 2^61 + 1 items of 8
    // bytes would come out as 8 bytes.
    if (__builtin_mul_overflow(count, size, &bytes)) {
        raise_fatal(pdf, PDF_MEMORY_ERROR, "Couldn't allocate memory in %s!\n", tag);
    }
    return pdf_allocate(pdf, bytes, tag);
}

void* reallocate_array(PdfWriter* pdf, void* block, std::size_t count, std::size_t size,
                       const char* tag) {
    std::size_t bytes;
    // Tested before the block is touched, so after a throw the caller still owns it unchanged.
    if (__builtin_mul_overflow(count, size, &bytes)) {
        raise_fatal(pdf, PDF_MEMORY_ERROR, "Couldn't reallocate memory in %s!\n", tag);
    }
    return pdf_reallocate(pdf, block, bytes, tag);
}

}  // namespace pdfwriter
