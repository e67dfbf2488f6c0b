// mx-zelph-cli measure --keep-going N against a simulator that fails now and
// then: the run rides through up to N failed cycles in a row, opens the link
// again when the sensor closed it, counts the failures on standard error, and
// still ends when one more fails in a row. Without the option the first
// failed cycle ends the run, as always.
#include "simprocess.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(CliKeepGoing, RidesThroughFailedCyclesAndCountsThem)
{
    const struct {
        const char *fault;
        std::vector<std::string> keepGoing;   // the option and its value, or none
        int exitCode;
        const char *summary;                  // the closing line's beginning
        std::vector<std::string> lines;       // further lines standard error holds
    } cases[] = {
        {"order 8 every 5 garbage 16", {"--keep-going", "1"}, 0, "cycles=12 ",
         {"failed cycle 1 of 1 in a row (1 in all): bad replies - bytes that are not a frame",
          "failed cycle 1 of 1 in a row (2 in all): bad replies", " failed=2\n"}},
        {"order 8 from 4 error 3", {"--keep-going", "2"}, 1, "cycles=3 ",
         {"failed cycle 2 of 2 in a row (2 in all): error reply - error reply 3 from the sensor", " failed=2\n",
          "mx-zelph-cli: measurement failed: error reply 3 from the sensor"}},
        {"order 8 nth 5 close", {"--keep-going", "2"}, 0, "cycles=12 ",
         {"failed cycle 1 of 2 in a row (1 in all): closed by the sensor", "link opened again", " failed=1\n"}},
        // The default: the first failure ends the run, and the closing line is as it was.
        {"order 8 every 5 garbage 16", {}, 1, "cycles=4 ", {"rate=", "mx-zelph-cli: measurement failed: "}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.fault) + (c.keepGoing.empty() ? "" : " --keep-going " + c.keepGoing[1]));
        SimProcess sim;
        ASSERT_TRUE(sim.start({"--fault", c.fault})) << sim.error();
        std::vector<std::string> args{"--tcp", sim.tcpTarget(), "measure", "-n", "12", "--quiet"};
        args.insert(args.end(), c.keepGoing.begin(), c.keepGoing.end());
        const CliResult r = RunCli(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_NE(r.err.find(c.summary), std::string::npos) << r.err;
        for (const std::string &line : c.lines)
            EXPECT_NE(r.err.find(line), std::string::npos) << line << "\n" << r.err;
        if (c.keepGoing.empty()) {
            EXPECT_EQ(r.err.find("failed="), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("failed cycle"), std::string::npos) << r.err;
        }
    }
}

TEST(CliKeepGoing, TheCountMustBeANumberInRange)
{
    for (const char *value : {"-1", "x", "", "1001", "2.5"}) {
        SCOPED_TRACE(value);
        const CliResult r = RunCli({"--tcp", "127.0.0.1:9", "measure", "--keep-going", value});
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_NE(r.err.find("--keep-going expects"), std::string::npos) << r.err;
    }
}

} // namespace
