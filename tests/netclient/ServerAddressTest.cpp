// Where a followed UPS is served: every form the user may write, and what is
// refused.
#include "netclient/ServerAddress.h"

#include <gtest/gtest.h>

namespace {

struct AddressCase {
    const char* text;
    std::optional<ServerAddress> address;
    const char* shown; // Shown(), when the text is an address
};

TEST(ServerAddress, ParsesTheFormsOfHostAndPort)
{
    const AddressCase cases[] = {
        {"ups-host", ServerAddress{"ups-host", 3493}, "ups-host:3493"},
        {"  ups-host.example.  ", ServerAddress{"ups-host.example.", 3493}, "ups-host.example.:3493"},
        {"ups-host:1", ServerAddress{"ups-host", 1}, "ups-host:1"},
        {"192.0.2.7:65535", ServerAddress{"192.0.2.7", 65535}, "192.0.2.7:65535"},
        {"[::1]:3494", ServerAddress{"::1", 3494}, "[::1]:3494"},
        {"[2001:db8::7]", ServerAddress{"2001:db8::7", 3493}, "[2001:db8::7]:3493"},
        {"2001:db8::7", ServerAddress{"2001:db8::7", 3493}, "[2001:db8::7]:3493"},
        {"::ffff:192.0.2.7", ServerAddress{"::ffff:192.0.2.7", 3493}, "[::ffff:192.0.2.7]:3493"},
        {"fe80::1%eth0", ServerAddress{"fe80::1%eth0", 3493}, "[fe80::1%eth0]:3493"},
        // Refused.
        {"", std::nullopt, nullptr},
        {"   ", std::nullopt, nullptr},
        {":3493", std::nullopt, nullptr},
        {"ups-host:", std::nullopt, nullptr},
        {"ups-host:0", std::nullopt, nullptr},
        {"ups-host:65536", std::nullopt, nullptr},
        {"ups-host:-1", std::nullopt, nullptr},
        {"ups-host:34x", std::nullopt, nullptr},
        {"ups-host:99999999999999999999", std::nullopt, nullptr},
        {"ups host", std::nullopt, nullptr},
        {"bad_name", std::nullopt, nullptr},
        {"-host", std::nullopt, nullptr},
        {"a..b", std::nullopt, nullptr},
        {"127.1", std::nullopt, nullptr},      // shorthand the C library would take
        {"017.0.0.1", std::nullopt, nullptr},  // octal to it
        {"0x7f.0.0.1", std::nullopt, nullptr}, // a name whose last label is a number
        {"256.0.0.1:3493", std::nullopt, nullptr},
        {"[::1", std::nullopt, nullptr},
        {"[::1]3493", std::nullopt, nullptr},
        {"[::1]:", std::nullopt, nullptr},
        {"[fd00::5\x01]:3494", std::nullopt, nullptr}, // Qt would read it as fd00::5 and drop the rest
        {"[fd00::5 junk]", std::nullopt, nullptr},
        {"[ups-host]:3493", std::nullopt, nullptr},
        {"[127.0.0.1]", std::nullopt, nullptr},
        {"2001:db8::7:3493x", std::nullopt, nullptr},
        {"1:2:3:4:5:6:7:8:9", std::nullopt, nullptr},
        {"::ffff:127.1", std::nullopt, nullptr},
    };
    for (const AddressCase& c : cases) {
        SCOPED_TRACE(c.text);
        QString problem;
        const std::optional<ServerAddress> parsed = ParseServerAddress(QString::fromUtf8(c.text), &problem);
        EXPECT_EQ(parsed, c.address);
        if (parsed) {
            EXPECT_EQ(parsed->Shown(), QString::fromUtf8(c.shown));
            EXPECT_TRUE(problem.isEmpty());
        } else {
            EXPECT_FALSE(problem.isEmpty()); // the log says why
        }
    }
}

} // namespace
