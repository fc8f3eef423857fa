#pragma once
// The service's record of the jobs it accepted and has not finished, in the state folder, so
// that a restart (or a crash) neither loses nor delivers twice a job whose document is on disk:
// one small file per job, written when the job is accepted and removed when it ends, and the
// next job number of each printer, so that job ids keep rising across restarts.
//
// Each file is written whole under a temporary name and renamed, so a crash leaves either the
// old or the new text. Every value is stored hex-coded: a job's own text is never a line break,
// a separator or a path here.

#include <sys/types.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace printerapp {

struct JournalEntry {
    std::string printer;  // the IPP printer's name
    int printerId = 0;    // its id when the job was accepted (names its document file)
    int jobId = 0;
    std::string user;
    std::string name;
    std::string format;
    // The program the job runs now (converter or printconv) and its spool file, which its
    // command line names: after a crash the program is found by both, never by the id alone.
    pid_t child = 0;
    std::string childSpool;
};

class JobJournal {
  public:
    explicit JobJournal(std::filesystem::path directory);

    bool accepted(const JournalEntry& entry);
    // The program the job runs from now on (pid 0: none).
    void running(const std::string& printer, int jobId, pid_t child, const std::string& spool);
    void finished(const std::string& printer, int jobId);
    // The entries of jobs not finished, oldest first within each printer; damaged files are
    // dropped.
    std::vector<JournalEntry> unfinished() const;

    // The file printconv creates once the job's output is delivered.
    std::filesystem::path delivery_report(const std::string& printer, int jobId) const;

    // The printer's next job id as recorded (0 when none), and the record of an id taken.
    int next_id(const std::string& printer) const;
    void id_taken(const std::string& printer, int jobId);

  private:
    std::filesystem::path entry_path(const std::string& printer, int jobId) const;
    bool write_entry(const JournalEntry& entry);
    std::optional<JournalEntry> read_entry(const std::filesystem::path& path) const;

    std::filesystem::path directory_;
    mutable std::mutex mutex_;
};

// Hex coding of arbitrary bytes, and back (nullopt for text that is not).
std::string hex_encode(const std::string& bytes);
std::optional<std::string> hex_decode(const std::string& text);

}  // namespace printerapp
