// brevilo-admin: administration of the platform store of BREVILO_ROOT (printers, their settings,
// registry values and the profile), the way an installer or a configuration dialog would set it.
#include <iostream>
#include <string>
#include <vector>

#include "platform/debug/debug.h"
#include "platform/registry/registry.h"
#include "platform/root/root.h"
#include "tools/brevilo-admin/admin_args.h"
#include "tools/brevilo-admin/commands.h"

namespace {

// A raw string, so the quotes and the backslashes of the key prefixes print as written. The
// default driver and port are spelled out here and again as constants in printer_commands.cpp;
// change both together.
constexpr const char* HELP = R"(Usage: brevilo-admin COMMAND ...
Works on the platform store of BREVILO_ROOT (else /var/lib/brevilo when it exists,
else ${XDG_DATA_HOME:-~/.local/share}/brevilo).

  printer add NAME [--driver DRIVER] [--port PORT]
        add a printer (driver "KORVAL BV Deu", port "LPT1:" by default); installs the
        driver record when it is missing

  printer remove NAME               remove a printer

  printer list                      one printer name per line

  setting set PRINTER NAME (--text VALUE | --number N | --hex BYTES) [--size N]
        store setting NAME as printer data NAME with the bytes and NAMESize with their
        count: text NUL-terminated in the system code page (REG_SZ), a number signed
        32-bit little-endian (REG_DWORD), hex raw bytes (REG_BINARY); --size stores
        another count (for testing damaged settings)

  setting get PRINTER NAME          the value with its size

  setting delete PRINTER NAME       remove a setting with its size

  setting list PRINTER              every setting of the printer, one a line

  overlays set PRINTER [--item PATH X Y WIDTH HEIGHT KEEPASPECT]...
        store the "AuxiliarImages" list (paths below 260 bytes, numbers 16-bit)

  registry get KEY NAME             a registry value

  registry set KEY NAME (--text VALUE | --number N | --hex BYTES)
        write a registry value

  registry delete KEY NAME          remove a registry value

        KEY may begin with "HKLM\" or "HKCU\"; HKLM when it does not

  profile get SECTION NAME          a value of the profile

  profile set SECTION NAME VALUE    write a value of the profile

  uninstall TARGETDIR               undo an installation: read TARGETDIR/Uninstal.dat
                                    (the installer's log) and remove what it lists, in
                                    its order: files, empty folders, registry keys
                                    without sub-keys; one line per entry (removed,
                                    absent or kept, and why)

  --help                            this text

Exit status: 0 done, 1 the request failed, 2 the command line is wrong.
)";

// Takes the first word as the group and leaves the others in args for that group's function: of
// "printer list", run_printer_command sees only "list". The function's result becomes the exit
// status. When no group matches, usage_error throws, which is why no return follows it.
int run(brevilo_admin::Args& args) {
    using namespace brevilo_admin;
    const std::string group = args.take("command (see --help)");
    // Every command needs the store; say so plainly when it cannot be opened.
    if (!platform::RegistryKey::create(platform::Hive::LocalMachine, "System")) {
        // This throws before the group word is compared with the known ones, so with a store that
        // cannot be opened even an unknown command ends with status 1 and not 2.
        failure("cannot open the registry database in " + platform::platform_root().string());
    }
    if (group == "printer") return run_printer_command(args, std::cout);
    if (group == "setting") return run_setting_command(args, std::cout);
    if (group == "overlays") return run_overlays_command(args, std::cout);
    if (group == "registry") return run_registry_command(args, std::cout);
    if (group == "profile") return run_profile_command(args, std::cout);
    if (group == "uninstall") return run_uninstall_command(args, std::cout);
    usage_error("unknown command \"" + group + "\" (see --help)");
}

}  // namespace

// Turns each outcome of run into an exit status: its own result, the status carried by an
// AdminError, or 1 for other standard exceptions. Answers go to standard output and errors to
// standard error, so a script can read the answer alone.
int main(int argc, char** argv) {
    platform::set_debug_program_name("brevilo-admin");
    std::vector<std::string> words(argv + 1, argv + argc);
    // Only in front: later words may be values ("--text --help" stores that text).
    if (!words.empty() && (words[0] == "--help" || words[0] == "-h" || words[0] == "help")) {
        std::cout << HELP;
        return 0;
    }
    brevilo_admin::Args args(std::move(words));
    try {
        int status = run(args);
        // Output may still sit in the buffer. Without the flush, a write error such as a full disk
        // would show up only after the status had been chosen, and the command would report
        // success.
        std::cout.flush();
        if (!std::cout) {
            std::cerr << "brevilo-admin: cannot write the output\n";
            return brevilo_admin::EXIT_FAILURE_STATUS;
        }
        return status;
    } catch (const brevilo_admin::AdminError& error) {
        // AdminError derives from std::runtime_error, so its handler must stay ahead of the one
        // for std::exception. In the other order a usage mistake would end with 1 in place of 2.
        std::cerr << "brevilo-admin: " << error.what() << '\n';
        return error.status();
    } catch (const std::exception& error) {
        std::cerr << "brevilo-admin: " << error.what() << '\n';
        return brevilo_admin::EXIT_FAILURE_STATUS;
    }
}
