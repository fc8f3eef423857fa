/*
 * Copies a closed writer's tables into the post-pass input, clearing both lists first so that a
 * reused input keeps no old entries.
 */
#include "printconv/postpass/writer_tables.h"

#include "pdfwriter/pdf.h"

namespace printconv {

void take_writer_tables(PostPassInput& input, const PdfWriter* pdf) {
    input.objectCount = PDF_get_object_count(pdf);
    input.objectOffsets.clear();
    // Objects index this table from 0 to objectCount, so 12 objects give 13 entries; a null table
    // leaves the list empty.
    if (const long* offsets = PDF_get_object_offsets(pdf)) {
        input.objectOffsets.assign(offsets, offsets + input.objectCount + 1);
    }
    input.xrefOffset = PDF_get_xref_offset(pdf);
    input.catalogObject = PDF_get_catalog_object(pdf);
    input.infoObject = PDF_get_info_object(pdf);
    input.xobjectNumbers.clear();
    const int xobjects = PDF_get_xobject_count(pdf);
    for (int i = 0; i < xobjects; ++i) {
        input.xobjectNumbers.push_back(PDF_get_xobject_object(pdf, i));
    }
}

}  // namespace printconv
