// The archive library's unpack call: everything of a tar or zip archive lands in the current
// directory and is reported; entries that would write outside it are refused and not counted.

#include "platform/archive/archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// One entry to be written into a test archive. The entries go in by list order, which matters
// where a link has to come before the file that tries to pass through it.
struct Item {
    enum Kind { File, Folder, Symlink, Hardlink } kind;
    std::string name;
    std::string content;  // file content, or the link target
};

// Writes an archive with libarchive's writer (tar in the ustar/pax format, or zip).
void write_archive(const fs::path& path, const std::vector<Item>& items, bool zip = false) {
    // Nothing has chosen a format yet; it must be set before the file is opened and the first
    // header written.
    archive* out = archive_write_new();
    if (zip) {
        archive_write_set_format_zip(out);
    } else {
        archive_write_set_format_pax_restricted(out);
    }
    // A failed ASSERT leaves only this helper, not the calling test, which then goes on without a
    // usable archive.
    ASSERT_EQ(archive_write_open_filename(out, path.c_str()), ARCHIVE_OK);
    for (const Item& item : items) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, item.name.c_str());
        archive_entry_set_perm(entry, 0644);
        switch (item.kind) {
            case Item::File:
                archive_entry_set_filetype(entry, AE_IFREG);
                // The size has to be known before the header is written, since a tar header
                // carries it ahead of the data.
                archive_entry_set_size(entry, static_cast<la_int64_t>(item.content.size()));
                break;
            case Item::Folder:
                archive_entry_set_filetype(entry, AE_IFDIR);
                archive_entry_set_perm(entry, 0755);
                break;
            case Item::Symlink:
                archive_entry_set_filetype(entry, AE_IFLNK);
                archive_entry_set_symlink(entry, item.content.c_str());
                break;
            case Item::Hardlink:
                archive_entry_set_filetype(entry, AE_IFREG);
                // A hard link is a regular-file entry with a link target. No size is set and no
                // data follows, as only File items get a body below.
                archive_entry_set_hardlink(entry, item.content.c_str());
                break;
        }
        archive_write_header(out, entry);
        if (item.kind == Item::File) {
            archive_write_data(out, item.content.data(), item.content.size());
        }
        archive_entry_free(entry);
    }
    // Closing writes the end of the archive (the zip directory, the closing tar blocks), so it has
    // to come before the archive is read back.
    archive_write_close(out);
    archive_write_free(out);
}

// A scratch folder with "dest" as the current directory during the test.
class Unpack : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "brevilo-archive-XXXXXX").string();
        // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        // Two levels below dir, so that an entry climbing by one or two steps, such as "../x",
        // still lands inside the scratch folder, where outside_dest() finds it and TearDown
        // removes it.
        dest = dir / "outer" / "dest";
        fs::create_directories(dest);
        // The current directory belongs to the whole process, so the old one is kept for TearDown
        // to go back to.
        previous = fs::current_path();
        fs::current_path(dest);
    }
    void TearDown() override {
        // Leave the scratch folder before deleting it; otherwise the process would stay in a
        // directory that no longer exists.
        fs::current_path(previous);
        fs::remove_all(dir);
    }

    // The request names no destination: the files land in dest only because SetUp made it the
    // current directory. Names given to notify pile up in reported until a test clears it.
    int extract(const fs::path& archivePath) {
        platform::ExtractRequest request;
        request.archivePath = archivePath;
        request.notify = [this](const std::string& name) { reported.push_back(name); };
        return platform::extract_files(request);
    }

    // Every path below `dir`, outside the destination, other than the archives.
    std::vector<std::string> outside_dest() const {
        std::vector<std::string> found;
        // The iterator does not follow directory links, so a link inside the destination is not
        // walked into.
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            const fs::path p = entry.path();
            // Files ending in .arc are passed over wherever they lie, so no entry meant to be
            // caught outside may have that extension.
            if (p == dir / "outer" || p == dest || p.extension() == ".arc") continue;
            // The slash keeps a sibling such as "dest2" from passing as part of "dest".
            if (p.string().starts_with(dest.string() + "/")) continue;
            found.push_back(p.lexically_relative(dir).string());
        }
        return found;
    }

    fs::path dir, dest, previous;
    std::vector<std::string> reported;
};

// A file that cannot be opened reads as an empty string. Comparing with non-empty content
// therefore also proves that the file exists, while an empty file needs a check of its own.
std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(Unpack, TarAndZipExtractEveryFileAndReportIt) {
    const std::vector<Item> items = {
        {Item::File, "start.htm", "<html></html>"},
        {Item::Folder, "doc/", ""},
        {Item::File, "doc/dokumentation.pdf", "%PDF-1.3"},
        {Item::File, "empty.txt", ""},
    };
    for (bool zip : {false, true}) {
        SCOPED_TRACE(zip ? "zip" : "tar");
        reported.clear();
        const fs::path arc = dir / (zip ? "z.arc" : "t.arc");
        write_archive(arc, items, zip);
        EXPECT_EQ(extract(arc), 3);  // the folder does not count
        EXPECT_EQ(reported,
                  (std::vector<std::string>{"start.htm", "doc/dokumentation.pdf", "empty.txt"}));
        EXPECT_EQ(read(dest / "doc" / "dokumentation.pdf"), "%PDF-1.3");
        EXPECT_TRUE(fs::is_regular_file(dest / "empty.txt"));
        // The zip round must make the folder again by itself. The other two files stay, so that
        // round also extracts over existing files.
        fs::remove_all(dest / "doc");
    }
}

