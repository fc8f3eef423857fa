// mailhelper: sends one mail for another program, which hands the message over in the shared
// memory block "QXEBILL-SENDMESSAGE" and waits for the event "QXEBILL-STARTED".

#include <QApplication>

#include <cstring>
#include <iostream>

#include "mailhelper/mail_helper.h"
#include "platform/debug/debug.h"
#include "platform/ui/ui.h"

namespace {

constexpr const char* USAGE =
    "Usage: mailhelper\n"
    "\n"
    "Sends one mail for another program. The caller writes the message into the shared memory\n"
    "block \"QXEBILL-SENDMESSAGE\" (owned by the calling user, writable by no one else),\n"
    "creates the event \"QXEBILL-STARTED\" and starts mailhelper, which copies the message,\n"
    "sets the event and sends the mail (MAPI: desktop mail client or SMTP; or Notes).\n"
    "With BREVILO_IPC_NAMESPACE set, both names are looked up in that namespace.\n"
    "\n"
    "Exit status: 1 when the block was found and read, 0 when there was none or it could not\n"
    "be used.\n";

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::cout << USAGE;
            return 0;
        }
    }
    platform::set_debug_program_name("mailhelper");
    // The transports' message boxes need the application; without a display it is offscreen.
    auto application = platform::make_application(argc, argv);
    return mailhelper::run_mail_helper();
}
