// mx-zelph-cli: usage, help, the info command against the simulator, accepted
// and refused, over TCP and over a serial line.
#include "clitext.h"
#include "simprocess.h"

#include <gtest/gtest.h>

namespace {

// Counts the '\n' characters, so text that does not end in a newline has its last piece uncounted:
// "a\nb" gives 1. The tests use it to demand exactly one line of error text, or a fixed number of
// output lines.
int Lines(const std::string &text)
{
    int n = 0;
    for (char c : text)
        n += c == '\n';
    return n;
}


} // namespace

TEST(CliInfo, AcceptedSensorOverTcp)
{
    SimProcess sim;
    // The simulator is told the identity values that info must print back. Each value below is
    // matched with its line end, and mostly with the line break before it, so it counts only as a
    // whole line and not inside a longer one.
    ASSERT_TRUE(sim.start({"--model-code", "402059", "--hw-type", "801961", "--pixels", "3584", "--serial-no", "815",
                           "--fw-version", "404"}))
        << sim.error();
    const CliResult r = RunCli({"--tcp", sim.tcpTarget(), "info"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "firmware: K-ORB-MX")) << r.out;
    EXPECT_TRUE(Has(r.out, "\nversion: K-ORB-MX")) << r.out;
    EXPECT_TRUE(Has(r.out, "\nserial-no: 815\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "\nMODEL-CODE: 402059\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "\nHW-TYPE: 801961\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "\nFW-VERSION: 404\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "\nPIXELS: 3584\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "\nmodel-line-0: -------- K-ORB-MX-F-6-SL-CL --------\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "\nmodel-line-3: resolution    = +/- 2 µm\n")) << r.out;
    // Eleven newline-ended lines in all. Only some of them are checked one by one, so the count
    // also catches any extra or missing line.
    EXPECT_EQ(Lines(r.out), 11) << r.out;
    // The status texts go to standard error.
    EXPECT_TRUE(Has(r.err, "Echo Check - Line Ok!")) << r.err;
}

TEST(CliInfo, AcceptedSensorOverSerialLine)
{
    SimProcess sim;
    // The simulator and the CLI use the same baud rate. No --model-code is given, so 402078 is
    // what the simulator reports on its own.
    ASSERT_TRUE(sim.start({"--baud", "38400"}, true)) << sim.error();
    const CliResult r = RunCli({"--serial", sim.ptyPath(), "--baud", "38400", "info"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "MODEL-CODE: 402078")) << r.out;
}

