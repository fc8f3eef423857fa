// setting set | get | delete | list, and overlays set: printer data in the two-value form.
#include <algorithm>

#include "platform/bytes/bytes.h"
#include "tools/brevilo-admin/commands.h"
#include "tools/brevilo-admin/setting_codec.h"

namespace brevilo_admin {
namespace {

using platform::Printer;
using platform::ValueType;

// Appended to a setting's name to form the name of its count, as in "Copies" and "CopiesSize".
// Reading, writing, deleting and listing all build on this pairing.
constexpr std::string_view SIZE_SUFFIX = "Size";

// Drops the name that came with the value, leaving the type and bytes that describe_setting works
// on. An absent value stays nullopt and is not an error here.
std::optional<StoredValue> read_value(const Printer& printer, const std::string& name) {
    std::optional<platform::PrinterDataValue> value = printer.get_data(name);
    if (!value) return std::nullopt;
    return StoredValue{value->type, std::move(value->data)};
}

// Writes the bytes, then their count. sizeOverride stores another count, for testing how
// damaged settings are read.
void write_setting(Printer& printer, const std::string& name, const StoredValue& value,
                   std::optional<std::int32_t> sizeOverride) {
    // A negative override keeps its bit pattern, so --size -1 stores 4294967295.
    const auto size = sizeOverride ? static_cast<std::uint32_t>(*sizeOverride)
                                   : static_cast<std::uint32_t>(value.data.size());
    // The count is written only if the bytes were stored, so a failed first write does not leave a
    // new count beside old bytes.
    if (!printer.set_data(name, value.type, value.data) ||
        !printer.set_data(name + std::string(SIZE_SUFFIX), ValueType::Dword,
                          platform::le_bytes(size))) {
        failure("cannot store the setting \"" + name + "\"");
    }
}

std::string take_setting_name(Args& args) {
    std::string name = args.take("setting name");
    // An empty name would make the count's name plain "Size", which ends_with_size does not regard
    // as a count.
    if (name.empty()) usage_error("the setting name must not be empty");
    return name;
}

// Returns nullopt when the next argument is not --size, which lets set_setting use it as one more
// branch of its option chain.
std::optional<std::int32_t> take_size_option(Args& args) {
    if (!args.take_option("--size")) return std::nullopt;
    return parse_int32(args.take("count after --size"), "size");
}

int set_setting(Args& args, std::ostream&) {
    Printer printer = open_printer_or_fail(args.take("printer name"));
    const std::string name = take_setting_name(args);
    std::optional<StoredValue> value;
    std::optional<std::int32_t> size;
    // Options may come in any order. A second value option is an error, while a repeated --size
    // replaces the earlier one.
    while (!args.empty()) {
        if (args.take_option("--text")) {
            if (value) usage_error("give one of --text, --number, --hex");
            value = encode_text(args.take("text after --text"));
        } else if (args.take_option("--number")) {
            if (value) usage_error("give one of --text, --number, --hex");
            value = encode_number(parse_int32(args.take("number after --number"), "number"));
        } else if (args.take_option("--hex")) {
            if (value) usage_error("give one of --text, --number, --hex");
            value = encode_hex(args.take("bytes after --hex"));
        } else if (std::optional<std::int32_t> given = take_size_option(args)) {
            // The branch tests whether a number was given, not whether it is non-zero, so --size 0
            // arrives here too.
            size = given;
        } else {
            // Arguments remain at this point but none is a known option. The loop takes nothing in
            // this branch, so it depends on expect_end not returning.
            args.expect_end();
        }
    }
    if (!value) usage_error("give the value with --text, --number or --hex");
    // The only write, made after all options have been parsed, so a malformed argument leaves the
    // stored setting as it was. Without --size the real byte count is stored.
    write_setting(printer, name, *value, size);
    return 0;
}

int get_setting(Args& args, std::ostream& out) {
    Printer printer = open_printer_or_fail(args.take("printer name"));
    const std::string name = take_setting_name(args);
    args.expect_end();
    std::optional<StoredValue> value = read_value(printer, name);
    std::optional<StoredValue> size = read_value(printer, name + std::string(SIZE_SUFFIX));
    // Half a setting is still shown: only when both the value and its count are missing does the
    // command fail.
    if (!value && !size) failure("the setting \"" + name + "\" is not set");
    out << describe_setting(name, value, size) << '\n';
    return 0;
}

int delete_setting(Args& args, std::ostream& out) {
    Printer printer = open_printer_or_fail(args.take("printer name"));
    const std::string name = take_setting_name(args);
    args.expect_end();
    // The count goes first, so a reader never finds a count without its bytes.
    bool sizeGone = printer.delete_data(name + std::string(SIZE_SUFFIX));
    // Both results are stored first, so the second deletion runs even if the first finds nothing.
    // That lets the command clear a leftover half and fail only when neither existed.
    bool valueGone = printer.delete_data(name);
    if (!sizeGone && !valueGone) failure("the setting \"" + name + "\" is not set");
    out << "deleted setting \"" << name << "\"\n";
    return 0;
}

bool ends_with_size(const std::string& name) {
    // The name must be longer than the suffix, so a setting called just "Size" is not taken for
    // the count of a nameless one.
    if (name.size() <= SIZE_SUFFIX.size()) return false;
    // Setting bit 0x20 folds case correctly here because the suffix consists of letters only. It
    // would confuse other characters, such as "@" and the backquote.
    return std::equal(SIZE_SUFFIX.begin(), SIZE_SUFFIX.end(), name.end() - SIZE_SUFFIX.size(),
                      [](char a, char b) { return (a | 0x20) == (b | 0x20); });
}

bool same_ignoring_case(const std::string& a, const std::string& b) {
    // Passing both end iterators makes strings of different length unequal and keeps the
    // comparison inside the shorter one.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        return lower(x) == lower(y);
    });
}

