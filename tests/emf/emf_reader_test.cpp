// The reader refuses damaged files as a whole and never reads past the bytes it has.

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "tests/emf/emf_test_support.h"

namespace {

using namespace platform::emf;

// Overwrites four bytes in place, in the byte order of the machine. There is no bounds check, so
// the caller must make sure that offset + 4 lies within the vector. memcpy keeps this valid for
// offsets that are not aligned.
void put32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value) {
    std::memcpy(bytes.data() + offset, &value, 4);
}

std::uint32_t get32(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    std::uint32_t value;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

// A metafile around the given records: a recorded header with the size and count made to fit,
// and EMR_EOF. Damage placed in a record is then the only damage in the file.
std::vector<std::uint8_t> assemble(const std::vector<std::vector<std::uint8_t>>& records) {
    // An empty recording supplies a header and an EMR_EOF that the recorder itself wrote. The last
    // 20 bytes, the EMR_EOF record, are set aside, the given records are appended to the header,
    // and the end goes back on.
    auto dc = MetafileDC::create_in_memory(emf_test::a4_setup());
    dc->close();
    std::vector<std::uint8_t> bytes = dc->take_bytes();
    const std::vector<std::uint8_t> eof(bytes.end() - 20, bytes.end());
    bytes.resize(bytes.size() - 20);
    for (const auto& record : records)
        bytes.insert(bytes.end(), record.begin(), record.end());
    bytes.insert(bytes.end(), eof.begin(), eof.end());
    // Size and count are patched last, when the length is final. The other header fields, such as
    // bounds and handle count, stay those of the empty recording.
    put32(bytes, header_offset::BYTES, static_cast<std::uint32_t>(bytes.size()));
    // The 2 stands for the header and EMR_EOF: one given record makes a count of 3.
    put32(bytes, header_offset::RECORDS, static_cast<std::uint32_t>(records.size() + 2));
    return bytes;
}

// Lays the words out as one record: type, size in bytes, then the fields. The size is the caller's
// to state and is not checked here; {17, 12, 8} is three words, hence 12.
std::vector<std::uint8_t> raw(std::initializer_list<std::uint32_t> words) {
    std::vector<std::uint8_t> bytes(words.size() * 4);
    std::size_t at = 0;
    for (std::uint32_t w : words) {
        put32(bytes, at, w);
        at += 4;
    }
    return bytes;
}

// A recorded picture with one record of every decoded kind that carries counts or offsets.
std::vector<std::uint8_t> sample_picture() {
    auto dc = MetafileDC::create_in_memory(emf_test::a4_setup());
    const Point points[] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    dc->polyline(points);
    // 100000 does not fit in 16 bits, so this shape is stored as EMR_POLYGON with 32-bit points,
    // while the polyline above becomes EMR_POLYLINE16. The damage table needs both forms.
    const Point far[] = {{0, 0}, {100000, 0}};
    dc->polygon(far);
    LogFont font;
    font.faceName = "Arial";
    dc->select_object(dc->create_font_indirect(font));
    const std::int32_t dx[] = {10, 10};
    dc->ext_text_out_w({5, 5}, ETO_CLIPPED, Rect{0, 0, 50, 50}, u"ok", dx);
    dc->select_clip_rect(Rect{1, 1, 9, 9});
    // A 40-byte bitmap header followed by 256 palette entries of 4 bytes, as 8 bits per pixel call
    // for.
    std::vector<std::uint8_t> info(40 + 1024, 0);
    info[0] = 40;
    info[4] = 3;
    info[8] = 3;
    info[12] = 1;
    info[14] = 8;
    // Exactly enough: a row of 3 one-byte pixels is padded to 4 bytes, and 3 rows make 12. The
    // damage rows rely on this, since 11 bytes of bits or a height of 4, which needs 16, must then
    // fail.
    const std::vector<std::uint8_t> bits(12, 7);
    dc->stretch_dibits({{0, 0}, {30, 30}, {0, 0}, {3, 3}, info, bits});
    // Recorded as EMR_BITBLT without a source bitmap, which gives the damage table a blit record
    // to spoil.
    dc->pat_blt(0, 0, 10, 10, PATCOPY);
    dc->close();
    return dc->take_bytes();
}

// Finds the first record of the kind by parsing, so the bytes must still be sound: call it before
// placing damage. A kind that is absent throws, which fails the test instead of letting it damage
// some other place.
std::size_t offset_of(const std::vector<std::uint8_t>& bytes, std::uint32_t type) {
    const auto metafile = EnhMetafile::parse(bytes);
    for (const auto& r : metafile->records())
        if (r.type == type) return r.offset;
    throw std::runtime_error("record kind not in the sample");
}

TEST(EmfReader, TheSamplePictureParses) {
    std::string error;
    const auto metafile = EnhMetafile::parse(sample_picture(), &error);
    ASSERT_TRUE(metafile) << error;
    // Eight recording calls, counting font creation and selection apart, plus the header and
    // EMR_EOF.
    EXPECT_EQ(metafile->records().size(), 10u);
}

TEST(EmfReader, EveryTruncationIsRefused) {
    const auto bytes = sample_picture();
    // Starts at the empty file and stops one byte short of the whole. Cuts that fall exactly
    // between two records are among them; there the remaining records are intact, but the end and
    // the size stated in the header no longer fit.
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        const std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + length);
        EXPECT_FALSE(EnhMetafile::parse(cut)) << "length " << length;
    }
}

