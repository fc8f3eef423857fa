/*
 * Shares memory blocks and events between processes through POSIX shared memory and semaphores.
 * Each name first passes through ipc_object_name, so both sides must run with the same namespace
 * setting to meet. Blocks are opened or created through a short-lived descriptor, then mapped
 * whole; the mapping outlives the descriptor. SharedMemory and NamedEvent each own their resource
 * alone, and a null pointer in either means there is nothing to release. Destroying a SharedMemory
 * only unmaps it, while destroying a NamedEvent also removes its name.
 */
#include "platform/ipc/ipc.h"

#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace platform {

// SharedMemory names this struct as its friend in the header, which it could not do for a function
// in the unnamed namespace below. It is how map_whole fills the private fields.
struct SharedMemoryAccess {
    static SharedMemory make(std::uint8_t* data, std::size_t size) {
        SharedMemory m;
        m.data_ = data;
        m.size_ = size;
        return m;
    }
};

namespace {

// A descriptor closed on every way out.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// mmap refuses a length of 0, so an empty block becomes a null pointer with size 0 and still
// counts as mapped. nullopt therefore means only that mmap failed.
std::optional<SharedMemory> map_whole(int fd, std::size_t size) {
    if (size == 0) return SharedMemoryAccess::make(nullptr, 0);
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) return std::nullopt;
    return SharedMemoryAccess::make(static_cast<std::uint8_t*>(p), size);
}

}  // namespace

std::string ipc_object_name(const std::string& name) {
    const char* ns = std::getenv("BREVILO_IPC_NAMESPACE");
    // Unset and empty mean the same. With the namespace "test", the name "A" becomes "/test.A",
    // otherwise "/A".
    if (ns == nullptr || *ns == '\0') return "/" + name;
    std::string object = "/";
    object.append(ns).append(".").append(name);
    return object;
}

// The source is left null and empty, so just one of the two objects unmaps the block.
SharedMemory::SharedMemory(SharedMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

SharedMemory& SharedMemory::operator=(SharedMemory&& other) noexcept {
    if (this != &other) {
        // The old block must be unmapped before its pointer and size are overwritten, as nothing
        // else holds them.
        if (data_ != nullptr) ::munmap(data_, size_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

SharedMemory::~SharedMemory() {
    if (data_ != nullptr) ::munmap(data_, size_);
}

SharedMemoryOpen open_shared_memory(const std::string& name) {
    SharedMemoryOpen result;
    // O_NOFOLLOW: the object must be the name itself, not a link placed under it.
    Descriptor d{::shm_open(ipc_object_name(name).c_str(), O_RDWR | O_NOFOLLOW, 0)};
    if (d.fd < 0) {
        result.status =
            errno == ENOENT ? SharedMemoryStatus::Missing : SharedMemoryStatus::Unusable;
        return result;
    }
    struct stat st {};
    // Asked of the open descriptor, not of the name, so the answers belong to the very object
    // mapped below.
    if (::fstat(d.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
        result.status = SharedMemoryStatus::Unusable;
        return result;
    }
    // Read access for others is accepted: mode 0644 passes, 0620 and 0602 do not. This runs before
    // mapping, so a refused block is never mapped.
    if (st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        result.status = SharedMemoryStatus::Untrusted;
        return result;
    }
    result.memory = map_whole(d.fd, static_cast<std::size_t>(st.st_size));
    result.status = result.memory ? SharedMemoryStatus::Ok : SharedMemoryStatus::Unusable;
    return result;
}

std::optional<SharedMemory> create_shared_memory(const std::string& name, std::size_t size,
                                                 unsigned mode) {
    const std::string object = ipc_object_name(name);
    // O_EXCL makes the call fail on an existing name, so the unlinks on the failure paths below
    // remove only an object made here.
    Descriptor d{::shm_open(object.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600)};
    if (d.fd < 0) return std::nullopt;
    // The creation mode passes through the umask; the mode asked for is set explicitly.
    if (::fchmod(d.fd, static_cast<mode_t>(mode)) != 0 ||
        ::ftruncate(d.fd, static_cast<off_t>(size)) != 0) {
        ::shm_unlink(object.c_str());
        return std::nullopt;
    }
    auto memory = map_whole(d.fd, size);
    if (!memory) ::shm_unlink(object.c_str());
    return memory;
}

bool remove_shared_memory(const std::string& name) {
    return ::shm_unlink(ipc_object_name(name).c_str()) == 0;
}

bool set_named_event(const std::string& name) {
    sem_t* s = ::sem_open(ipc_object_name(name).c_str(), 0);
    if (s == SEM_FAILED) return false;
    const bool posted = ::sem_post(s) == 0;
    ::sem_close(s);
    return posted;
}

std::optional<NamedEvent> NamedEvent::create(const std::string& name) {
    std::string object = ipc_object_name(name);
    // The last argument is the starting count: 0 means the event begins unset.
    sem_t* s = ::sem_open(object.c_str(), O_CREAT | O_EXCL, 0600, 0);
    if (s == SEM_FAILED) return std::nullopt;
    return NamedEvent(s, std::move(object));
}

NamedEvent::NamedEvent(NamedEvent&& other) noexcept
    : semaphore_(std::exchange(other.semaphore_, nullptr)), name_(std::move(other.name_)) {}

NamedEvent& NamedEvent::operator=(NamedEvent&& other) noexcept {
    if (this != &other) {
        // Closes and removes the event held so far, which needs the old name_, so it comes before
        // both fields are replaced.
        release();
        semaphore_ = std::exchange(other.semaphore_, nullptr);
        name_ = std::move(other.name_);
    }
    return *this;
}

NamedEvent::~NamedEvent() {
    release();
}

void NamedEvent::release() {
    // Null after a move or an earlier release; without this check a moved-from object would try to
    // close a null semaphore.
    if (semaphore_ == nullptr) return;
    ::sem_close(static_cast<sem_t*>(semaphore_));
    ::sem_unlink(name_.c_str());
    semaphore_ = nullptr;
}

bool NamedEvent::try_wait() {
    if (semaphore_ == nullptr) return false;
    // Returns at once: a count above 0 is lowered by one and gives true, a count of 0 gives false.
    return ::sem_trywait(static_cast<sem_t*>(semaphore_)) == 0;
}

}  // namespace platform
