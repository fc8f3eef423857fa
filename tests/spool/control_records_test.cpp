// Page setup (type 4) and job field (type 7) records.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hand_bytes.h"
#include "printconv/spool/control_records.h"
#include "printconv/spool/spool_error.h"
#include "printconv/spool/spool_writer.h"

namespace sp = printconv::spool;
using spool_test::Bytes;
using spool_test::put;
using spool_test::record;

namespace {

TEST(PageSetupRecord, DecodesEveryFieldAndMatchesTheWriter) {
    // Offsets here count from the start of the payload. The record head adds 8 bytes in front, so
    // 34 payload bytes make the 42 checked below.
    Bytes payload;
    put<std::uint32_t>(payload, 0, 0x403);
    put<std::int16_t>(payload, 4, 2);
    put<std::int16_t>(payload, 6, 8);
    put<std::int16_t>(payload, 8, 300);
    put<std::uint32_t>(payload, 10, 4961);
    put<std::uint32_t>(payload, 14, 3508);
    put<std::int32_t>(payload, 18, 50);
    // A negative coordinate shows that the rectangle is decoded as signed values.
    put<std::int32_t>(payload, 22, -60);
    put<std::int32_t>(payload, 26, 4900);
    put<std::int32_t>(payload, 30, 3450);
    const Bytes b = record(4, payload);
    ASSERT_EQ(b.size(), 42u);
    const sp::PageSetupRecord p = sp::parse_page_setup(sp::read_record(b, 0));
    EXPECT_EQ(p.fieldMask, 0x403u);
    EXPECT_EQ(p.orientation, 2);
    EXPECT_EQ(p.paperSize, 8);
    EXPECT_EQ(p.resolution, 300);
    EXPECT_EQ(p.pageWidth, 4961u);
    EXPECT_EQ(p.pageHeight, 3508u);
    EXPECT_EQ(p.printable, (sp::Rect{50, -60, 4900, 3450}));
    // The encoder returns the payload alone, without the record head, so it is compared with the
    // hand-built bytes and not with the record.
    EXPECT_EQ(sp::encode_page_setup(p), payload);
}

TEST(PageSetupRecord, ShorterThan42BytesIsAFormatError) {
    // 33 payload bytes and the 8-byte head make 41, one byte short of the smallest valid record.
    const Bytes b = record(4, Bytes(33, 0));
    EXPECT_THROW(sp::parse_page_setup(sp::read_record(b, 0)), sp::SpoolFormatError);
}

// A file whose job field record starts at `at` and holds the given item bytes; the first item
// offset is counted from the start of the file, as in the spool file.
struct JobFieldFile {
    Bytes bytes;
    sp::Record record;
};

// A negative firstItem selects the regular position, right behind the 8-byte head and the 10-byte
// fixed part: a record at 70 has its first item at 88. Other values are stored as given, so that
// tests can point outside the record.
JobFieldFile job_field_file(std::size_t at, std::uint16_t count, const Bytes& items,
                            std::int64_t firstItem = -1) {
    Bytes payload;
    put<std::uint32_t>(payload, 0, 0x55555555);
    put<std::uint16_t>(payload, 4, count);
    put<std::uint32_t>(payload, 6, static_cast<std::uint32_t>(firstItem < 0 ? at + 18 : firstItem));
    spool_test::append(payload, items);
    JobFieldFile f;
    // Filler in front makes offsets from the file start differ from offsets within the record, so
    // mixing up the two shows.
    f.bytes.assign(at, 0xEE);
    spool_test::append(f.bytes, record(7, payload));
    f.bytes.push_back(
        0xEE);  // something behind the record, so "past the record" is not "past the file"
    f.record = sp::read_record(f.bytes, at);
    return f;
}

// The size counts the 8-byte item head and the text with any NULs in it, so "aaX" gives 11. A size
// of 0 or more is written unchanged, even if it contradicts the text.
Bytes item(std::uint32_t kind, std::string_view text, std::int64_t size = -1) {
    Bytes b;
    put<std::uint32_t>(b, 0, kind);
    put<std::uint32_t>(b, 4, static_cast<std::uint32_t>(size < 0 ? text.size() + 8 : size));
    spool_test::put_text(b, 8, text);
    return b;
}

TEST(JobFieldRecord, ItemsYieldKindSizeOffsetAndTextUpToTheNul) {
    // The explicit length keeps the trailing NUL in the view; built from the bare literal, the
    // view would stop before it.
    Bytes items = item(8, std::string_view("aaKunde\0", 8));
    spool_test::append(items, item(8, std::string_view("edBetreff\0\0\0", 12)));  // padded
    spool_test::append(items, item(7, std::string_view("zz\0", 3)));              // kind reported
    spool_test::append(items, item(8, "saNoNul"));  // ends at its size
    const auto f = job_field_file(70, 4, items);

    const sp::JobFieldRecord fields = sp::parse_job_field_record(f.record);
    EXPECT_EQ(fields.reserved, 0x55555555u);
    EXPECT_EQ(fields.itemCount, 4);
    EXPECT_EQ(fields.firstItemOffset, 88u);

    sp::JobFieldItems it(f.record);
    struct Expect {
        std::uint32_t kind;
        std::uint32_t size;
        std::size_t offset;
        std::string_view text;
    };
    // Each offset is the previous one plus the previous size: 88 + 16 = 104, 104 + 20 = 124, 124 +
    // 11 = 135. The padding NULs count in the size of 20 but do not appear in the text.
    for (const auto& e : {Expect{8, 16, 88, "aaKunde"}, Expect{8, 20, 104, "edBetreff"},
                          Expect{7, 11, 124, "zz"}, Expect{8, 15, 135, "saNoNul"}}) {
        ASSERT_FALSE(it.atEnd());
        const sp::JobFieldItem i = it.next();
        EXPECT_EQ(i.kind, e.kind);
        EXPECT_EQ(i.size, e.size);
        EXPECT_EQ(i.offset, e.offset);
        EXPECT_EQ(i.text, e.text);
    }
    EXPECT_TRUE(it.atEnd());
}

// Each case breaks one rule, and the error must name the file offset of the offending item. A size
// of 15 for "aaText", which needs 14, reaches one byte past the record but still inside the file,
// so only a check against the record's end can catch it.
TEST(JobFieldRecord, ItemsOutsideTheirRecordAreFormatErrors) {
    struct Case {
        const char* what;
        std::uint16_t count;
        Bytes items;
        std::int64_t firstItem;  // -1: right behind the fixed part
        std::size_t errorAt;     // file offset of the reported item
    };
    // The record starts at 40 and its items at 58. A valid "aaX" takes 11 bytes, so an error in
    // the second item is expected at 69.
    const std::size_t first = 40 + 18;
    Bytes twoThenLong = item(8, "aaX");
    spool_test::append(twoThenLong, item(8, "edY", 100));
    const Case cases[] = {
        {"item past its record", 1, item(8, "aaText", 15), -1, first},
        {"second item past its record", 2, twoThenLong, -1, first + 11},
        {"size below 8", 1, item(8, "aaText", 7), -1, first},
        {"size 0", 1, item(8, "aaText", 0), -1, first},
        {"count larger than the items", 2, item(8, "aaX"), -1, first + 11},
        {"first item before the record", 1, item(8, "aaX"), 10, 10},
        {"first item behind the record", 1, item(8, "aaX"), 500, 500},
        {"first item head cut by the record end", 1, item(8, "aaX"), first + 8, first + 8},
    };
    for (const auto& c : cases) {
        const auto f = job_field_file(40, c.count, c.items, c.firstItem);
        // Constructed outside the try block, so a bad first item offset must be reported by the
        // iteration and not by the constructor.
        sp::JobFieldItems it(f.record);
        try {
            // The end is decided by the stored count, not by the bytes left: with a count of 2 and
            // one item present, the loop asks for a second item, and that call has to throw.
            while (!it.atEnd())
                it.next();
            FAIL() << c.what << ": no error";
        } catch (const sp::SpoolFormatError& e) {
            EXPECT_EQ(e.offset(), c.errorAt) << c.what;
        }
    }
}

TEST(JobFieldRecord, ShorterThanItsFixedPartIsAFormatError) {
    // The fixed part takes 10 payload bytes, so 9 is one too few. The parser and the iterator are
    // entered separately, and both have to reject it.
    const Bytes b = record(7, Bytes(9, 0));
    EXPECT_THROW(sp::parse_job_field_record(sp::read_record(b, 0)), sp::SpoolFormatError);
    EXPECT_THROW(sp::JobFieldItems(sp::read_record(b, 0)), sp::SpoolFormatError);
}

TEST(JobFieldRecord, WriterComputesCountAndFirstItemOffset) {
    sp::SpoolWriter w(sp::SpoolHeader{}, sp::make_name_field("P"), sp::make_name_field("D"));
    const std::vector<std::string_view> texts = {"aaA", "-edB", ""};
    // The returned value is the record's offset in the finished file, which is what read_record
    // needs below.
    const std::size_t at = w.addJobFields(texts);
    const Bytes file = std::move(w).finish();
    sp::JobFieldItems it(sp::read_record(file, at));
    for (auto text : texts) {
        const sp::JobFieldItem i = it.next();
        EXPECT_EQ(i.kind, 8u);
        EXPECT_EQ(i.text, text);
        // The writer adds the 8-byte head and one terminating NUL: "aaA" gives 12, and the empty
        // text still makes an item of 9 bytes.
        EXPECT_EQ(i.size, text.size() + 9);
    }
    // Reaching the end after exactly three items confirms the count the writer stored.
    EXPECT_TRUE(it.atEnd());
}

}  // namespace
