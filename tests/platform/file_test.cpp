#include "platform/file/file.h"

#include <gtest/gtest.h>

#include <string>

#include "temp_root.h"

namespace {

using brevilo_test::TempRoot;
using platform::OpenError;

TEST(File, ExclusiveOpenIsASharingViolationWhileHeld) {
    TempRoot dir;
    const auto path = dir.path() / "job.spl";
    platform::OpenResult writer = platform::create_exclusive(path);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer.file.write_all(std::string_view("abc")));

    EXPECT_EQ(platform::create_exclusive(path).error, OpenError::Exists);
    EXPECT_EQ(platform::open_exclusive_read(path).error, OpenError::SharingViolation);
    EXPECT_EQ(platform::open_or_create_locked(path).error, OpenError::SharingViolation);

    writer.file.close();
    platform::OpenResult reader = platform::open_exclusive_read(path);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader.file.size(), 3u);
    std::byte buffer[8];
    EXPECT_EQ(reader.file.read(buffer), 3);
    EXPECT_EQ(platform::open_exclusive_read(dir.path() / "missing").error, OpenError::NotFound);
}

TEST(File, CreateAlwaysEmptiesTheFileOnlyOnceItsLockIsOurs) {
    TempRoot dir;
    const auto path = dir.path() / "Uninstal.dat";
    {
        platform::OpenResult held = platform::create_exclusive(path);
        ASSERT_TRUE(held.file.write_all(std::string_view("old bytes")));
        EXPECT_EQ(platform::create_always_locked(path).error, OpenError::SharingViolation);
        EXPECT_EQ(held.file.size(), 9u);  // the holder keeps its bytes
    }
    platform::OpenResult again = platform::create_always_locked(path);
    ASSERT_TRUE(again);
    EXPECT_EQ(again.file.size(), 0u);
    EXPECT_EQ(platform::create_always_locked(dir.path() / "missing" / "x").error,
              OpenError::NotFound);

    // Folders: created once (true only for the call that made it), removed only when empty.
    EXPECT_TRUE(platform::create_directory(dir.path() / "d"));
    EXPECT_FALSE(platform::create_directory(dir.path() / "d"));
    EXPECT_FALSE(platform::create_directory(dir.path() / "no" / "parent"));
    platform::create_always_locked(dir.path() / "d" / "f");
    EXPECT_FALSE(platform::remove_empty_directory(dir.path() / "d"));
    ASSERT_TRUE(platform::delete_file(dir.path() / "d" / "f"));
    EXPECT_TRUE(platform::remove_empty_directory(dir.path() / "d"));
}

TEST(File, MappingsCoverTheWholeFileAndEmptyFiles) {
    TempRoot dir;
    const auto path = dir.path() / "data";
    {
        platform::OpenResult out = platform::open_or_create_locked(path);
        ASSERT_TRUE(out);
    }
    std::optional<platform::FileMapping> empty = platform::FileMapping::map(path);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->size(), 0u);
    {
        platform::OpenResult out = platform::open_or_create_locked(path);
        ASSERT_TRUE(out.file.write_all(std::string_view("hello")));
    }
    std::optional<platform::FileMapping> mapping = platform::FileMapping::map(path);
    ASSERT_TRUE(mapping);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(mapping->data()), mapping->size()),
              "hello");
    EXPECT_FALSE(platform::FileMapping::map(dir.path() / "missing"));
}

TEST(File, TempFilesAreUniqueAndStayInTheirDirectory) {
    TempRoot dir;
    auto first = platform::make_temp_file(dir.path(), "AN ");
    auto second = platform::make_temp_file(dir.path(), "AN ");
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(first->parent_path(), dir.path());
    const std::string name = first->filename().string();
    EXPECT_EQ(name.substr(0, 3), "AN ");
    EXPECT_EQ(name.size(), 3u + 6u + 4u);
    EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
    EXPECT_TRUE(std::filesystem::exists(*first));
    EXPECT_FALSE(platform::make_temp_file(dir.path(), "../escape"));

    EXPECT_TRUE(platform::delete_file(*first));
    EXPECT_TRUE(platform::delete_file(*first));  // already gone counts as removed
    EXPECT_TRUE(platform::create_directories(dir.path() / "a" / "b"));
}

}  // namespace