TEST_F(Unpack, EntriesLeavingTheDestinationAreRefusedAndNotCounted) {
    write_archive(dir / "evil.arc",
                  {
                      {Item::File, "../x", "climbs"},
                      {Item::File, "a/../../y", "climbs inside the name"},
                      {Item::File, dir.string() + "/abs", "absolute"},
                      {Item::Symlink, "up", "../.."},
                      {Item::Symlink, "etc", "/etc"},
                      {Item::Symlink, "sub/deep", "../../outside"},
                      // With the link refused, "up" is a plain folder of the destination.
                      {Item::File, "up/through-link", "lands inside"},
                      {Item::Hardlink, "hard", "../x"},
                      {Item::Symlink, "inside", "sub/../good.txt"},
                      {Item::File, "good.txt", "kept"},
                  });
    // Seven of the ten entries are refused. The link "inside" counts, because "sub/../good.txt"
    // resolves to good.txt within the destination, though that file is only unpacked after it.
    EXPECT_EQ(extract(dir / "evil.arc"), 3);
    EXPECT_EQ(reported, (std::vector<std::string>{"up/through-link", "inside", "good.txt"}));
    EXPECT_EQ(read(dest / "good.txt"), "kept");
    EXPECT_TRUE(fs::is_symlink(dest / "inside"));
    // The streamed message is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(outside_dest().empty()) << outside_dest().front();
    EXPECT_FALSE(fs::is_symlink(dest / "up"));
    EXPECT_EQ(read(dest / "up" / "through-link"), "lands inside");
    // symlink_status looks at the link itself, so even a link with a missing target would be
    // noticed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dest / "etc")));
}

// Here the link comes from the test and not from the archive, so refusing link entries is not
// enough: the folders on the way to a file have to be checked too. The result is 0 and not -1, as
// the archive itself was readable.
TEST_F(Unpack, ALinkAlreadyInTheDestinationIsNeverWrittenThrough) {
    fs::create_directories(dir / "elsewhere");
    fs::create_directory_symlink(dir / "elsewhere", dest / "docs");
    write_archive(dir / "through.arc", {{Item::File, "docs/a.txt", "would land elsewhere"}});
    EXPECT_EQ(extract(dir / "through.arc"), 0);
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
    EXPECT_TRUE(reported.empty());
}

TEST_F(Unpack, CutArchivesNeverReportMoreThanTheyWrote) {
    const std::vector<Item> items = {{Item::File, "a.txt", std::string(3000, 'a')},
                                     {Item::File, "b.txt", std::string(700, 'b')}};
    for (bool zip : {false, true}) {
        const fs::path whole = dir / (zip ? "whole-z.arc" : "whole-t.arc");
        write_archive(whole, items, zip);
        const std::string bytes = read(whole);
        // Starts with an empty file. 97 shares no factor with the 512-byte tar block, so the cuts
        // fall at shifting places in headers, data and padding.
        for (std::size_t cut = 0; cut < bytes.size(); cut += 97) {
            SCOPED_TRACE((zip ? "zip cut at " : "tar cut at ") + std::to_string(cut));
            const fs::path part = dir / "part.arc";
            // The temporary stream is closed at the end of this statement, so the bytes are on
            // file before extract() opens it.
            std::ofstream(part, std::ios::binary | std::ios::trunc) << bytes.substr(0, cut);
            reported.clear();
            const int count = extract(part);
            EXPECT_LE(count, 2);
            // A negative count stands for failure and must go with no reports at all.
            EXPECT_EQ(count < 0 ? 0u : static_cast<std::size_t>(count), reported.size());
            // What was reported is there whole; a file cut short is not left behind.
            EXPECT_EQ(fs::exists(dest / "a.txt"), count >= 1);
            // The count alone tells which files exist because a.txt comes first: 1 means a.txt
            // only, 2 means both.
            EXPECT_EQ(fs::exists(dest / "b.txt"), count >= 2);
            if (count >= 1) {
                EXPECT_EQ(read(dest / "a.txt"), items[0].content);
            }
            // Clears the way for the next cut, whose existence checks would otherwise see these
            // files. Removing a missing file is no error.
            fs::remove(dest / "a.txt");
            fs::remove(dest / "b.txt");
        }
    }
    EXPECT_TRUE(outside_dest().empty());
}

// Content in no known format and a file that does not exist give the same result, -1, unlike the 0
// for a readable archive with every entry refused.
TEST_F(Unpack, UnreadableArchivesGiveMinusOne) {
    std::ofstream(dir / "junk.arc") << "this is no archive at all, neither tar nor zip";
    EXPECT_EQ(extract(dir / "junk.arc"), -1);
    EXPECT_EQ(extract(dir / "missing.arc"), -1);
    EXPECT_TRUE(reported.empty());
}

}  // namespace
