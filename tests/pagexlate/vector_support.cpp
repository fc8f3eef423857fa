/*
 * Turns a described shape into the raw bytes of a graphics record and runs such records through
 * the page translator against a page in its own temporary directory. The constructor opens the
 * page, each draw appends a record and translates it at once, and finishing ends the page, closes
 * the PDF and reads the content back from disk. Finishing therefore comes last, and only for a
 * page opened with the PDF target.
 */
#include "vector_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "pdfwriter/pdf.h"
#include "printconv/job/writer_failure.h"
#include "printconv/pagexlate/translator.h"
#include "printconv/spool/spool_writer.h"

namespace vector_test {

std::vector<std::uint8_t> record_bytes(const Shape& shape) {
    spool::OutputRecord record;
    record.style = shape.style;
    record.pointCount = static_cast<std::uint16_t>(shape.points.size());
    record.flags = shape.flags;
    record.pen = shape.pen;
    record.brush = shape.brush;
    record.drawMode.rop2 = shape.rop2;
    record.clip = shape.clip;
    const auto points = spool::pack_points(shape.points);
    record.pointBytes = points;
    const auto payload = spool::encode_output_record(record);
    std::vector<std::uint8_t> bytes(spool::RECORD_HEAD_SIZE + payload.size());
    const std::uint32_t type = spool::RECORD_GRAPHICS;
    const auto size = static_cast<std::uint32_t>(bytes.size());
    // Type and size go out low byte first, and the size counts the head too: 300 (0x12C) becomes
    // 2C 01 00 00.
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[i] = static_cast<std::uint8_t>(type >> (8 * i));
        bytes[4 + i] = static_cast<std::uint8_t>(size >> (8 * i));
    }
    std::copy(payload.begin(), payload.end(), bytes.begin() + spool::RECORD_HEAD_SIZE);
    return bytes;
}

printconv::PageGeometry a4_600dpi() {
    // 4960 by 7016 pixels at 600 dpi is 210 by 297 mm, with 100 pixels kept free on each side.
    return printconv::PageGeometry{4960, 7016, spool::Rect{100, 100, 4860, 6916}, 600};
}

TestPage::TestPage(const printconv::PageGeometry& geometry, unsigned targetFlags,
                   const platform::DeviceContext* referenceDC)
    : geometry_(geometry), targetFlags_(targetFlags) {
    std::string pattern = (std::filesystem::temp_directory_path() / "brevilo-vector-XXXXXX");
    // mkdtemp replaces the X's in the string's own buffer, so the pattern holds the real directory
    // name afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    dir_ = pattern;
    job_.workDir = dir_;
    if (targetFlags & printconv::TARGET_PDF) {
        pdfPath_ = dir_ / "page.pdf";
        job_.pdf = PDF_new2(printconv::job_pdf_error_handler, nullptr, nullptr, nullptr, nullptr);
        if (PDF_create_file(job_.pdf, pdfPath_.c_str()) != 1) throw std::runtime_error("pdf");
    }
    // The rectangle is A4 in hundredths of a millimetre, whatever geometry is passed.
    printconv::begin_page(job_, referenceDC, spool::Rect{0, 0, 21000, 29700}, geometry_,
                          targetFlags_);
}

TestPage::~TestPage() {
    printconv::release_pdf_writer(job_);
    job_.pageTranslation.reset();
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(dir_, ignored);
}

void TestPage::draw(const Shape& shape) {
    draw_bytes(record_bytes(shape));
}

void TestPage::draw_bytes(std::vector<std::uint8_t> bytes) {
    // The record's spans point into the stored bytes; push_back on a deque leaves earlier elements
    // in place, so they stay valid for records held until later.
    records_.push_back(std::move(bytes));
    const auto& stored = records_.back();
    spool::Record record;
    // The low byte alone gives the type, which is enough for types below 256.
    record.type = stored[0];
    record.size = static_cast<std::uint32_t>(stored.size());
    record.bytes = stored;
    record.payload = std::span<const std::uint8_t>(stored).subspan(spool::RECORD_HEAD_SIZE);
    printconv::translate_record(job_, record, geometry_, targetFlags_);
}

void TestPage::interrupt() {
    printconv::finish_translation(job_, targetFlags_);
}

std::string TestPage::finish_pdf() {
    printconv::end_page(job_, targetFlags_);
    PDF_close(job_.pdf);
    std::ifstream in(pdfPath_, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string file = text.str();
    // Takes the first stream in the file; the 7 below skips "stream\n" itself. Without a complete
    // stream the result is empty.
    const auto begin = file.find("stream\n");
    const auto end = file.find("endstream", begin);
    if (begin == std::string::npos || end == std::string::npos) return {};
    return file.substr(begin + 7, end - begin - 7);
}

std::string TestPage::finish_pdf_drawing() {
    const std::string content = finish_pdf();
    // Cuts behind the first matrix without translation, 8 being the length of the searched text;
    // if there is none, the whole content is returned.
    const auto scale = content.find(" 0 0 cm\n");
    return scale == std::string::npos ? content : content.substr(scale + 8);
}

}  // namespace vector_test
