#pragma once
// The debugger output: one line on standard error per message, prefixed with the program name.

#include <string_view>

namespace platform {

// Sets the prefix of every debug line (the program's name); "brevilo" until set.
void set_debug_program_name(std::string_view name);
// Writes one message. A trailing "\n" in the message is not doubled.
void debug_output(std::string_view message);

}  // namespace platform
