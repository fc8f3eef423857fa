#pragma once
// Command-line words of brevilo-admin and the error every command reports through.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace brevilo_admin {

// Exit status of a usage mistake (unknown command, missing or malformed argument) and of a
// failure of the request itself (unknown printer, value not set, store not writable).
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_FAILURE_STATUS = 1;

// A message for standard error and the exit status that goes with it.
class AdminError : public std::runtime_error {
  public:
    AdminError(int status, const std::string& message)
        : std::runtime_error(message), status_(status) {}
    int status() const { return status_; }

  private:
    int status_;
};

[[noreturn]] void usage_error(const std::string& message);
[[noreturn]] void failure(const std::string& message);

// The words after the program name, taken from the front one by one.
class Args {
  public:
    explicit Args(std::vector<std::string> words) : words_(std::move(words)) {}
    bool empty() const { return next_ >= words_.size(); }
    const std::string& peek() const { return words_.at(next_); }
    // The next word; a usage error naming `what` when there is none.
    std::string take(const char* what);
    // The next word when it equals option (and consumes it).
    bool take_option(const char* option);
    // Fails with a usage error when words are left over.
    void expect_end() const;

  private:
    std::vector<std::string> words_;
    std::size_t next_ = 0;
};

// Signed 32-bit decimal, or 0x-prefixed hexadecimal up to 0xFFFFFFFF (taken as its bit pattern).
std::int32_t parse_int32(const std::string& text, const char* what);
// A signed 16-bit decimal number.
std::int16_t parse_int16(const std::string& text, const char* what);

}  // namespace brevilo_admin
