// mx-zelph-cli measure against a sensor that fails part-way: the failure line
// names what really happened, whatever the status text says.
#include "simprocess.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct FailCase {
    const char *fault;    // the simulator's rule for the third measurement request
    const char *cause;    // what the failure line must name
};

TEST(CliFailCause, TheFailureLineNamesWhatTheSensorDid)
{
    const FailCase cases[] = {
        {"order 8 nth 3 timeout", "no reply within 2.0 s"},
        {"order 8 nth 3 header-only", "the reply stopped after 8 of 44 bytes"},
        {"order 8 nth 3 error 1", "error reply 1 from the sensor (invalid order code)"},
        {"order 8 nth 3 error 7", "error reply 7 from the sensor"},
        {"order 8 nth 3 bad-header-crc", "a reply header with a bad check byte (CRC)"},
        {"order 8 nth 3 bad-payload-crc", "a reply whose data failed its check (CRC)"},
        {"order 8 nth 3 garbage 24", "bytes that are not a frame"},
        {"order 8 nth 3 huge-length 5000", "a reply header announcing 5000 bytes"},
        {"order 8 nth 3 truncate 20", "a reply of 20 bytes, too short for the 36-byte record"},
        {"order 8 nth 3 close", "the sensor closed the connection"},
    };
    for (const FailCase &c : cases) {
        SCOPED_TRACE(c.fault);
        SimProcess sim;
        ASSERT_TRUE(sim.start({"--fault", c.fault})) << sim.error();
        const CliResult r = RunCli({"--tcp", sim.tcpTarget(), "measure", "-n", "10", "--quiet"});
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find("cycles=2 "), std::string::npos) << r.err;
        const std::size_t line = r.err.find("mx-zelph-cli: measurement failed: ");
        ASSERT_NE(line, std::string::npos) << r.err;
        const std::string failure = r.err.substr(line, r.err.find('\n', line) - line);
        EXPECT_NE(failure.find(std::string("failed: ") + c.cause), std::string::npos) << failure;
        // The status text stays as the panel shows it.
        EXPECT_NE(failure.find("; status: Timeout TCP-Server!"), std::string::npos) << failure;
    }
}

// The other commands that talk to the sensor name the cause the same way.
TEST(CliFailCause, EveryCommandsFailureLineNamesWhatTheSensorDid)
{
    const struct {
        const char *fault;
        std::vector<std::string> command;
        const char *line;   // the failure line's beginning, the cause included
    } cases[] = {
        {"order 6 error 1", {"teach"}, "mx-zelph-cli: error reply 1 from the sensor (invalid order code); status: "},
        {"order 11 timeout", {"reset"}, "mx-zelph-cli: no reply within 2.0 s; status: "},
        {"order 2 nth 2 close", {"params", "get"},
         "mx-zelph-cli: the parameter record was not read: the sensor closed the connection; status: "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fault);
        SimProcess sim;
        ASSERT_TRUE(sim.start({"--fault", c.fault})) << sim.error();
        std::vector<std::string> args{"--tcp", sim.tcpTarget()};
        args.insert(args.end(), c.command.begin(), c.command.end());
        const CliResult r = RunCli(args);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find(c.line), std::string::npos) << r.err;
    }
}

} // namespace
