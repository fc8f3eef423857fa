#pragma once
// Printer-data settings. A setting N is stored as two printer-data values: "NSize", a 4-byte
// byte count, and N with that many bytes. Settings are read through the job's open printer each
// time they are needed. The job's printer holds its data as it stood when the job opened it
// (platform::Printer::hold_data), so every read of a job sees the same values, and a value
// changed while a job runs takes effect with the next job.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class Printer;
}

namespace printconv {

// Paths of the list form are refused from this many bytes on.
constexpr std::size_t SETTING_PATH_LIMIT = 260;
// A stored size above this is treated as a block that cannot be allocated: the setting is
// missing. Real settings are a few hundred bytes; the limit keeps a damaged size value from
// making us allocate gigabytes.
constexpr std::uint32_t SETTING_SIZE_LIMIT = 16u << 20;

// The raw bytes of a setting (their count is the stored size), or nullopt when the setting is
// missing, has size 0, or cannot be read in full.
std::optional<std::vector<std::uint8_t>> read_setting(const platform::Printer& printer,
                                                      std::string_view name);

// A text setting up to its first NUL (or the end of the stored bytes), or nullopt.
std::optional<std::string> read_setting_text(const platform::Printer& printer,
                                             std::string_view name);

// A number setting: accepted only when the stored size is exactly 4, else nullopt.
std::optional<std::int32_t> read_setting_number(const platform::Printer& printer,
                                                std::string_view name);
// The same with the default applied.
std::int32_t read_setting_number(const platform::Printer& printer, std::string_view name,
                                 std::int32_t fallback);

// "Mail": the first four bytes of any value of at least 4 bytes; default 1 (mail mode).
std::int32_t read_mail_setting(const platform::Printer& printer);

// One overlay entry of the list form, with the working fields the overlay code fills in.
struct SettingListItem {
    std::string path;  // bytes in the system code page, at most 259
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::int16_t width = 0;
    std::int16_t height = 0;
    std::int16_t keepAspect = 0;
    // Working fields.
    std::int32_t image = -1;
    std::int32_t bitmapWidth = 0;
    std::int32_t bitmapHeight = 0;
};

struct SettingList {
    std::vector<SettingListItem> items;
    std::size_t count() const { return items.size(); }
};

// Parses the list form: an i16 count, then per item a NUL-terminated path and five i16 numbers.
// A value of 1 byte or less is no list (nullopt); a count of 0 or less gives an empty list.
// Refusals: an item that would run past the stored bytes ends the list there (the items before
// it are kept); an item whose path is 260 bytes or longer is dropped and the next one is read,
// so one bad entry does not take the other overlays with it.
std::optional<SettingList> parse_setting_list(std::span<const std::uint8_t> bytes);

// Reads and parses a list setting; nullopt when the setting is missing or no list.
std::optional<SettingList> read_setting_list(const platform::Printer& printer,
                                             std::string_view name);

// Item index, or nullptr for a negative index or one beyond the count.
const SettingListItem* setting_list_item(const SettingList& list, int index);
SettingListItem* setting_list_item(SettingList& list, int index);

}  // namespace printconv
