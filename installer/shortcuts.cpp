#include "installer/shortcuts.h"

#include "platform/file/file.h"
#include "platform/registry/registry.h"
#include "platform/shell/shell.h"

namespace installer {
namespace {

struct StartMenuLink {
    const char* name;    // without the extension
    const char* target;  // in targetDir
};

constexpr StartMenuLink START_MENU_LINKS[] = {
    {"Offline Info", "start.htm"},
    {"Dokumentation", "dokumentation.pdf"},
    {"Beispieldokument", "Beispiel.doc"},
    {"Uninstall", "Uninstal.exe"},
};

constexpr const char* PRODUCT_KEYS[] = {
    "Software\\Vantrel",
    "Software\\Vantrel\\KORVAL BV Deu",
    "Software\\Vantrel\\KORVAL BV Deu\\1.0",
    "Software\\Vantrel\\KORVAL BV Deu\\1.0\\Mail Addresses",
    "Software\\Vantrel\\KORVAL BV Deu\\1.0\\Subjects",
    "Software\\Vantrel\\KORVAL BV Deu\\1.0\\Attachements",
};

void link_logged(const std::string& target, const std::filesystem::path& link, UninstallLog& log) {
    if (platform::make_link(target, link)) log.add_log_entry(LogKind::File, link.string());
}

}  // namespace

void create_folders_logged(const std::string& path, UninstallLog& log) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        if (platform::create_directory(prefix)) log.add_log_entry(LogKind::Directory, prefix);
    }
    if (platform::create_directory(path)) log.add_log_entry(LogKind::Directory, path);
}

void create_shortcuts(const InstallerOptions& options, UninstallLog& log) {
    if (!options.startMenuLinks) return;
    if (auto programs = platform::shell_folder(platform::ShellFolder::Programs)) {
        // The applications folder itself may be missing in a fresh home; what is made on the
        // way is logged too, so that uninstalling leaves the home as it was.
        const std::string group = (*programs / PRODUCT_FOLDER).string();
        create_folders_logged(group, log);
        for (const StartMenuLink& row : START_MENU_LINKS) {
            link_logged(options.targetDir + "/" + row.target,
                        group + "/" + row.name + platform::LINK_EXTENSION, log);
        }
    }
    if (!options.desktopLink) return;
    // A home without a desktop folder has no desktop to put a link on.
    auto desktop = platform::shell_folder(platform::ShellFolder::Desktop);
    if (!desktop || !std::filesystem::is_directory(*desktop)) return;
    link_logged(options.targetDir + "/start.htm",
                desktop->string() + "/" + PRODUCT_FOLDER + platform::LINK_EXTENSION, log);
}

void register_uninstall(const InstallerOptions& options, UninstallLog& log) {
    if (auto key = platform::RegistryKey::create(platform::Hive::LocalMachine, UNINSTALL_KEY)) {
        log.add_log_entry(LogKind::RegistryKey, UNINSTALL_KEY, ROOT_LOCAL_MACHINE);
        key->set_string("DisplayName", "KORVAL BV Deu");
        key->set_string("UninstallString", options.targetDir + "/Uninstal.exe");
        // So that the uninstall removes the CUPS queue again.
        if (!options.cupsQueue.empty()) key->set_string("CupsQueue", options.cupsQueue);
    }
    for (const char* productKey : PRODUCT_KEYS) {
        log.add_log_entry(LogKind::RegistryKey, productKey, ROOT_LOCAL_MACHINE);
    }
}

}  // namespace installer