struct Damage {
    const char* name;
    std::uint32_t recordType;  // whose record the offset is relative to (0: the file)
    // Counted in bytes from the start of the record: 0 is its type, 4 its size, and its own fields
    // begin at 8.
    std::size_t offset;
    // Replaces the whole 32-bit field. Some values are chosen to slip through careless arithmetic:
    // 0x20000001 points of 8 bytes come to 0x100000008, which cut to 32 bits is 8 and would look
    // like a single point.
    std::uint32_t value;
};

// One field set to a value that no sound file has.
const Damage DAMAGES[] = {
    {"Signature", EMR_HEADER, header_offset::SIGNATURE, 0x464D4521},
    {"HeaderTooShort", EMR_HEADER, 4, 84},
    {"FileSizeInHeader", EMR_HEADER, header_offset::BYTES, 12},
    {"RecordCountInHeader", EMR_HEADER, header_offset::RECORDS, 9},
    {"DescriptionPastHeader", EMR_HEADER, header_offset::DESCRIPTION_CHARS, 0x10000000},
    {"DescriptionInsideFixedHeader", EMR_HEADER, header_offset::DESCRIPTION_OFFSET, 40},
    {"FirstRecordNotAHeader", EMR_HEADER, 0, EMR_SAVEDC},
    {"RecordSizeZero", EMR_POLYLINE16, 4, 0},
    {"RecordSizeUnaligned", EMR_POLYLINE16, 4, 45},
    {"RecordSizePastEnd", EMR_POLYLINE16, 4, 0x7FFFFFF0},
    {"PointCountPastRecord", EMR_POLYLINE16, 24, 5},
    {"PointCountOverflowing", EMR_POLYGON, 24, 0x20000001},
    {"TextLengthPastRecord", EMR_EXTTEXTOUTW, 44, 0x40000000},
    {"TextOffsetPastRecord", EMR_EXTTEXTOUTW, 48, 0xFFFFFFF0},
    {"AdvancesPastRecord", EMR_EXTTEXTOUTW, 72, 84},
    {"RegionSizePastRecord", EMR_EXTSELECTCLIPRGN, 8, 64},
    {"RegionRectanglesPastData", EMR_EXTSELECTCLIPRGN, 24, 2},
    {"RegionNotRectangles", EMR_EXTSELECTCLIPRGN, 20, 2},
    {"BitmapHeaderPastRecord", EMR_STRETCHDIBITS, 48, 0xFFFFFFF0},
    {"BitmapBitsPastRecord", EMR_STRETCHDIBITS, 60, 0x1000},
    {"BitmapBitsShorterThanTheBitmap", EMR_STRETCHDIBITS, 60, 11},
    {"BitmapHigherThanItsBits", EMR_STRETCHDIBITS, 80 + 8, 4},
    {"BitmapColourTablePastHeader", EMR_STRETCHDIBITS, 52, 40 + 1020},
    {"BitmapHeaderSizeAbsurd", EMR_STRETCHDIBITS, 80, 0x7FFFFFFF},
    {"BlitBitmapPastRecord", EMR_BITBLT, 88, 40},
    {"EofMissing", EMR_EOF, 0, EMR_SAVEDC},
};

class EmfReaderDamage : public ::testing::TestWithParam<Damage> {};

// Spoils one field of a fresh sample picture per table row. As the picture is known to parse, the
// refusal can be put down to that field.
TEST_P(EmfReaderDamage, TheFileIsRefusedWithAReason) {
    const Damage& d = GetParam();
    auto bytes = sample_picture();
    // The header is the first record, so its offsets count from the start of the file; other kinds
    // are looked up while the bytes are still sound.
    const std::size_t at =
        (d.recordType == EMR_HEADER ? 0 : offset_of(bytes, d.recordType)) + d.offset;
    ASSERT_LE(at + 4, bytes.size());
    // A row whose value equals what the recorder wrote would leave the file sound and test
    // nothing. This catches that when the sample or the table changes.
    ASSERT_NE(get32(bytes, at), d.value) << "the damage must change the file";
    put32(bytes, at, d.value);
    std::string error;
    EXPECT_FALSE(EnhMetafile::parse(bytes, &error));
    EXPECT_NE(error.find("damaged metafile at offset"), std::string::npos) << error;
}

