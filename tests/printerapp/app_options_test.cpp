// The command line of brevilo-printer: every option with its value, the defaults, and arguments
// that are refused with a message naming them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "printerapp/app_options.h"

namespace {

using printerapp::parse_app_options;

// One argument list sets the options in both spellings, then two shorter lists check the defaults
// and --help. An option added to the parser needs its arguments and its expectation here, and its
// default in the second part.
TEST(AppOptions, EveryOptionTakesItsValueInEitherForm) {
    // --root and --printconv carry their value after the equals sign, the others take the next
    // element, so the parser has to advance by one element or by two.
    const auto parsed = parse_app_options({"--state",
                                           "/s",
                                           "--root=/r",
                                           "--listen",
                                           "127.0.0.1",
                                           "--port",
                                           "9100",
                                           "--log-level",
                                           "debug",
                                           "--converter",
                                           "/c",
                                           "--printconv=/p",
                                           "--converter-cpu",
                                           "5",
                                           "--converter-memory",
                                           "256",
                                           "--converter-time",
                                           "7",
                                           "--spool-limit",
                                           "64",
                                           "--admin-group",
                                           "druck"});
    // Must be an ASSERT: the next line dereferences options, which holds nothing when parsing was
    // refused.
    ASSERT_TRUE(parsed.options) << parsed.error;
    const printerapp::AppOptions& o = *parsed.options;
    EXPECT_EQ(o.stateDir, "/s");
    EXPECT_EQ(o.root, "/r");
    EXPECT_EQ(o.listen, "127.0.0.1");
    EXPECT_EQ(o.port, 9100);
    EXPECT_EQ(o.logLevel, "debug");
    EXPECT_EQ(o.converter, "/c");
    EXPECT_EQ(o.printconv, "/p");
    EXPECT_EQ(o.limits.cpuSeconds, 5u);
    EXPECT_EQ(o.limits.memoryMiB, 256u);
    // A duration, unlike the plain counts around it: the bare 7 has to be read as seconds, and 7
    // milliseconds would not compare equal.
    EXPECT_EQ(o.limits.wallTime, std::chrono::seconds(7));
    EXPECT_EQ(o.limits.spoolMiB, 64u);
    EXPECT_EQ(o.adminGroup, "druck");
    EXPECT_FALSE(o.help);

    // --state is the one option without a default, as the first case of the next test shows, so it
    // is given even here.
    const auto defaults = parse_app_options({"--state", "/s"});
    ASSERT_TRUE(defaults.options);
    EXPECT_EQ(defaults.options->listen, "localhost");
    // Compared with the header's constant, so a new default port needs no change here; the
    // defaults written out as literals do.
    EXPECT_EQ(defaults.options->port, printerapp::DEFAULT_PORT);
    EXPECT_EQ(defaults.options->logLevel, "info");
    EXPECT_TRUE(defaults.options->root.empty());
    EXPECT_EQ(defaults.options->adminGroup, "lpadmin");
    // The service's spool limit is not below the converter's own (1.5 GiB): the service must not
    // refuse a spool file that the converter is willing to write.
    EXPECT_GE(defaults.options->limits.spoolMiB, 1536u);

    // --help needs nothing else.
    const auto help = parse_app_options({"--help"});
    // The list has no --state, so a request for help has to be accepted before the check for
    // required options can refuse it.
    ASSERT_TRUE(help.options);
    EXPECT_TRUE(help.options->help);
    EXPECT_NE(printerapp::usage_text().find("--converter-time"), std::string::npos);
}

// From the third case on, --state is given, so that its absence cannot hide the error under test.
// Ports 0 and 65536 lie just outside the range 1 to 65535, and 80x begins with a valid number: a
// parser that stopped at the first non-digit would accept it as 80.
TEST(AppOptions, BadArgumentsAreRefusedByName) {
    const struct {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{}, "--state is required"},
        {{"--state"}, "--state needs a value"},
        {{"--state", "/s", "--port", "0"}, "--port needs a number from 1 to 65535: 0"},
        {{"--state", "/s", "--port", "65536"}, "--port needs a number from 1 to 65535: 65536"},
        {{"--state", "/s", "--port", "80x"}, "--port needs a number from 1 to 65535: 80x"},
        {{"--state", "/s", "--log-level", "loud"},
         "--log-level is one of debug, info, warn, error, fatal: loud"},
        {{"--state", "/s", "--converter-cpu", "-1"},
         "--converter-cpu needs a number of seconds: -1"},
        {{"--state", "/s", "--converter-memory", "8"},
         "--converter-memory needs a number of MiB (16 or more): 8"},
        {{"--state", "/s", "--frobnicate", "1"}, "unknown option: --frobnicate"},
        {{"--state", "/s", "stray"}, "unexpected argument: stray"},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_app_options(c.args);
        // EXPECT lets the remaining cases run after a failure, and the printed message tells which
        // case it was.
        EXPECT_FALSE(parsed.options) << c.error;
        // The whole text is compared, including the refused value at its end, so rewording a
        // message means changing the table too.
        EXPECT_EQ(parsed.error, c.error);
    }
}

}  // namespace
