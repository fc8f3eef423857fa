// Record framing: the walk yields whole records inside the file, or a clear error.

#include <gtest/gtest.h>

#include "hand_bytes.h"
#include "printconv/spool/record_cursor.h"
#include "printconv/spool/spool_error.h"
#include "printconv/spool/spool_format.h"

namespace sp = printconv::spool;
using spool_test::Bytes;
using spool_test::put;
using spool_test::record;

namespace {

// Some leading bytes standing in for header and names, so record offsets are not 0.
constexpr std::size_t START = 13;

// Puts the records one behind the other after START filler bytes. The first record is at 13, and
// each later one at the sum of the sizes before it.
Bytes stream(std::initializer_list<Bytes> records) {
    Bytes b(START, 0xAA);
    for (const auto& r : records)
        spool_test::append(b, r);
    return b;
}

TEST(RecordCursor, YieldsEveryRecordInPlaceAndDoesNotStopAtTheEndRecord) {
    // The sizes 8, 11, 8 and 9 give the offsets 13, 21, 32 and 40 and a stream of 49 bytes. The
    // end record, type 5, stands third on purpose: the cursor goes on behind it, so callers have
    // to stop there themselves.
    const Bytes b = stream({record(6, {}), record(0, {1, 2, 3}), record(5, {}), record(42, {9})});
    sp::RecordCursor cursor(b, START);
    struct Expect {
        std::uint32_t type;
        std::uint32_t size;
        std::size_t offset;
    };
    for (const auto& e : {Expect{6, 8, START}, Expect{0, 11, START + 8}, Expect{5, 8, START + 19},
                          Expect{42, 9, START + 27}}) {
        ASSERT_FALSE(cursor.atEnd());
        const sp::Record r = cursor.next();
        EXPECT_EQ(r.type, e.type);
        EXPECT_EQ(r.size, e.size);
        EXPECT_EQ(r.offset, e.offset);
        EXPECT_EQ(r.bytes.data(), b.data() + e.offset);  // read in place, not copied
        EXPECT_EQ(r.bytes.size(), e.size);
        EXPECT_EQ(r.payload.data(), b.data() + e.offset + 8);
        EXPECT_EQ(r.payload.size(), e.size - 8);
    }
    EXPECT_TRUE(cursor.atEnd());
    EXPECT_EQ(cursor.offset(), b.size());
    // Asking for a record at the end throws, so a loop without an atEnd() check still terminates.
    EXPECT_THROW(cursor.next(), sp::SpoolFormatError);
}

TEST(RecordCursor, DamagedFramingIsAnErrorAtTheRecord) {
    struct Case {
        const char* what;
        Bytes tail;  // behind one sound record
    };
    Bytes sizeZero = record(1, {}, 0);
    Bytes sizeSeven = record(1, {}, 7);
    // The real size is 28, so 29 claims one byte too many.
    Bytes pastEnd = record(0, Bytes(20, 0), 29);
    // Adding the record's offset to this size would wrap in 32-bit arithmetic and look small.
    Bytes huge = record(0, Bytes(20, 0), 0xFFFFFFFF);
    Bytes halfHead = {3, 0, 0, 0, 8};
    const Case cases[] = {
        {"size 0", sizeZero},
        {"size below the head", sizeSeven},
        {"one byte past the end", pastEnd},
        {"size near 2^32", huge},
        {"head cut short", halfHead},
    };
    // The sound record in front takes 8 bytes, so the damaged one starts at 21, and that start is
    // the offset expected in every case.
    for (const auto& c : cases) {
        const Bytes b = stream({record(3, {}), c.tail});
        sp::RecordCursor cursor(b, START);
        cursor.next();
        try {
            cursor.next();
            FAIL() << c.what << ": no error";
        } catch (const sp::SpoolFormatError& e) {
            EXPECT_EQ(e.offset(), START + 8) << c.what;
            EXPECT_FALSE(e.reason().empty());
        }
    }
}

TEST(RecordCursor, StartOffsetBehindTheFileIsAnError) {
    const Bytes b = stream({record(5, {})});
    EXPECT_THROW(sp::read_record(b, b.size() + 100), sp::SpoolFormatError);
    // With a 64-bit size, adding the 8-byte head to SIZE_MAX - 3 wraps to 4, so a bounds check by
    // plain addition would let it through.
    EXPECT_THROW(sp::read_record(b, SIZE_MAX - 3), sp::SpoolFormatError);
    // A cursor may be constructed behind the file: it simply reports the end.
    EXPECT_TRUE(sp::RecordCursor(b, b.size() + 1).atEnd());
}

TEST(RecordCursor, ReadRecordFindsAHeldPositionAgain) {
    const Bytes b = stream({record(1, {7, 7}), record(1, {8, 8, 8})});
    // The first record is 8 + 2 = 10 bytes long, so the second begins at START + 10.
    const sp::Record second = sp::read_record(b, START + 10);
    EXPECT_EQ(second.size, 11u);
    EXPECT_EQ(second.payload[0], 8);
}

}  // namespace
