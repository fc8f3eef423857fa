#pragma once
// Files, mappings, share modes and temporary names.
//
// The system's share modes become advisory flock() locks: "no sharing" and "shared for reading
// only" take LOCK_EX | LOCK_NB, and a lock held by someone else is the sharing violation.
// Every process of this system takes the lock before it reads or writes such a file.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace platform {

// Why an open failed, as far as callers need to tell.
enum class OpenError { None, NotFound, SharingViolation, Exists, Other };

// An open file descriptor, closed on destruction.
class File {
  public:
    File() = default;
    explicit File(int fd) : fd_(fd) {}
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    int fd() const { return fd_; }
    bool is_open() const { return fd_ >= 0; }
    void close();
    // Hands the descriptor over to the caller, who closes it; the File is closed afterwards.
    int release();
    // Size of the file as the file system reports it, or nullopt.
    std::optional<std::uint64_t> size() const;
    // Reads up to bytes.size() from the current position; returns the count read (retries EINTR,
    // stops at end of file), or -1.
    long read(std::span<std::byte> bytes);
    // Writes all bytes; false on any failure.
    bool write_all(std::span<const std::byte> bytes);
    bool write_all(std::string_view text);
    // Flushes what was written to the disk (fsync); false when that failed, which is also how a
    // write error that surfaced only in the background shows.
    bool sync();
    // Cuts the file to size bytes (or extends it with zeros).
    bool truncate(std::uint64_t size);

    // Remembers that this descriptor holds the exclusive lock (the share-mode stand-in): close()
    // then drops the lock before it closes, so that whoever waits for it finds it free as soon as
    // it hears of the close.
    void mark_locked() { locked_ = true; }

  private:
    int fd_ = -1;
    bool locked_ = false;
};

struct OpenResult {
    File file;
    OpenError error = OpenError::None;
    explicit operator bool() const { return file.is_open(); }
};

// Open an existing file for reading with no sharing (exclusive flock). A file whose writer
// still holds it fails with SharingViolation.
OpenResult open_exclusive_read(const std::filesystem::path& path);
// Open (creating when missing) for reading and writing, shared for reading only: the exclusive
// lock is held, so a second opener of the same kind gets SharingViolation.
OpenResult open_or_create_locked(const std::filesystem::path& path);
// Create a new file exclusively (O_CREAT | O_EXCL) for reading and writing, locked; fails with
// Exists when the name is taken.
OpenResult create_exclusive(const std::filesystem::path& path);
// Open a file for writing, without a lock, creating it (empty) when it is missing and create is
// set. An existing file keeps its bytes until they are written over or cut off.
OpenResult open_for_writing(const std::filesystem::path& path, bool create);

// A read-only mapping of a whole file, unmapped on destruction. An empty file maps to an empty
// span.
class FileMapping {
  public:
    FileMapping() = default;
    FileMapping(FileMapping&& other) noexcept;
    FileMapping& operator=(FileMapping&& other) noexcept;
    FileMapping(const FileMapping&) = delete;
    FileMapping& operator=(const FileMapping&) = delete;
    ~FileMapping();

    // Maps the whole of an open file; nullopt when the mapping cannot be made.
    static std::optional<FileMapping> map(const File& file);
    static std::optional<FileMapping> map(const std::filesystem::path& path);

    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

  private:
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    bool mapped_ = false;
};

// Creates an empty file "<prefix>XXXXXX.tmp" in dir with O_EXCL and returns its path, or nullopt.
// The file is registered with the stop cleanup (platform/stop) until delete_file removes it.
std::optional<std::filesystem::path> make_temp_file(const std::filesystem::path& dir,
                                                    std::string_view prefix);
// The same, open for reading and writing: whoever writes the new file at once spares opening it
// again. No one else knows the name yet, so it takes no lock.
struct TempFile {
    std::filesystem::path path;
    File file;
};
std::optional<TempFile> create_temp_file(const std::filesystem::path& dir, std::string_view prefix);

// Creates every missing folder on the path, the last one included. Returns whether the whole
// path exists as a directory afterwards.
bool create_directories(const std::filesystem::path& path);

// Creates one folder (its parent must exist); true only when this call created it.
bool create_directory(const std::filesystem::path& path);
// Removes a folder when it is empty; false otherwise.
bool remove_empty_directory(const std::filesystem::path& path);

// Creates the file or empties an existing one, for writing with no sharing (exclusive lock).
OpenResult create_always_locked(const std::filesystem::path& path);

// The system's temporary directory: TMPDIR, or /tmp.
std::filesystem::path temp_directory();

// Deletes a file; false when it could not be removed (a missing file counts as removed). A
// temporary file of make_temp_file is no longer deleted by the stop cleanup.
bool delete_file(const std::filesystem::path& path);

// Flushes a file's bytes (or a folder's entries) to the disk; false when that failed.
bool sync_file(const std::filesystem::path& path);
bool sync_directory(const std::filesystem::path& dir);
// The same for many files at once: each file system they are on is flushed once, which writes
// all of them before it waits for the first, so the file system commits them together instead of
// one disk round trip per file. False when any failed or is missing.
bool sync_files(std::span<const std::filesystem::path> paths);

// Renames a file to a name that must be free: Exists when anything (a file, a folder) stands
// there, which is left as it is. NotFound or Other for the other failures; None on success.
OpenError rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace platform
