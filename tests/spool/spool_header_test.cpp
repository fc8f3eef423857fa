// The 50-byte header, its checks and the two name fields.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string_view>
#include <vector>

#include "hand_bytes.h"
#include "printconv/spool/spool_error.h"
#include "printconv/spool/spool_header.h"
#include "printconv/spool/spool_writer.h"

namespace sp = printconv::spool;
using spool_test::Bytes;
using spool_test::put;

namespace {

// A header with a distinct value in every field, the names "PRN" and "Doc" behind it.
Bytes hand_header(std::uint16_t printerLength = 4, std::uint16_t documentLength = 4) {
    // The two lengths go into the header as given, while the name bytes are the same eight each
    // time. Only 4 and 4 describe them truthfully; other values make a header that disagrees with
    // its file.
    Bytes b;
    put<std::uint32_t>(b, 0, 0x01EF5742);
    put<std::uint32_t>(b, 4, 0x00010001);
    put<std::int16_t>(b, 8, 2);
    put<std::int16_t>(b, 10, -9);
    put<std::uint32_t>(b, 12, 4960);
    put<std::uint32_t>(b, 16, 7016);
    put<std::int32_t>(b, 20, -1);
    put<std::int32_t>(b, 24, 101);
    put<std::int32_t>(b, 28, 4860);
    put<std::int32_t>(b, 32, 6916);
    put<std::int16_t>(b, 36, 600);
    put<std::uint32_t>(b, 38, 0xDEADBEEF);
    // 58 is 50 header bytes plus 8 name bytes, and it stays 58 for other name lengths too.
    put<std::uint32_t>(b, 42, 58);
    put<std::uint16_t>(b, 46, printerLength);
    put<std::uint16_t>(b, 48, documentLength);
    // The length 8 has to be given: built from the literal alone, the view would end at the first
    // NUL and lose the document name.
    spool_test::put_text(b, 50, std::string_view("PRN\0Doc\0", 8));
    return b;
}

TEST(SpoolHeader, DecodesEveryFieldAtItsOffset) {
    const Bytes b = hand_header();
    const sp::SpoolHeader h = sp::parse_spool_header(b);
    EXPECT_EQ(h.magic, sp::SPOOL_MAGIC);
    EXPECT_EQ(h.streamVersion, sp::STREAM_VERSION_1_1);
    EXPECT_EQ(h.orientation, 2);
    EXPECT_EQ(h.paperSize, -9);
    EXPECT_EQ(h.pageWidth, 4960u);
    EXPECT_EQ(h.pageHeight, 7016u);
    EXPECT_EQ(h.printable, (sp::Rect{-1, 101, 4860, 6916}));
    EXPECT_EQ(h.resolution, 600);
    EXPECT_EQ(h.reserved, 0xDEADBEEFu);
    EXPECT_EQ(h.fileSize, 58u);
    EXPECT_EQ(h.printerNameLength, 4);
    EXPECT_EQ(h.documentNameLength, 4);
    // Records begin behind both name fields: 50 + 4 + 4 = 58.
    EXPECT_EQ(h.firstRecordOffset(), 58u);

    // The writer lays the header out the same way, byte for byte.
    Bytes written;
    // Only the 50 header bytes are appended. The names are not part of this call, hence the
    // comparison with the first 50 bytes.
    sp::append_spool_header(written, h);
    EXPECT_EQ(written, Bytes(b.begin(), b.begin() + 50));
}

TEST(SpoolHeader, FewerThan50BytesIsAFormatError) {
    const Bytes b = hand_header();
    try {
        sp::parse_spool_header(std::span(b).first(49));
        FAIL() << "no error";
    } catch (const sp::SpoolFormatError& e) {
        EXPECT_EQ(e.offset(), 0u);
    }
}

TEST(SpoolHeader, CheckRejectsWrongMagicAndSizeOffByOne) {
    sp::SpoolHeader h = sp::parse_spool_header(hand_header());
    EXPECT_NO_THROW(sp::check_spool_header(h, 58));
    // One byte too few, one too many and an empty file are all refused, so the sizes have to be
    // equal. The error points at offset 42, where the file size field lies.
    for (std::uint64_t actual : {57u, 59u, 0u}) {
        try {
            sp::check_spool_header(h, actual);
            FAIL() << "size " << actual << " accepted";
        } catch (const sp::SpoolFormatError& e) {
            EXPECT_EQ(e.offset(), 42u);
        }
    }
    // The size passed below is the correct one, so only the magic, off by one, can cause the
    // error.
    h.magic = 0x01EF5743;
    EXPECT_THROW(sp::check_spool_header(h, 58), sp::SpoolFormatError);
}

TEST(SpoolHeader, ReservedValueAndUnknownVersionAreAccepted) {
    // A version the library has no name for passes the check, as does any reserved value, so code
    // that depends on the version has to look at it itself.
    sp::SpoolHeader h = sp::parse_spool_header(hand_header());
    h.reserved = 0xFFFFFFFF;
    h.streamVersion = 0x00020000;
    EXPECT_NO_THROW(sp::check_spool_header(h, 58));
}

TEST(SpoolNames, EndAtTheirNulOrAtTheFieldLength) {
    struct Case {
        std::string_view fields;
        std::uint16_t printerLength;
        std::uint16_t documentLength;
        std::string_view printer;
        std::string_view document;
    };
    // The field lengths alone decide where things lie, and a NUL only shortens the text handed
    // out. In the second case the printer field is 5 bytes although its name is one letter, so the
    // document field starts at 55 and the records at 60.
    const Case cases[] = {
        {std::string_view("PRN\0Doc\0", 8), 4, 4, "PRN", "Doc"},
        // Padding behind the NUL belongs to the field.
        {std::string_view("P\0\0\0\0Doc\0\0", 10), 5, 5, "P", "Doc"},
        // No NUL: the field ends at its length, and the next field still starts right behind.
        {std::string_view("PRNDoc", 6), 3, 3, "PRN", "Doc"},
        {std::string_view("", 0), 0, 0, "", ""},
        // A NUL early in the field hides the rest.
        {std::string_view("A\0B\0Doc\0", 8), 4, 4, "A", "Doc"},
    };
    for (const auto& c : cases) {
        Bytes b = hand_header(c.printerLength, c.documentLength);
        // The default names are cut off first. Otherwise fields shorter than eight bytes would
        // leave some of them behind, and the file would be longer than the case describes.
        b.resize(50);
        spool_test::put_text(b, 50, c.fields);
        const sp::SpoolHeader h = sp::parse_spool_header(b);
        const sp::SpoolNames names = sp::read_spool_names(b, h);
        EXPECT_EQ(names.printerName, c.printer);
        EXPECT_EQ(names.documentName, c.document);
        EXPECT_EQ(h.firstRecordOffset(), 50u + c.fields.size());
    }
}

TEST(SpoolNames, FieldsPastTheEndOfTheFileAreAFormatError) {
    // 8 bytes of names exist; the header claims 9, or 0xFFFF + 0xFFFF.
    for (auto [p, d] : {std::pair<std::uint16_t, std::uint16_t>{4, 5}, {0xFFFF, 0xFFFF}, {9, 0}}) {
        // The lengths are judged by their sum: 4 + 5 is one more than the 8 bytes present. 0xFFFF
        // + 0xFFFF is 131070, which no longer fits in 16 bits, and 9 + 0 overruns with the printer
        // field alone.
        const Bytes b = hand_header(p, d);
        const sp::SpoolHeader h = sp::parse_spool_header(b);
        EXPECT_THROW(sp::read_spool_names(b, h), sp::SpoolFormatError) << p << "+" << d;
    }
}

TEST(SpoolNames, MakeNameFieldTerminatesAndPads) {
    // The second argument is a minimum for the whole field including its NUL. Asking for 6 pads
    // "Abc" with three NULs, while asking for 2 still gives 4 bytes, so a name is never cut. The
    // expected strings carry their lengths because the trailing NULs count.
    EXPECT_EQ(sp::make_name_field("Abc"), std::string("Abc\0", 4));
    EXPECT_EQ(sp::make_name_field("Abc", 6), std::string("Abc\0\0\0", 6));
    EXPECT_EQ(sp::make_name_field("Abc", 2), std::string("Abc\0", 4));
}

TEST(SpoolWriter, FillsInNameLengthsAndFileSize) {
    sp::SpoolHeader h;
    h.fileSize = 12345;  // overwritten by finish()
    // The name fields are stored as passed, padding included, and their sizes become the lengths
    // in the header: 16 for the padded one, 4 for "Doc" with its NUL.
    sp::SpoolWriter w(h, sp::make_name_field("Drucker", 16), sp::make_name_field("Doc"));
    w.addEnd();
    const Bytes file = std::move(w).finish();
    // Header, two name fields and the 8-byte end record: 50 + 16 + 4 + 8 = 78 bytes.
    ASSERT_EQ(file.size(), 50u + 16 + 4 + 8);
    const sp::SpoolHeader back = sp::parse_spool_header(file);
    EXPECT_EQ(back.printerNameLength, 16);
    EXPECT_EQ(back.documentNameLength, 4);
    EXPECT_NO_THROW(sp::check_spool_header(back, file.size()));
    EXPECT_EQ(sp::read_spool_names(file, back).printerName, "Drucker");
}

// Taken piece by piece the writer gives the same bytes and the same offsets as whole, except the
// file size, which is then the caller's; finish() after a take is refused.
TEST(SpoolWriter, BytesTakenPieceByPieceMatchTheWholeFile) {
    // Makes the same calls on either writer and notes the offset each returns. With a taken buffer
    // it also empties the writer after the job fields, after the page and after the end record;
    // with null the writer keeps everything.
    const auto write = [](sp::SpoolWriter& w, std::vector<std::size_t>& offsets, Bytes* taken) {
        const std::vector<std::string_view> fields{"edRechnung"};
        offsets.push_back(w.addJobFields(fields));
        if (taken) {
            const Bytes piece = w.takeBytes();
            taken->insert(taken->end(), piece.begin(), piece.end());
        }
        offsets.push_back(w.addPageBegin());
        offsets.push_back(w.addPageEnd());
        if (taken) {
            const Bytes piece = w.takeBytes();
            taken->insert(taken->end(), piece.begin(), piece.end());
        }
        offsets.push_back(w.addEnd());
        if (taken) {
            const Bytes piece = w.takeBytes();
            taken->insert(taken->end(), piece.begin(), piece.end());
        }
    };
    sp::SpoolHeader h;
    sp::SpoolWriter whole(h, sp::make_name_field("Drucker"), sp::make_name_field("Doc"));
    sp::SpoolWriter pieces(h, sp::make_name_field("Drucker"), sp::make_name_field("Doc"));
    std::vector<std::size_t> wholeOffsets, pieceOffsets;
    Bytes taken;
    write(whole, wholeOffsets, nullptr);
    write(pieces, pieceOffsets, &taken);
    EXPECT_EQ(pieceOffsets, wholeOffsets);
    // The writer's offset goes on counting bytes that were already taken, which is why the offsets
    // of both writers can agree. After the last take nothing is left to hand out.
    EXPECT_EQ(pieces.offset(), taken.size());
    EXPECT_TRUE(pieces.takeBytes().empty());
    Bytes file = std::move(whole).finish();
    ASSERT_EQ(taken.size(), file.size());
    // The four bytes of the file size are copied from the whole file, since that is the one place
    // where the two may differ. The comparison that follows then covers all other bytes.
    for (std::size_t i = 0; i < 4; ++i)
        taken[sp::SpoolWriter::FILE_SIZE_OFFSET + i] = file[sp::SpoolWriter::FILE_SIZE_OFFSET + i];
    EXPECT_EQ(taken, file);
    EXPECT_THROW((void)std::move(pieces).finish(), std::logic_error);
}

}  // namespace
