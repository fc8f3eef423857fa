#pragma once
// Flushing ahead: the disk flush that must come before outputs are published costs about as long
// as the disk takes to store what was written since the last one. Started on a thread of its own
// while later outputs are still being made, a flush leaves the final one less to store.

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

namespace platform {

class FlushAhead {
  public:
    FlushAhead() = default;
    FlushAhead(const FlushAhead&) = delete;
    FlushAhead& operator=(const FlushAhead&) = delete;
    ~FlushAhead();  // waits for a running flush

    // Starts flushing the file at path, unless a flush is still running. The file system's
    // journal commits what was written before it with it (the files written so far, not those
    // whose bytes still wait in memory unplaced, such as the page metafiles still to be read:
    // they are never stored when they are deleted first). Only a head start: its outcome is
    // not reported, and whoever needs the files on the disk still flushes them (sync_files).
    // False when no flush was started. A file that cannot be opened is passed over.
    bool start(const std::filesystem::path& path);
    // The same for files written one after another: the writing of each is started on the
    // thread (the writer is spared the call), then the last is flushed. False also for none.
    bool start(std::vector<std::filesystem::path> files);

  private:
    std::thread thread_;
    std::atomic<bool> running_{false};
};

}  // namespace platform