int list_settings(Args& args, std::ostream& out) {
    Printer printer = open_printer_or_fail(args.take("printer name"));
    args.expect_end();
    std::vector<platform::PrinterDataValue> values = printer.enum_data();
    // Looks in the list already fetched instead of asking the printer again, so a value and its
    // count come from the same enumeration.
    auto find = [&](const std::string& name) -> std::optional<StoredValue> {
        for (const auto& v : values) {
            if (same_ignoring_case(v.name, name)) return StoredValue{v.type, v.data};
        }
        return std::nullopt;
    };
    // With "Copies", "CopiesSize" and "PageSize" stored, "CopiesSize" is skipped and shown with
    // "Copies". "PageSize" has no "Page" beside it, so it is listed as a setting of its own, with
    // "PageSizeSize" as its count.
    for (const auto& v : values) {
        // "NSize" next to "N" is N's count, shown with N.
        if (ends_with_size(v.name) && find(v.name.substr(0, v.name.size() - SIZE_SUFFIX.size()))) {
            continue;
        }
        out << describe_setting(v.name, StoredValue{v.type, v.data},
                                find(v.name + std::string(SIZE_SUFFIX)))
            << '\n';
    }
    return 0;
}

// Replaces the whole list rather than adding to it. Without any --item it stores a list of count
// 0, which is two bytes long.
int set_overlays(Args& args, std::ostream&) {
    Printer printer = open_printer_or_fail(args.take("printer name"));
    std::vector<OverlayItem> items;
    while (!args.empty()) {
        if (!args.take_option("--item")) args.expect_end();
        OverlayItem item;
        item.path = args.take("overlay path after --item");
        static constexpr const char* NUMBER_NAMES[] = {"x", "y", "width", "height", "keep aspect"};
        // The names are in the order of the stored numbers and serve the messages, so this table
        // and OverlayItem::numbers must keep the same order and length.
        for (std::size_t i = 0; i < item.numbers.size(); ++i) {
            item.numbers[i] = parse_int16(
                args.take((std::string("overlay ") + NUMBER_NAMES[i]).c_str()), NUMBER_NAMES[i]);
        }
        items.push_back(std::move(item));
    }
    // Encoding finishes before write_setting starts, so a path that is too long or cannot be
    // converted leaves the old list in place.
    write_setting(printer, "AuxiliarImages", encode_overlay_list(items), std::nullopt);
    return 0;
}

}  // namespace

int run_setting_command(Args& args, std::ostream& out) {
    const std::string verb = args.take("setting command (set, get, delete, list)");
    if (verb == "set") return set_setting(args, out);
    if (verb == "get") return get_setting(args, out);
    if (verb == "delete") return delete_setting(args, out);
    if (verb == "list") return list_settings(args, out);
    usage_error("unknown setting command \"" + verb + "\" (set, get, delete, list)");
}

int run_overlays_command(Args& args, std::ostream& out) {
    const std::string verb = args.take("overlays command (set)");
    if (verb == "set") return set_overlays(args, out);
    // As in run_setting_command, no return follows, so usage_error must not come back.
    usage_error("unknown overlays command \"" + verb + "\" (set)");
}

}  // namespace brevilo_admin
