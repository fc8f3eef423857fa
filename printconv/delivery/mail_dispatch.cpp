#include "printconv/delivery/mail_dispatch.h"

#include <cstdio>
#include <string>

#include "platform/debug/debug.h"
#include "printconv/job/settings.h"

namespace printconv {

// No mail transport is built into this program yet: the files are named in the debug output
// and not sent. Delivery deletes them afterwards, as it does after every mail dispatch.
void dispatch_mail(JobContext& job, OutputKind outputKind, bool showClient) {
    const std::int32_t client =
        job.printer ? read_setting_number(*job.printer, "MailClient", 0) : 0;
    char head[128];
    std::snprintf(head, sizeof head,
                  "Mail not sent (no transport for MailClient %d; output kind %d, client %s):",
                  client, static_cast<int>(outputKind), showClient ? "shown" : "hidden");
    std::string line = head;
    for (const auto& path : job.fileList) {
        if (path.empty()) continue;
        line += " \"";
        line += path.filename().string();
        line += '"';
    }
    platform::debug_output(line);
}

}  // namespace printconv
