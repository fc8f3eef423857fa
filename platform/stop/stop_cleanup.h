#pragma once
// Cleanup when the process is told to stop: SIGTERM, SIGINT or SIGHUP (a service manager
// stopping it, a closed terminal) end a job the way a cancelled job ends. Every file registered
// here (the job's temporaries, an output not yet complete) is deleted and the process exits, so
// an interrupted job leaves neither a half-written output nor a stray temporary behind.
//
// The signals are caught by a handler that only writes to a pipe; a watcher thread reads it and
// does the cleanup with ordinary code. Steps that must finish as a whole (putting a complete
// output under its final name together with its job file) run inside a StopDeferral: the
// cleanup waits for it, so a stop lands either before such a step or after it.
//
// The registry is process-wide by nature (signals are): one per process.

#include <filesystem>
#include <mutex>

namespace platform {

// Installs the handlers and starts the watcher thread; on a stop signal the watcher writes one
// debug line, deletes every registered file and ends the process with exitStatus. Call once,
// early in main. Programs that do not call it keep the default signal actions.
void install_stop_cleanup(int exitStatus);

// While one exists, the stop cleanup waits (it may be nested in one thread).
class StopDeferral {
  public:
    StopDeferral();
    StopDeferral(const StopDeferral&) = delete;
    StopDeferral& operator=(const StopDeferral&) = delete;
    ~StopDeferral();

  private:
    std::unique_lock<std::recursive_mutex> lock_;
};

// A file deleted should the process be stopped while the object lives: an output that is not
// complete yet. release() (or destruction) ends the registration, not the file.
class RemoveOnStop {
  public:
    RemoveOnStop() = default;
    explicit RemoveOnStop(const std::filesystem::path& path);
    RemoveOnStop(RemoveOnStop&& other) noexcept;
    RemoveOnStop& operator=(RemoveOnStop&& other) noexcept;
    RemoveOnStop(const RemoveOnStop&) = delete;
    RemoveOnStop& operator=(const RemoveOnStop&) = delete;
    ~RemoveOnStop();

    void release();

  private:
    std::filesystem::path path_;
    bool active_ = false;
};

// Temporary files: make_temp_file registers each file it creates, delete_file forgets it.
void register_temporary_for_stop(const std::filesystem::path& path);
void forget_temporary_for_stop(const std::filesystem::path& path);

// The files a stop would delete now (for tests).
std::size_t files_removed_on_stop();

}  // namespace platform
