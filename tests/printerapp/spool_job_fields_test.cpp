// Job fields added to a converter's spool file: they become the newest items of the stream's
// first record (joined to a record the converter wrote), every other byte stays, the header's
// file size follows, and the user's name stays one field whatever bytes it holds.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "printconv/spool/control_records.h"
#include "printconv/spool/record_cursor.h"
#include "printconv/spool/spool_error.h"
#include "printconv/spool/spool_header.h"
#include "printconv/spool/spool_writer.h"
#include "printerapp/spool_job_fields.h"
#include "tests/support/temp_dir.h"

namespace {

namespace spool = printconv::spool;
using Bytes = std::vector<std::uint8_t>;

spool::SpoolHeader test_header() {
    spool::SpoolHeader h;
    h.pageWidth = 4960;
    h.pageHeight = 7016;
    h.printable = {0, 0, 4959, 7015};
    h.resolution = 600;
    return h;
}

// A one-page job, with the converter's own job fields first when given.
Bytes converter_file(const std::vector<std::string_view>& fields) {
    spool::SpoolWriter w(test_header(), spool::make_name_field("KORVAL Brevilo"),
                         spool::make_name_field("Rechnung"));
    if (!fields.empty()) w.addJobFields(fields);
    w.addPageBegin();
    w.addPageEnd();
    w.addEnd();
    return std::move(w).finish();
}

// The records behind the names, and the texts of a leading job field record.
struct Read {
    std::vector<std::uint32_t> types;
    std::vector<std::string> fields;
};
Read read(const Bytes& file) {
    const spool::SpoolHeader h = spool::parse_spool_header(file);
    spool::check_spool_header(h, file.size());
    Read r;
    spool::RecordCursor cursor(file, h.firstRecordOffset());
    while (!cursor.atEnd()) {
        const spool::Record record = cursor.next();
        if (record.type == spool::RECORD_JOB_FIELDS && r.types.empty()) {
            spool::JobFieldItems items(record);
            while (!items.atEnd())
                r.fields.emplace_back(items.next().text);
        }
        r.types.push_back(record.type);
    }
    return r;
}

const std::vector<std::uint32_t> PAGE = {spool::RECORD_PAGE_BEGIN, spool::RECORD_PAGE_END,
                                         spool::RECORD_END};

TEST(SpoolJobFields, FieldsBecomeTheFirstRecordOrJoinTheConvertersOwn) {
    const std::vector<std::string> ours = {printerapp::user_field_text("alice")};
    EXPECT_EQ(ours[0], "usalice");

    const Bytes plain = converter_file({});
    const Bytes added = printerapp::with_job_fields(plain, ours);
    Read r = read(added);
    std::vector<std::uint32_t> expected = {spool::RECORD_JOB_FIELDS};
    expected.insert(expected.end(), PAGE.begin(), PAGE.end());
    EXPECT_EQ(r.types, expected);
    EXPECT_EQ(r.fields, ours);
    // Header and names stay byte for byte, apart from the file size.
    const std::size_t first = spool::parse_spool_header(plain).firstRecordOffset();
    EXPECT_TRUE(std::equal(plain.begin() + 50, plain.begin() + first, added.begin() + 50));
    EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + 42, added.begin()));

    // The converter's fields stay, older than ours; still one record.
    const Bytes withOwn = converter_file({"edBetreff", "aakunde@example.com"});
    r = read(printerapp::with_job_fields(withOwn, ours));
    EXPECT_EQ(r.types, expected);
    EXPECT_EQ(r.fields, (std::vector<std::string>{"edBetreff", "aakunde@example.com", "usalice"}));
}

TEST(SpoolJobFields, AUserNameIsDataOfOneFieldWhateverItHolds) {
    // Line breaks, the job file's separator byte and text that looks like other field codes.
    const std::string hostile =
        "eve\r\n\xF5"
        "ao\xF5/etc/passwd\xF5"
        "aa";
    const std::vector<std::string> ours = {printerapp::user_field_text(hostile)};
    const Read r = read(printerapp::with_job_fields(converter_file({}), ours));
    ASSERT_EQ(r.fields.size(), 1u);
    EXPECT_EQ(r.fields[0], "us" + hostile);
}

TEST(SpoolJobFields, DamagedFilesAreRefusedAndTheFileFormLeavesThemAlone) {
    const Bytes good = converter_file({});
    const std::vector<std::string> ours = {"usbob"};
    Bytes wrongSize = good;
    wrongSize.push_back(0);
    // The converter's job field record claims more items than it holds.
    Bytes itemsOutside = converter_file({"edBetreff"});
    itemsOutside[spool::parse_spool_header(itemsOutside).firstRecordOffset() + 12] = 5;
    for (const Bytes& bad :
         {Bytes{}, Bytes(good.begin(), good.begin() + 30), wrongSize, itemsOutside}) {
        EXPECT_THROW(printerapp::with_job_fields(bad, ours), spool::SpoolFormatError);
    }

    brevilo_test::TempDir dir;
    const auto file = dir.path() / "job.spl";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(wrongSize.data()),
               static_cast<std::streamsize>(wrongSize.size()));
    EXPECT_FALSE(printerapp::add_job_fields_to_file(file, ours));
    EXPECT_FALSE(printerapp::add_job_fields_to_file(dir.path() / "missing.spl", ours));
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(good.data()),
               static_cast<std::streamsize>(good.size()));
    EXPECT_TRUE(printerapp::add_job_fields_to_file(file, ours));
    std::ifstream in(file, std::ios::binary);
    const Bytes written((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(read(written).fields, ours);
    // Nothing else is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

}  // namespace
