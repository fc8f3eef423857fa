#pragma once
// A page opened on the real PDF writer (or a page metafile) in a temporary work directory, and
// graphics records built as the driver writes them, dispatched the way the job driver does.

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "printconv/job/job_context.h"
#include "printconv/pagexlate/translator.h"
#include "printconv/spool/drawing_records.h"

namespace vector_test {

namespace spool = printconv::spool;

// A graphics record in the builder's terms.
struct Shape {
    std::uint16_t style = 0;
    std::vector<spool::Point> points;
    std::uint16_t flags = spool::OUT_HAS_PEN | spool::OUT_HAS_BRUSH;
    spool::Pen pen{0, spool::PS_SOLID, 1, 0};
    spool::Brush brush{0, spool::BS_SOLID, 0};
    std::int16_t rop2 = spool::R2_COPYPEN;
    spool::Rect clip;
};

// Record bytes (head included) of a shape.
std::vector<std::uint8_t> record_bytes(const Shape& shape);

class TestPage {
  public:
    // Opens a page of the geometry on the given targets; PDF through the job's writer.
    TestPage(const printconv::PageGeometry& geometry, unsigned targetFlags,
             const platform::DeviceContext* referenceDC = nullptr);
    ~TestPage();

    printconv::JobContext& job() { return job_; }
    const std::filesystem::path& dir() const { return dir_; }

    // Translates the record as the job driver does (held records are drawn before a record of
    // another kind).
    void draw(const Shape& shape);
    void draw_bytes(std::vector<std::uint8_t> bytes);
    // A text record's place in the stream: held graphics records are flushed.
    void interrupt();

    // Ends the page and closes the document; the page's content stream.
    std::string finish_pdf();
    // The page's content after the prologue (everything behind the scaling).
    std::string finish_pdf_drawing();

  private:
    printconv::JobContext job_;
    std::filesystem::path dir_;
    std::filesystem::path pdfPath_;
    printconv::PageGeometry geometry_;
    unsigned targetFlags_;
    std::deque<std::vector<std::uint8_t>> records_;  // the "mapping": stays put
};

printconv::PageGeometry a4_600dpi();

}  // namespace vector_test
