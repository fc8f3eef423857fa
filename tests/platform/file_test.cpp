#include "platform/file/file.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/file/flush_ahead.h"
#include "platform/file/lock_wait.h"
#include "platform/file/read_behind.h"
#include "temp_root.h"

namespace {

using brevilo_test::TempRoot;
using platform::OpenError;

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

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

// Resident KiB of the mapping that starts at address, from /proc/self/smaps; -1 when not found.
long resident_kib(const void* address) {
    char start[32];
    std::snprintf(start, sizeof start, "%lx-", reinterpret_cast<unsigned long>(address));
    std::ifstream smaps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        if (line.rfind(start, 0) == 0) inside = true;
        if (inside && line.rfind("Rss:", 0) == 0) return std::stol(line.substr(4));
    }
    return -1;
}

// A mapping read front to back gives its pages back behind the reader, in whole pages and steps,
// and still reads the file's bytes wherever it is read again.
TEST(File, ReadBehindReleasesWhatWasReadAndKeepsTheBytes) {
    TempRoot dir;
    const auto path = dir.path() / "spool";
    constexpr std::size_t STEP = platform::ReadBehind::STEP;
    const std::size_t size = 3 * STEP + 123;
    {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>((i * 31 + i / 4096) & 0xFF);
        std::ofstream(path, std::ios::binary) << bytes;
    }
    std::optional<platform::FileMapping> mapping = platform::FileMapping::map(path);
    ASSERT_TRUE(mapping);
    const auto bytes = mapping->bytes();
    unsigned sum = 0;
    for (std::uint8_t b : bytes)
        sum += b;  // every page resident
    EXPECT_GE(resident_kib(bytes.data()), static_cast<long>(3 * STEP / 1024));

    platform::ReadBehind reader(bytes);
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    struct Case {
        std::size_t offset;
        bool force;
        std::size_t released;  // expected afterwards
    };
    const Case cases[] = {
        {0, false, 0},
        {100, false, 0},                                 // less than a step: nothing yet
        {STEP - 1, false, 0},                            // still less than a step
        {STEP + 5, false, STEP},                         // whole pages only
        {STEP + 9000, true, STEP + 9000 / page * page},  // forced: the whole pages so far
        {2 * STEP, false, STEP + 9000 / page * page},    // less than a step beyond the last
        {size + 10, true, 3 * STEP},                     // past the end: up to the last whole page
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        reader.done_up_to(c.offset, c.force);
        EXPECT_EQ(reader.released(), c.released);
    }
    EXPECT_LT(resident_kib(bytes.data()), 64);
    // Read again, every byte is the file's.
    unsigned again = 0;
    bool same = true;
    for (std::size_t i = 0; i < size; ++i) {
        again += bytes[i];
        same = same && bytes[i] == static_cast<std::uint8_t>((i * 31 + i / 4096) & 0xFF);
    }
    EXPECT_TRUE(same);
    EXPECT_EQ(again, sum);
}

// The lock waiter with and without close notices: it gets the lock once the holder lets go, a
// cancel ends the wait without one, and a file that cannot be opened fails at once.
TEST(File, LockWaiterGetsTheLockOrIsCancelled) {
    using namespace std::chrono_literals;
    TempRoot dir;
    const auto path = dir.path() / "Sendepdf.inf";
    for (bool watch : {true, false}) {
        SCOPED_TRACE(watch ? "notices" : "polling");
        {
            platform::OpenResult held = platform::open_or_create_locked(path);
            ASSERT_TRUE(held);
            platform::LockWaiter waiter(path, watch);
            std::thread holder([&] {
                std::this_thread::sleep_for(50ms);
                held.file.close();
            });
            // Polling needs its interval; with notices an hour would do as well.
            platform::OpenResult got = waiter.wait(watch ? std::chrono::hours(1) : 20ms);
            holder.join();
            ASSERT_TRUE(got);
            EXPECT_EQ(platform::open_or_create_locked(path).error, OpenError::SharingViolation);
        }
        {
            platform::OpenResult held = platform::open_or_create_locked(path);
            ASSERT_TRUE(held);
            platform::LockWaiter waiter(path, watch);
            std::thread user([&] {
                std::this_thread::sleep_for(50ms);
                waiter.cancel();
            });
            platform::OpenResult got = waiter.wait(std::chrono::hours(1));
            user.join();
            EXPECT_FALSE(got);
            EXPECT_EQ(got.error, OpenError::None);
        }
    }
    platform::LockWaiter nowhere(dir.path() / "missing" / "lock", true);
    EXPECT_EQ(nowhere.wait(20ms).error, OpenError::NotFound);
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

// A flush started ahead runs one at a time and is waited for at the end; files that are gone
// by then are passed over.
TEST(File, FlushAheadStartsOneAtATime) {
    TempRoot dir;
    const std::filesystem::path file = dir.path() / "page.tif";
    std::ofstream(file) << "image";
    platform::FlushAhead ahead;
    EXPECT_FALSE(ahead.start(std::vector<std::filesystem::path>{}));
    int started = 0;
    for (int i = 0; i < 50; ++i)
        started += ahead.start(file) ? 1 : 0;
    EXPECT_GE(started, 1);
    EXPECT_LE(started, 50);
    const std::vector<std::filesystem::path> batch = {dir.path() / "gone", file, file};
    bool batchStarted = false;
    for (int i = 0; i < 1000 && !batchStarted; ++i) {
        batchStarted = ahead.start(batch);
        if (!batchStarted) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(batchStarted);
}

// A temporary made open is written through its descriptor; a file opened for writing over keeps
// what is not written over until it is cut, and is not made anew when it is gone.
TEST(File, TempFilesOpenAndFilesWrittenOver) {
    TempRoot dir;
    auto made = platform::create_temp_file(dir.path(), "~Qx");
    ASSERT_TRUE(made);
    EXPECT_EQ(made->path.parent_path(), dir.path());
    EXPECT_FALSE(platform::create_temp_file(dir.path(), "a/b"));
    ASSERT_TRUE(made->file.write_all(std::string_view("page metafile bytes")));
    made->file.close();

    auto over = platform::open_for_writing(made->path, false);
    ASSERT_TRUE(over);
    ASSERT_TRUE(over.file.write_all(std::string_view("image")));
    EXPECT_EQ(read_file(made->path), "imagemetafile bytes");
    ASSERT_TRUE(over.file.truncate(5));
    over.file.close();
    EXPECT_EQ(read_file(made->path), "image");
    const std::filesystem::path paths[] = {made->path};
    EXPECT_TRUE(platform::sync_files(paths));

    EXPECT_TRUE(platform::delete_file(made->path));
    EXPECT_EQ(platform::open_for_writing(made->path, false).error, OpenError::NotFound);
    EXPECT_FALSE(platform::sync_files(paths));  // a missing file is not on the disk
    EXPECT_TRUE(platform::open_for_writing(made->path, true));
    EXPECT_TRUE(std::filesystem::exists(made->path));
}

}  // namespace
