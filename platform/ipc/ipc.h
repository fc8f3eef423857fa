#pragma once
// Named shared memory and named events between processes of one machine.
//
// A named shared memory block is a POSIX shared memory object, a named event a POSIX named
// semaphore (set = posted). Names are given without the leading "/"; when the environment
// names a namespace in BREVILO_IPC_NAMESPACE, every name is put into it ("/<namespace>.<name>"),
// so that test runs and side-by-side installations never meet each other's objects.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace platform {

// The object name a base name stands for ("/QXEBILL-STARTED", or in a namespace
// "/<namespace>.QXEBILL-STARTED").
std::string ipc_object_name(const std::string& name);

enum class SharedMemoryStatus {
    Ok,
    Missing,    // no object of that name
    Unusable,   // cannot be opened or mapped
    Untrusted,  // owned by another user, or writable by others than its owner
};

// A whole shared memory object mapped for reading and writing; unmapped on destruction.
class SharedMemory {
  public:
    SharedMemory() = default;
    SharedMemory(SharedMemory&& other) noexcept;
    SharedMemory& operator=(SharedMemory&& other) noexcept;
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;
    ~SharedMemory();

    std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
    std::span<std::uint8_t> writable_bytes() const { return {data_, size_}; }

  private:
    friend struct SharedMemoryAccess;
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

struct SharedMemoryOpen {
    SharedMemoryStatus status = SharedMemoryStatus::Missing;
    std::optional<SharedMemory> memory;
};

// Opens an existing block and maps it whole. A block is only used when it belongs to the
// calling user and no one else may write it: anyone on the machine can create a name first, and
// the block's content decides what is sent in whose name and which files are deleted.
SharedMemoryOpen open_shared_memory(const std::string& name);

// Creates a new block of `size` bytes with the access mode `mode` (the owner's read and write
// by default) and maps it; nullopt when the name exists or the block cannot be made. The
// creator removes it with remove_shared_memory.
std::optional<SharedMemory> create_shared_memory(const std::string& name, std::size_t size,
                                                 unsigned mode = 0600);
bool remove_shared_memory(const std::string& name);

// Sets an existing named event (posts the semaphore once). False when there is no event of that
// name; nothing is created then.
bool set_named_event(const std::string& name);

// A named event the caller created; the name is removed again on destruction.
class NamedEvent {
  public:
    // Creates a new, unset event; nullopt when the name exists or cannot be made.
    static std::optional<NamedEvent> create(const std::string& name);
    NamedEvent(NamedEvent&& other) noexcept;
    NamedEvent& operator=(NamedEvent&& other) noexcept;
    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;
    ~NamedEvent();

    // True when the event was set (and takes the setting, as an auto-reset event does).
    bool try_wait();

  private:
    void release();
    NamedEvent(void* semaphore, std::string name) : semaphore_(semaphore), name_(std::move(name)) {}
    void* semaphore_ = nullptr;
    std::string name_;
};

}  // namespace platform
