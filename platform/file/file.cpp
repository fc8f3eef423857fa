/*
 * Wraps POSIX descriptors, read-only mappings and path operations so that failures come back as
 * values: an OpenError, an empty optional, false or -1. The locking openers go through one path
 * that opens with a retry on EINTR and then tries an exclusive flock without waiting; the File
 * that results owns both descriptor and lock until it is closed, moved from or released. Temporary
 * files are also registered with the stop cleanup, and deleting or renaming them here takes them
 * off that list again. For a new file to last through a crash, both its contents and its directory
 * have to be synced.
 */
#include "platform/file/file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/stop/stop_cleanup.h"

namespace platform {
namespace {

// EWOULDBLOCK is what flock reports for a lock held elsewhere. Causes without a case of their own,
// such as missing permission, end up as Other.
OpenError error_from_errno(int err) {
    switch (err) {
        case ENOENT:
        case ENOTDIR:
            return OpenError::NotFound;
        case EEXIST:
            return OpenError::Exists;
        case EWOULDBLOCK:
            return OpenError::SharingViolation;
        default:
            return OpenError::Other;
    }
}

// O_CLOEXEC keeps the descriptor from being inherited by programs started with exec. On failure
// errno is still that of open, and callers read it right away.
int open_retrying(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Takes the exclusive lock that stands for "no sharing"; a lock held elsewhere is the sharing
// violation.
OpenResult locked(File file) {
    // The file came in by value, so the error return below closes its descriptor on the way out.
    OpenResult result;
    int rc;
    do {
        // The lock is advisory: it holds off only those who call flock too. It belongs to this one
        // open of the file, so a second open in the same process conflicts as well.
        rc = ::flock(file.fd(), LOCK_EX | LOCK_NB);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        result.error = error_from_errno(errno);
        return result;
    }
    file.mark_locked();
    result.file = std::move(file);
    return result;
}

OpenResult open_locked(const std::filesystem::path& path, int flags) {
    int fd = open_retrying(path.c_str(), flags, 0666);
    if (fd < 0) {
        OpenResult result;
        result.error = error_from_errno(errno);
        return result;
    }
    return locked(File(fd));
}

}  // namespace

// The source is left with -1 and no lock, so its destructor does nothing and the descriptor has a
// single owner.
File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), locked_(std::exchange(other.locked_, false)) {}

// Whatever this object held is unlocked and closed first. Without the self check, a move onto
// itself would close the file it should keep.
File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        locked_ = std::exchange(other.locked_, false);
    }
    return *this;
}

File::~File() {
    close();
}

void File::close() {
    if (fd_ >= 0) {
        // Released explicitly first: closing alone lets the kernel announce the close before it
        // drops the lock.
        if (locked_) ::flock(fd_, LOCK_UN);
        // The descriptor is gone after close() even when it reports EINTR; never retry.
        ::close(fd_);
        // Makes a second close(), or the destructor after it, do nothing; the number may by then
        // belong to another open file.
        fd_ = -1;
        locked_ = false;
    }
}

// Gives up the descriptor without closing or unlocking it. The caller must close it, and a lock
// taken on it stays in force until then.
int File::release() {
    const int fd = fd_;
    fd_ = -1;
    locked_ = false;
    return fd;
}

std::optional<std::uint64_t> File::size() const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0 || st.st_size < 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

