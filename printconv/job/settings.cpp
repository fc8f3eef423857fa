/*
 * Reads printer settings and decodes them as text, numbers or overlay lists. The typed readers all
 * go through read_setting, which fetches the stored size first and then a block of exactly that
 * size. A setting that cannot be read comes back as nullopt, and only the number reader with a
 * fallback and the mail reader replace it with a default. The list parser works on plain bytes and
 * needs no printer.
 */
#include "printconv/job/settings.h"

#include <algorithm>

#include "platform/bytes/bytes.h"
#include "platform/spooler/spooler.h"

namespace printconv {

namespace {

// A printer-data read into a buffer of a given size, as the spooler does it: a value larger than
// the buffer fails; a smaller one fills the front of the zero-filled buffer.
std::optional<std::vector<std::uint8_t>> read_into(const platform::Printer& printer,
                                                   const std::string& name, std::size_t size) {
    auto value = printer.get_data(name);
    // The size is an upper limit, not an exact match. A size value stored as just the two bytes 2C
    // 01 is padded with zeros to four and reads as 300.
    if (!value || value->data.size() > size) return std::nullopt;
    std::vector<std::uint8_t> block(size, 0);
    std::copy(value->data.begin(), value->data.end(), block.begin());
    return block;
}

// Callers have checked that the bytes reach.
std::int16_t read_i16(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return platform::read_le<std::int16_t>(bytes, offset).value_or(0);
}

// Uses the first four bytes of a block that may be longer. Each caller makes sure there are at
// least four, so the 0 does not stand in for a short block.
std::int32_t read_i32(std::span<const std::uint8_t> bytes) {
    return platform::read_le<std::int32_t>(bytes, 0).value_or(0);
}

}  // namespace

std::optional<std::vector<std::uint8_t>> read_setting(const platform::Printer& printer,
                                                      std::string_view name) {
    const std::string settingName(name);
    auto sizeBytes = read_into(printer, settingName + "Size", 4);
    if (!sizeBytes) return std::nullopt;
    // Read as unsigned, a negative size becomes huge (-1 is 4294967295) and fails the limit check
    // below.
    const auto size = static_cast<std::uint32_t>(read_i32(*sizeBytes));
    if (size == 0 || size > SETTING_SIZE_LIMIT) return std::nullopt;
    return read_into(printer, settingName, size);
}

std::optional<std::string> read_setting_text(const platform::Printer& printer,
                                             std::string_view name) {
    auto block = read_setting(printer, name);
    if (!block) return std::nullopt;
    // A block that starts with NUL gives an empty string, not nullopt, so callers must test for
    // both.
    auto end = std::find(block->begin(), block->end(), std::uint8_t{0});
    return std::string(block->begin(), end);
}

std::optional<std::int32_t> read_setting_number(const platform::Printer& printer,
                                                std::string_view name) {
    auto block = read_setting(printer, name);
    if (!block || block->size() != 4) return std::nullopt;
    return read_i32(*block);
}

// The fallback also replaces a setting whose stored size is not 4, not just a missing one.
std::int32_t read_setting_number(const platform::Printer& printer, std::string_view name,
                                 std::int32_t fallback) {
    return read_setting_number(printer, name).value_or(fallback);
}

std::int32_t read_mail_setting(const platform::Printer& printer) {
    auto block = read_setting(printer, "Mail");
    // Unlike read_setting_number this accepts longer blocks. A stored 0 is returned as 0, not
    // replaced by the default.
    if (!block || block->size() < 4) return 1;
    return read_i32(*block);
}

std::optional<SettingList> parse_setting_list(std::span<const std::uint8_t> bytes) {
    if (bytes.size() <= 1) return std::nullopt;
    SettingList list;
    const std::int16_t count = read_i16(bytes, 0);
    std::size_t pos = 2;
    constexpr std::size_t NUMBERS_SIZE = 5 * 2;
    // A negative count never enters the loop. The count is only an upper limit, as the stored
    // bytes may end the list sooner.
    for (std::int16_t i = 0; i < count; ++i) {
        auto rest = bytes.subspan(std::min(pos, bytes.size()));
        auto nul = std::find(rest.begin(), rest.end(), std::uint8_t{0});
        if (nul == rest.end()) break;  // the path runs past the stored bytes
        const auto pathLength = static_cast<std::size_t>(nul - rest.begin());
        // With the path "a.b" at pos 2, the NUL is at 5, the numbers start at 6 and the next item
        // at 16.
        const std::size_t numbers = pos + pathLength + 1;
        if (numbers + NUMBERS_SIZE > bytes.size()) break;  // the numbers do
        // An overlong path skips only the storing; pos still moves past its numbers, so the next
        // item is read from the right place. Later items move up, so an index into the list can
        // differ from the stored position.
        if (pathLength < SETTING_PATH_LIMIT) {
            SettingListItem item;
            item.path.assign(reinterpret_cast<const char*>(rest.data()), pathLength);
            item.x = read_i16(bytes, numbers);
            item.y = read_i16(bytes, numbers + 2);
            item.width = read_i16(bytes, numbers + 4);
            item.height = read_i16(bytes, numbers + 6);
            item.keepAspect = read_i16(bytes, numbers + 8);
            list.items.push_back(std::move(item));
        }
        pos = numbers + NUMBERS_SIZE;
    }
    return list;
}

std::optional<SettingList> read_setting_list(const platform::Printer& printer,
                                             std::string_view name) {
    auto block = read_setting(printer, name);
    if (!block) return std::nullopt;
    return parse_setting_list(*block);
}

const SettingListItem* setting_list_item(const SettingList& list, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= list.items.size()) return nullptr;
    // Points into the vector, so adding or removing items can invalidate it.
    return &list.items[static_cast<std::size_t>(index)];
}

SettingListItem* setting_list_item(SettingList& list, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= list.items.size()) return nullptr;
    return &list.items[static_cast<std::size_t>(index)];
}

}  // namespace printconv