// The row's name becomes part of the test's name, so names must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Emf, EmfReaderDamage, ::testing::ValuesIn(DAMAGES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EmfReader, RecordsTooShortForTheirFieldsAreRefused) {
    // Each a well-framed record whose size leaves out its last field.
    const std::vector<std::vector<std::uint8_t>> shortRecords = {
        raw({EMR_SELECTOBJECT, 8}),
        raw({EMR_CREATEPEN, 24, 1, 0, 1, 0}),
        raw({EMR_CREATEBRUSHINDIRECT, 20, 1, 0, 0}),
        raw({EMR_EXTCREATEFONTINDIRECTW,
             100,
             1,
             0,
             0,
             0,
             0,
             0,
             0,
             0,
             0,
             0,
             0,
             0,
             0,
             0,
             0,
             0,
             0,
             0,
             0,
             0,
             0,
             0,
             0,
             0,
             0}),
        raw({EMR_RECTANGLE, 20, 0, 0, 1}),
        raw({EMR_ARC, 36, 0, 0, 1, 1, 0, 0, 0}),
        raw({EMR_POLYLINE16, 24, 0, 0, 0, 0}),
        raw({EMR_EXTTEXTOUTW, 72, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
        raw({EMR_STRETCHDIBITS, 76, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
        raw({EMR_BITBLT, 96, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
        raw({EMR_EXTSELECTCLIPRGN, 48, 40, RGN_COPY, 32, RDH_RECTANGLES, 1, 16, 0, 0, 0, 0}),
        raw({EMR_RESTOREDC, 8}),
    };
    // A refusal alone could have another cause, so the record is tried again one word longer and
    // must then pass. EMR_SELECTOBJECT, for example, fails with 8 bytes and passes with 12, where
    // the added word is its index.
    for (const auto& record : shortRecords) {
        const auto type = get32(record, 0);
        std::string error;
        EXPECT_FALSE(EnhMetafile::parse(assemble({record}), &error)) << "type " << type;
        // The same record with one more word is sound (or at least not refused for its length).
        if (type == EMR_EXTSELECTCLIPRGN) continue;
        // The region record does not get here: it declares 40 bytes of data starting at byte 16
        // and so needs 56 bytes, while one more word brings it to just 52.
        auto longer = record;
        longer.insert(longer.end(), 4, 0);
        // The size field must grow with the record, or the added word would be taken for the start
        // of the next one.
        put32(longer, 4, static_cast<std::uint32_t>(longer.size()));
        EXPECT_TRUE(EnhMetafile::parse(assemble({longer}), &error))
            << "type " << type << ": " << error;
    }
}

TEST(EmfReader, KindsItDoesNotDecodeAreKeptRaw) {
    const auto setMapMode = raw({17, 12, 8});
    const auto metafile = EnhMetafile::parse(assemble({setMapMode}));
    ASSERT_TRUE(metafile);
    // Index 0 is the header, so the inserted record comes second.
    const EmfRecord& record = metafile->records()[1];
    EXPECT_EQ(record.type, 17u);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(record.view));
    // The kept bytes include the type and size words, not just the payload.
    EXPECT_EQ(std::vector<std::uint8_t>(record.bytes.begin(), record.bytes.end()), setMapMode);
}

TEST(EmfReader, TrailingBytesAfterTheEndAreRefused) {
    auto bytes = sample_picture();
    // The header is not patched here, so the extra word lies both behind EMR_EOF and beyond the
    // size the header states.
    bytes.insert(bytes.end(), 4, 0);
    EXPECT_FALSE(EnhMetafile::parse(bytes));
}

TEST(EmfReader, RandomDamageNeverReadsPastTheBytes) {
    // Run under the sanitizers this shows the bounds checks; here it shows no crash or hang.
    const auto sound = sample_picture();
    // A fixed seed repeats the same damage on each run with the same library, so a failure can be
    // reproduced.
    std::mt19937 random(20240611);
    std::uniform_int_distribution<std::size_t> position(0, sound.size() - 1);
    // Drawn as int because the standard does not allow byte-sized types for this distribution.
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 3000; ++round) {
        auto bytes = sound;
        // Goes round from 1 to 4 changed bytes.
        const int flips = 1 + round % 4;
        for (int i = 0; i < flips; ++i)
            bytes[position(random)] = static_cast<std::uint8_t>(byte(random));
        const auto metafile = EnhMetafile::parse(std::move(bytes));
        // Either outcome is allowed: a new byte may equal the old one or land in a coordinate or
        // colour, which leaves a readable file. What is accepted must still end in EMR_EOF.
        if (metafile) {
            EXPECT_EQ(metafile->records().back().type, EMR_EOF);
        }
    }
}

TEST(EmfReader, LoadingAMissingFileSaysSo) {
    std::string error;
    EXPECT_FALSE(EnhMetafile::load("/nonexistent/page.emf", &error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