// Reads on until the span is full or the file ends, so a short count means the end: with 4 bytes
// left, a span of 10 returns 4 and the next call 0. An error returns -1 even if some bytes had
// already arrived.
long File::read(std::span<std::byte> bytes) {
    if (fd_ < 0) return -1;
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::read(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long>(done);
}

// One write may take only part of the bytes, hence the loop. After false, a leading part may
// already be in the file.
bool File::write_all(std::span<const std::byte> bytes) {
    if (fd_ < 0) return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool File::write_all(std::string_view text) {
    return write_all(std::as_bytes(std::span<const char>(text.data(), text.size())));
}

// Covers the file itself but not its name in the directory; sync_directory does that.
bool File::sync() {
    if (fd_ < 0) return false;
    int rc;
    do {
        rc = ::fsync(fd_);
    } while (rc < 0 && errno == EINTR);
    return rc == 0;
}

bool File::truncate(std::uint64_t size) {
    // off_t is signed, so a larger size would turn negative in the cast below.
    if (fd_ < 0 || size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        return false;
    }
    int rc;
    do {
        rc = ::ftruncate(fd_, static_cast<off_t>(size));
    } while (rc < 0 && errno == EINTR);
    return rc == 0;
}

// flock does not depend on the open mode, so even a read-only descriptor can hold the exclusive
// lock.
OpenResult open_exclusive_read(const std::filesystem::path& path) {
    return open_locked(path, O_RDONLY);
}

OpenResult open_or_create_locked(const std::filesystem::path& path) {
    return open_locked(path, O_RDWR | O_CREAT);
}

// O_EXCL fails with Exists when the name is taken, so success means that this call made the file.
OpenResult create_exclusive(const std::filesystem::path& path) {
    return open_locked(path, O_RDWR | O_CREAT | O_EXCL);
}

// Neither locks nor truncates: old bytes stay until they are overwritten or cut off.
OpenResult open_for_writing(const std::filesystem::path& path, bool create) {
    const int fd = open_retrying(path.c_str(), O_WRONLY | (create ? O_CREAT : 0), 0666);
    if (fd < 0) return OpenResult{File(), error_from_errno(errno)};
    return OpenResult{File(fd), OpenError::None};
}

FileMapping::FileMapping(FileMapping&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, false)) {}

// The old mapping must be undone before its address and length are overwritten, as munmap needs
// both.
FileMapping& FileMapping::operator=(FileMapping&& other) noexcept {
    if (this != &other) {
        if (mapped_) ::munmap(const_cast<std::uint8_t*>(data_), size_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapped_ = std::exchange(other.mapped_, false);
    }
    return *this;
}

FileMapping::~FileMapping() {
    if (mapped_) ::munmap(const_cast<std::uint8_t*>(data_), size_);
}

// The size is taken once, here. The file must not shrink while it is mapped: touching a page
// beyond its new end raises SIGBUS.
std::optional<FileMapping> FileMapping::map(const File& file) {
    std::optional<std::uint64_t> size = file.size();
    if (!size) return std::nullopt;
    FileMapping mapping;
    if (*size == 0) return mapping;  // mmap refuses length 0; an empty file is an empty span
    // Matters where size_t has 32 bits: the cast would otherwise map only part of a larger file.
    if (*size > static_cast<std::uint64_t>(SIZE_MAX)) return std::nullopt;
    void* p =
        ::mmap(nullptr, static_cast<std::size_t>(*size), PROT_READ, MAP_PRIVATE, file.fd(), 0);
    if (p == MAP_FAILED) return std::nullopt;
    mapping.data_ = static_cast<const std::uint8_t*>(p);
    mapping.size_ = static_cast<std::size_t>(*size);
    mapping.mapped_ = true;
    return mapping;
}

std::optional<FileMapping> FileMapping::map(const std::filesystem::path& path) {
    int fd = open_retrying(path.c_str(), O_RDONLY);
    if (fd < 0) return std::nullopt;
    File file(fd);
    return map(file);  // the mapping outlives the descriptor
}

// Only the name is passed on. The descriptor closes on return, while the file stays on disk and
// registered.
std::optional<std::filesystem::path> make_temp_file(const std::filesystem::path& dir,
                                                    std::string_view prefix) {
    std::optional<TempFile> created = create_temp_file(dir, prefix);
    if (!created) return std::nullopt;
    return std::move(created->path);
}

std::optional<TempFile> create_temp_file(const std::filesystem::path& dir,
                                         std::string_view prefix) {
    // A prefix with a slash would put the file outside dir.
    if (prefix.find('/') != std::string_view::npos) return std::nullopt;
    constexpr std::string_view SUFFIX = ".tmp";
    // A prefix of "page" gives pageXXXXXX.tmp. mkostemps is told to skip the four suffix
    // characters and replaces the X's in place, so afterwards pattern holds the real name.
    std::string pattern = (dir / std::string(prefix)).string();
    pattern += "XXXXXX";
    pattern += SUFFIX;
    // Created and registered in one step, so a stop never finds it unregistered.
    StopDeferral deferral;
    int fd;
    do {
        fd = ::mkostemps(pattern.data(), static_cast<int>(SUFFIX.size()), O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::nullopt;
    register_temporary_for_stop(pattern);
    return TempFile{std::filesystem::path(pattern), File(fd)};
}

bool create_directories(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    // The state of the path decides, not the result of the creation, which is also false when the
    // directory was there already.
    return std::filesystem::is_directory(path, ec);
}

// Makes one level only and fails if the name exists, so true means that this call created it.
bool create_directory(const std::filesystem::path& path) {
    return ::mkdir(path.c_str(), 0777) == 0;
}

bool remove_empty_directory(const std::filesystem::path& path) {
    return ::rmdir(path.c_str()) == 0;
}

OpenResult create_always_locked(const std::filesystem::path& path) {
    // Truncate only once the lock is ours: a holder of the file keeps its bytes.
    OpenResult result = open_locked(path, O_WRONLY | O_CREAT);
    // On failure the new result replaces the old one, whose File then unlocks and closes.
    if (result && ::ftruncate(result.file.fd(), 0) != 0) {
        return OpenResult{File(), OpenError::Other};
    }
    return result;
}

std::filesystem::path temp_directory() {
    const char* tmp = std::getenv("TMPDIR");
    if (tmp != nullptr && *tmp != '\0') return tmp;
    return "/tmp";
}

// The name leaves the stop list even if unlink then fails. A file that is already gone counts as
// deleted.
bool delete_file(const std::filesystem::path& path) {
    forget_temporary_for_stop(path);
    if (::unlink(path.c_str()) == 0) return true;
    return errno == ENOENT;
}

bool sync_file(const std::filesystem::path& path) {
    const int fd = open_retrying(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    int rc;
    do {
        rc = ::fsync(fd);
    } while (rc < 0 && errno == EINTR);
    ::close(fd);
    return rc == 0;
}

bool sync_files(std::span<const std::filesystem::path> paths) {
    // A flush of each file on its own would cost a disk cache flush each, even where the journal
    // has committed them together already. Each file system is flushed once instead (they are
    // normally all on one); the flush writes every file before it waits.
    bool all = true;
    std::vector<std::pair<dev_t, std::filesystem::path>> systems;  // a file on each
    for (const std::filesystem::path& path : paths) {
        // A path that cannot be examined makes the result false, but the others are still flushed.
        struct stat status {};
        if (::stat(path.c_str(), &status) != 0) {
            all = false;
            continue;
        }
        const bool known = std::any_of(systems.begin(), systems.end(),
                                       [&](const auto& s) { return s.first == status.st_dev; });
        if (!known) systems.emplace_back(status.st_dev, path);
    }
    for (const auto& [device, path] : systems) {
        // syncfs accepts any descriptor on the file system, so ten files on one device need one
        // open and one flush.
        const int fd = open_retrying(path.c_str(), O_RDONLY);
        if (fd < 0 || ::syncfs(fd) != 0) all = false;
        if (fd >= 0) ::close(fd);
    }
    return all;
}

// Makes names created, renamed or removed in the directory durable, which syncing the files alone
// does not promise.
bool sync_directory(const std::filesystem::path& dir) {
    const int fd = open_retrying(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    const int rc = ::fsync(fd);
    ::close(fd);
    return rc == 0;
}

OpenError rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        forget_temporary_for_stop(from);
        return OpenError::None;
    }
    // Only these two errors mean that the flag or the call is not supported; others, such as a
    // taken name, are final.
    if (errno != EINVAL && errno != ENOSYS) return error_from_errno(errno);
    // A file system without the flag: a hard link is created only under a free name too.
    if (::link(from.c_str(), to.c_str()) != 0) return error_from_errno(errno);
    // The file now has both names and the move counts as done; removing the old name comes last,
    // so the file is never without one.
    forget_temporary_for_stop(from);
    ::unlink(from.c_str());
    return OpenError::None;
}

}  // namespace platform
