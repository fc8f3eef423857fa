/*
 * Stores job records as small text files in one folder and reads them back after a restart. A
 * job's entry is created by accepted(), rewritten by running() as its programs start and end, and
 * deleted by finished(); unfinished() lists the entries still there. A separate file per printer
 * holds the next job number. The public methods that read or write these files take mutex_
 * themselves, while the private helpers expect it to be held already, since the mutex is not
 * recursive.
 */
#include "printerapp/job_journal.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <system_error>

#include "platform/file/file.h"

namespace printerapp {
namespace {

// unfinished() picks entries by this extension, so the ".job.tmp", ".delivered" and "next-" files
// in the same folder are passed over.
constexpr const char* ENTRY_SUFFIX = ".job";
constexpr std::size_t MAX_ENTRY_BYTES = 64 * 1024;

// Accepts a minus sign, so each caller checks the range itself.
std::optional<long long> whole_number(const std::string& text) {
    long long value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

// Writes the text whole under a temporary name beside the file, then renames it onto the file.
bool replace_file(const std::filesystem::path& path, const std::string& text) {
    // Staying in the same folder keeps the rename within one file system, where it replaces the
    // old file in one step. The temporary name is fixed, so two writers of one path would collide;
    // the journal's mutex keeps them apart.
    std::filesystem::path temporary = path;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        // Buffered text may fail only when it is written out, for example on a full disk, so the
        // flush comes before the check. The enclosing block closes the stream before the rename.
        out.flush();
        if (!out) {
            platform::delete_file(temporary);
            return false;
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) platform::delete_file(temporary);
    return !error;
}

std::optional<std::string> read_small_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text;
    // One byte more than the limit is asked for, to tell a file of exactly 65536 bytes, which is
    // accepted, from a longer one. gcount() then gives the length really read.
    text.resize(MAX_ENTRY_BYTES + 1);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > MAX_ENTRY_BYTES) return std::nullopt;
    return text;
}

}  // namespace

std::string hex_encode(const std::string& bytes) {
    static const char DIGITS[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        // char may be signed; without the cast a byte such as 0xE9 could give a negative index
        // instead of "e9".
        const auto b = static_cast<unsigned char>(c);
        out += DIGITS[b >> 4];
        out += DIGITS[b & 15];
    }
    return out;
}

std::optional<std::string> hex_decode(const std::string& text) {
    if (text.size() % 2 != 0) return std::nullopt;
    // Takes lower-case digits only, the form hex_encode writes. "4a" becomes 4 * 16 + 10 = 74, and
    // empty text decodes to an empty string.
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = digit(text[i]);
        const int low = digit(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
    }
    return out;
}

JobJournal::JobJournal(std::filesystem::path directory) : directory_(std::move(directory)) {}

std::filesystem::path JobJournal::entry_path(const std::string& printer, int jobId) const {
    // Hex contains no slash, dot or dash, so a printer name cannot lead out of the folder or blur
    // the separator: printer "lp" with job 7 gives "6c70-7.job".
    return directory_ / (hex_encode(printer) + "-" + std::to_string(jobId) + ENTRY_SUFFIX);
}

std::filesystem::path JobJournal::delivery_report(const std::string& printer, int jobId) const {
    return directory_ / (hex_encode(printer) + "-" + std::to_string(jobId) + ".delivered");
}

// The keys must match those read_entry() looks up, which refuses an entry that lacks one of them.
bool JobJournal::write_entry(const JournalEntry& e) {
    std::ostringstream text;
    text << "printer " << hex_encode(e.printer) << "\n"
         << "printer-id " << e.printerId << "\n"
         << "job-id " << e.jobId << "\n"
         << "user " << hex_encode(e.user) << "\n"
         << "name " << hex_encode(e.name) << "\n"
         << "format " << hex_encode(e.format) << "\n"
         << "child " << e.child << "\n"
         << "child-spool " << hex_encode(e.childSpool) << "\n";
    return replace_file(entry_path(e.printer, e.jobId), text.str());
}