TEST(CliInfo, RefusedSensorsAndLinkFailures)
{
    // Each case names the simulator options and the text that must follow "mx-zelph-cli: handshake
    // failed: " on standard error.
    struct Case {
        std::vector<std::string> simOptions;
        const char *message;
    } cases[] = {
        {{"--firmware-text", "K-ORB-VN-50.FW405.R01 2024 S/N1 X"}, "Please use K-ORB-VN-Zelph software version!"},
        {{"--fw-version", "410"}, "Please use K-ORB-MX-Zelph Version newer than V4.0 !"},
        // A failed exchange: what the link met, then the status text.
        {{"--fault", "order 5 timeout"}, "no reply within 2.0 s; status: read error - not sync byte 0x55!"},
    };
    for (const Case &c : cases) {
        SimProcess sim;
        ASSERT_TRUE(sim.start(c.simOptions)) << sim.error();
        const CliResult r = RunCli({"--tcp", sim.tcpTarget(), "info"});
        EXPECT_EQ(r.exitCode, 1) << c.message;
        EXPECT_TRUE(r.out.empty()) << r.out;
        // The expected text ends in "\n", so the message must be the whole rest of that line, not
        // just a prefix of it.
        EXPECT_TRUE(Has(r.err, std::string("mx-zelph-cli: handshake failed: ") + c.message + "\n")) << r.err;
    }
    // The popup text reaches standard error too.
    SimProcess sim;
    // This firmware text fails the handshake too, and its popup text must also show up on standard
    // error.
    ASSERT_TRUE(sim.start({"--firmware-text", "K-ORB-QD.1.2 3 4"})) << sim.error();
    const CliResult r = RunCli({"--tcp", sim.tcpTarget(), "info"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Has(r.err, "Incompatible hardware detected!")) << r.err;

    // Nobody listening, a missing serial device.
    sim.stop();
    // Port 1 on the local host is expected to have no listener, so the connect fails and exits
    // with status 1.
    const CliResult closed = RunCli({"--tcp", "127.0.0.1:1", "info"});
    EXPECT_EQ(closed.exitCode, 1);
    EXPECT_TRUE(Has(closed.err, "mx-zelph-cli: cannot connect to 127.0.0.1:1")) << closed.err;
    const CliResult missing = RunCli({"--serial", "/nonexistent/tty", "info"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(Has(missing.err, "mx-zelph-cli: cannot open /nonexistent/tty")) << missing.err;
    // Said once, in the failure line, not echoed as a status line before it.
    EXPECT_EQ(missing.err.find("is not present"), missing.err.rfind("is not present")) << missing.err;
}

TEST(CliInfo, UsageAndHelp)
{
    // Each case gives the arguments and a piece of the single error line. No case reaches a
    // sensor: port 1 has no listener, and some cases give no link at all.
    struct Case {
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        {{}, "no command given"},
        {{"--tcp", "127.0.0.1"}, "no command given"},
        {{"info"}, "give exactly one of --tcp and --serial"},
        {{"--tcp", "a", "--serial", "/dev/null", "info"}, "give at most one of --tcp and --serial"},
        // --baud only with --serial, as the panel takes it; nobody listens on port 1.
        {{"--tcp", "127.0.0.1:1", "--baud", "9600", "info"}, "--baud goes with --serial"},
        {{"--baud=9600", "calib", "fit", "250:8000"}, "--baud goes with --serial"},
        {{"--tcp", "127.0.0.1:0", "info"}, "--tcp expects HOST[:PORT]"},
        {{"--tcp", "127.0.0.1:70000", "info"}, "--tcp expects HOST[:PORT]"},
        {{"--tcp", ":5000", "info"}, "--tcp expects HOST[:PORT]"},
        {{"--tcp"}, "--tcp needs a value"},
        {{"--serial", "/dev/null", "--baud", "12345", "info"}, "--baud expects"},
        {{"--tcp", "127.0.0.1", "frobnicate"}, "unknown command 'frobnicate'"},
        {{"--verbose", "info"}, "unknown option '--verbose'"},
        // Arguments are checked before anything is opened: nobody listens on port 1.
        {{"--tcp", "127.0.0.1:1", "info", "extra"}, "info takes no arguments"},
        {{"--tcp", "127.0.0.1:1", "--tcp", "127.0.0.1:2", "info"}, "--tcp is given twice"},
        {{"--version", "extra"}, "--version takes no further arguments"},
        {{"--tcp", "127.0.0.1:1", "measure", "-n", " 5"}, "-n expects a number of cycles"},
        {{"--tcp", "127.0.0.1:1", "measure", "-n", "5 "}, "-n expects a number of cycles"},
        {{"--tcp", "127.0.0.1:1", "record", "-n", " 5", "-i", "1", "-o", "/nonexistent/r.dat"}, "-n expects 1.."},
        {{"calib", "fit", "250:8000", "250:9000"}, "both objects at the same pixel"},   // bad input: no sensor asked
    };
    // Every bad usage exits with 2 and writes exactly one line to standard error. The message may
    // stand anywhere in that line.
    for (const Case &c : cases) {
        const CliResult r = RunCli(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.message;
        EXPECT_TRUE(Has(r.err, c.message)) << r.err;
        EXPECT_EQ(Lines(r.err), 1) << r.err;
    }

    // --help alone prints the general usage, listing the commands, and exits with 0.
    const CliResult overview = RunCli({"--help"});
    EXPECT_EQ(overview.exitCode, 0);
    EXPECT_TRUE(Has(overview.out, "usage: mx-zelph-cli")) << overview.out;
    EXPECT_TRUE(Has(overview.out, "  info ")) << overview.out;
    // Help is asked for after the command, before it, or as -h behind a link option with no
    // listener. Each way prints that command's usage on standard output with status 0 and nothing
    // on standard error, so no connection is tried.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"info", "--help"}, {"--help", "info"}, {"--tcp", "127.0.0.1:1", "info", "-h"}}) {
        const CliResult r = RunCli(args);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_TRUE(Has(r.out, "usage: mx-zelph-cli LINK info")) << r.out;
        EXPECT_TRUE(r.err.empty()) << r.err;
    }
}
