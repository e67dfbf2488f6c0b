// mx-zelph-cli params diff against the simulator: a parameter file against the
// sensor's RAM or EEPROM, and RAM against EEPROM, as exit statuses and lines.
#include "textfile.h"
#include "clitext.h"
#include "simprocess.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace {

struct DiffCase {
    const char *what;
    std::vector<std::string> args;   // after "params diff"; FILE, CHANGED, HOSTILE, MISSING, PARTIAL stand for the files
    int exitCode;
    std::string out;                 // the whole standard output
    std::string errHas;              // a part of standard error ("" for any)
};

TEST(CliParamsDiff, ExitStatusesAndLines)
{
    // Power 777 in RAM and EEPROM; the simulator's evaluation mode is 2 (WIDTH).
    SimProcess sim;
    ASSERT_TRUE(sim.start({"--set", "Power=777"})) << sim.error();
    QTemporaryDir dir;
    const std::string file = dir.filePath("p.ini").toStdString();
    const CliResult get = RunCli({"--tcp", sim.tcpTarget(), "params", "get", "-o", file});
    ASSERT_EQ(get.exitCode, 0) << get.err;
    const std::string text = ReadFile(file);
    const std::string changed = dir.filePath("changed.ini").toStdString();
    std::ofstream(changed, std::ios::binary) << WithValue(WithValue(text, "Eval-Mode", "3"), "Teach-Value", "700");
    // A value out of range is repaired as for send (Power becomes 500) before it is compared.
    const std::string hostile = dir.filePath("hostile.ini").toStdString();
    std::ofstream(hostile, std::ios::binary) << WithValue(text, "Power", "1500");
    const std::string missing = dir.filePath("none.ini").toStdString();
    // Without its Eval-Mode line: compared to EEPROM after the RAM-only send below,
    // the field must not take RAM's value.
    std::string partialText = text;
    const std::size_t evalLine = partialText.find("\nEval-Mode = ");
    ASSERT_NE(evalLine, std::string::npos);
    partialText.erase(evalLine + 1, partialText.find('\n', evalLine + 1) - evalLine);
    const std::string partial = dir.filePath("partial.ini").toStdString();
    std::ofstream(partial, std::ios::binary) << partialText;

    const auto run = [&](const DiffCase &c) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args{"--tcp", sim.tcpTarget(), "params", "diff"};
        for (const std::string &a : c.args)
            args.push_back(a == "FILE" ? file : a == "CHANGED" ? changed : a == "HOSTILE" ? hostile : a == "MISSING" ? missing : a == "PARTIAL" ? partial : a);
        const CliResult r = RunCli(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
        EXPECT_EQ(r.out, c.out) << r.err;
        EXPECT_TRUE(Has(r.err, c.errHas)) << r.err;
    };

    const DiffCase untouched[] = {
        {"file equal to RAM", {"FILE"}, 0, "", ""},
        {"file equal to EEPROM", {"--eeprom", "FILE"}, 0, "", ""},
        {"RAM equal to EEPROM", {"--ram-eeprom"}, 0, "", ""},
        {"file differs from RAM",
         {"CHANGED"},
         1,
         "Eval-Mode: file 3 (CENTRE), RAM 2 (WIDTH)\nTeach-Value: file 700, RAM 737\n",
         ""},
        {"repaired file", {"HOSTILE"}, 1, "Power: file 500, RAM 777\n", "corrected Power: 1500 in the file, 500 compared\n"},
        {"no file", {}, 2, "", "expects a parameter file or --ram-eeprom"},
        {"file and --ram-eeprom", {"--ram-eeprom", "FILE"}, 2, "", "takes no file"},
        {"--eeprom and --ram-eeprom", {"--ram-eeprom", "--eeprom"}, 2, "", "takes no file"},
        {"two files", {"FILE", "CHANGED"}, 2, "", "unexpected argument"},
        {"missing file", {"MISSING"}, 2, "", "Parameter not read from file!"},
        {"unknown option", {"--eeprom", "--bogus"}, 2, "", "unexpected argument"},
    };
    for (const DiffCase &c : untouched)
        run(c);

    // The changed file sent to RAM only: RAM and EEPROM now differ.
    const CliResult send = RunCli({"--tcp", sim.tcpTarget(), "params", "send", changed});
    ASSERT_EQ(send.exitCode, 0) << send.err;
    const DiffCase afterRamSend[] = {
        {"changed file equal to RAM", {"CHANGED"}, 0, "", ""},
        {"changed file differs from EEPROM",
         {"--eeprom", "CHANGED"},
         1,
         "Eval-Mode: file 3 (CENTRE), EEPROM 2 (WIDTH)\nTeach-Value: file 700, EEPROM 737\n",
         ""},
        {"file without a field", {"--eeprom", "PARTIAL"}, 0, "", "not in the file, not compared: Eval-Mode\n"},
        {"RAM differs from EEPROM",
         {"--ram-eeprom"},
         1,
         "Eval-Mode: RAM 3 (CENTRE), EEPROM 2 (WIDTH)\nTeach-Value: RAM 700, EEPROM 737\n",
         ""},
    };
    for (const DiffCase &c : afterRamSend)
        run(c);

    // The sensor's own value is compared, not the one the panel would repair it to.
    {
        SimProcess odd;
        ASSERT_TRUE(odd.start({"--set", "Power=777", "--set", "Eval-Mode=7"})) << odd.error();
        const CliResult r = RunCli({"--tcp", odd.tcpTarget(), "params", "diff", file});
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_EQ(r.out, "Eval-Mode: file 2 (WIDTH), RAM 7 (not in the list)\n") << r.err;
    }

    // No sensor: the usual failure status of the link, a message and no line.
    const int port = sim.port();
    sim.stop();
    const CliResult gone = RunCli({"--tcp", "127.0.0.1:" + std::to_string(port), "params", "diff", "--ram-eeprom"});
    EXPECT_EQ(gone.exitCode, 1) << gone.err;
    EXPECT_EQ(gone.out, "");
    EXPECT_TRUE(Has(gone.err, "mx-zelph-cli: ")) << gone.err;

    // A file that cannot be read is named before the link opens: with nothing
    // listening on the port, one line about the file and the usage status.
    const std::string other = dir.filePath("other.ini").toStdString();
    std::ofstream(other, std::ios::binary) << "[Other]\nValue = 1\n";
    const std::vector<std::string> unreadable[] = {
        {"diff", missing}, {"diff", "--eeprom", missing}, {"send", missing}, {"diff", other}, {"send", other}};
    for (const std::vector<std::string> &tail : unreadable) {
        std::vector<std::string> args{"--tcp", "127.0.0.1:" + std::to_string(port), "params"};
        args.insert(args.end(), tail.begin(), tail.end());
        SCOPED_TRACE(tail.front() + " " + tail.back());
        const CliResult r = RunCli(args);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(Has(r.err, "mx-zelph-cli: Parameter not read from file! (" + tail.back())) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

} // namespace