std::optional<JournalEntry> JobJournal::read_entry(const std::filesystem::path& path) const {
    const std::optional<std::string> text = read_small_file(path);
    if (!text) return std::nullopt;
    std::map<std::string, std::string> values;
    std::istringstream lines(*text);
    std::string line;
    while (std::getline(lines, line)) {
        // An empty text is stored as its key and a blank ("user "), so the blank is there even
        // without a value. A line without one marks the whole file as damaged.
        const std::size_t blank = line.find(' ');
        if (blank == std::string::npos) return std::nullopt;
        values[line.substr(0, blank)] = line.substr(blank + 1);
    }
    JournalEntry e;
    auto text_of = [&](const char* key, std::string& out) {
        const auto it = values.find(key);
        if (it == values.end()) return false;
        const std::optional<std::string> decoded = hex_decode(it->second);
        if (!decoded) return false;
        out = *decoded;
        return true;
    };
    auto number_of = [&](const char* key, long long low, long long high) -> std::optional<long long> {
        const auto it = values.find(key);
        if (it == values.end()) return std::nullopt;
        const std::optional<long long> n = whole_number(it->second);
        if (!n || *n < low || *n > high) return std::nullopt;
        return n;
    };
    // The upper bounds let the values fit the casts to int and pid_t below.
    const auto printerId = number_of("printer-id", 1, 99999);
    const auto jobId = number_of("job-id", 1, 999999999);
    const auto child = number_of("child", 0, 0x7FFFFFFF);
    if (!printerId || !jobId || !child || !text_of("printer", e.printer) ||
        !text_of("user", e.user) || !text_of("name", e.name) || !text_of("format", e.format) ||
        !text_of("child-spool", e.childSpool)) {
        return std::nullopt;
    }
    e.printerId = static_cast<int>(*printerId);
    e.jobId = static_cast<int>(*jobId);
    e.child = static_cast<pid_t>(*child);
    return e;
}

bool JobJournal::accepted(const JournalEntry& entry) {
    std::lock_guard lock(mutex_);
    return write_entry(entry);
}

void JobJournal::running(const std::string& printer, int jobId, pid_t child,
                         const std::string& spool) {
    // One lock spans the read and the rewrite; otherwise finished() could delete the entry in
    // between and the rewrite would bring it back.
    std::lock_guard lock(mutex_);
    std::optional<JournalEntry> entry = read_entry(entry_path(printer, jobId));
    // A job without a readable entry stays without one, so a late call after finished() does not
    // revive it.
    if (!entry) return;
    entry->child = child;
    entry->childSpool = child > 0 ? spool : std::string();
    write_entry(*entry);
}

void JobJournal::finished(const std::string& printer, int jobId) {
    std::lock_guard lock(mutex_);
    platform::delete_file(entry_path(printer, jobId));
}

std::vector<JournalEntry> JobJournal::unfinished() const {
    std::lock_guard lock(mutex_);
    std::vector<JournalEntry> entries;
    std::error_code error;
    // With the error_code forms a missing folder yields an empty list instead of an exception.
    for (std::filesystem::directory_iterator it(directory_, error), end; !error && it != end;
         it.increment(error)) {
        const std::filesystem::path path = it->path();
        if (path.extension() != ENTRY_SUFFIX) continue;
        // An entry must lie under the name its own contents give. A copy under another ".job" name
        // is deleted, so one job is not listed twice.
        if (std::optional<JournalEntry> entry = read_entry(path);
            entry && path == entry_path(entry->printer, entry->jobId)) {
            entries.push_back(*entry);
        } else {
            platform::delete_file(path);
        }
    }
    std::sort(entries.begin(), entries.end(), [](const JournalEntry& a, const JournalEntry& b) {
        return a.printer != b.printer ? a.printer < b.printer : a.jobId < b.jobId;
    });
    return entries;
}

int JobJournal::next_id(const std::string& printer) const {
    std::lock_guard lock(mutex_);
    const std::optional<std::string> text =
        read_small_file(directory_ / ("next-" + hex_encode(printer)));
    if (!text) return 0;
    // id_taken() ends the number with a line break, which whole_number() would refuse.
    std::string digits = *text;
    while (!digits.empty() && (digits.back() == '\n' || digits.back() == ' ')) digits.pop_back();
    const std::optional<long long> n = whole_number(digits);
    return n && *n > 0 && *n < 1000000000 ? static_cast<int>(*n) : 0;
}

void JobJournal::id_taken(const std::string& printer, int jobId) {
    // next_id() takes the mutex itself, so it has to run before the lock below. The record does
    // not go back: with 8 recorded, taking id 5 changes nothing, while taking 8 writes 9.
    if (next_id(printer) > jobId) return;
    std::lock_guard lock(mutex_);
    replace_file(directory_ / ("next-" + hex_encode(printer)), std::to_string(jobId + 1) + "\n");
}

}  // namespace printerapp
