// mx-zelph-cli params, measure, record and calib against the simulator.
#include "textfile.h"
#include "clitext.h"
#include "simprocess.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <sstream>

namespace {

// How often `what` stands in `text`.
int Count(const std::string &text, const std::string &what)
{
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

long CountLines(const std::string &path)
{
    const std::string text = ReadFile(path);
    return static_cast<long>(std::count(text.begin(), text.end(), '\n'));
}

TEST(CliLive, ParamsGetThenSendLeavesTheSensorsRecordUnchanged)
{
    SimProcess sim;
    ASSERT_TRUE(sim.start({"--set", "Para25=43981", "--set", "Para26=4660", "--set", "Power=777"})) << sim.error();
    QTemporaryDir dir;
    const std::string file = dir.filePath("p.ini").toStdString();
    const CliResult get = RunCli({"--tcp", sim.tcpTarget(), "params", "get", "-o", file});
    ASSERT_EQ(get.exitCode, 0) << get.err;
    const std::string written = ReadFile(file);
    EXPECT_TRUE(Has(written, "Power = 777\r\n")) << written;
    EXPECT_TRUE(Has(written, "Para25 = 43981\r\n")) << written;

    const CliResult send = RunCli({"--tcp", sim.tcpTarget(), "params", "send", file});
    ASSERT_EQ(send.exitCode, 0) << send.err;
    const CliResult again = RunCli({"--tcp", sim.tcpTarget(), "params", "get"});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(again.out, written);   // printed exactly as the file is written

    const CliResult bad = RunCli({"--tcp", sim.tcpTarget(), "params", "send", dir.filePath("none.ini").toStdString()});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_TRUE(Has(bad.err, "Parameter not read from file!")) << bad.err;
}

TEST(CliLive, MeasurePrintsOneLinePerCycleAndTheRate)
{
    SimProcess sim;
    ASSERT_TRUE(sim.start({})) << sim.error();
    const CliResult r = RunCli({"--tcp", sim.tcpTarget(), "measure", "-n", "25"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    int lines = 0;
    for (char c : r.out)
        lines += c == '\n';
    EXPECT_EQ(lines, 25);
    EXPECT_TRUE(Has(r.err, "cycles=25 seconds=")) << r.err;
    const CliResult quiet = RunCli({"--tcp", sim.tcpTarget(), "measure", "-n", "5", "--quiet"});
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(RunCli({"--tcp", sim.tcpTarget(), "measure", "-n", "zero"}).exitCode, 2);
}

// An endless run (-n 0) against a sensor answering each order 40 ms late:
// every line reaches a reading pipe with its cycle, long before a buffer of
// lines would fill, and SIGINT ends the run after a whole line with status 0
// and the count of the lines written.
TEST(CliLive, MeasureWritesEachCycleAsItComesAndEndsAtSigint)
{
    SimProcess sim;
    ASSERT_TRUE(sim.start({"--reply-delay", "40"})) << sim.error();
    QProcess cli;
    cli.start(QString::fromLatin1(MXZ_CLI_PATH), {"--tcp", QString::fromStdString(sim.tcpTarget()), "measure", "-n", "0"});
    ASSERT_TRUE(cli.waitForStarted());
    QByteArray out;
    for (int i = 0; i < 60 && out.count('\n') < 3; ++i) {
        cli.waitForReadyRead(50);
        out += cli.readAllStandardOutput();
    }
    ASSERT_GE(out.count('\n'), 3) << "lines held back: " << out.toStdString();
    EXPECT_EQ(cli.state(), QProcess::Running);
    ::kill(static_cast<pid_t>(cli.processId()), SIGINT);
    ASSERT_TRUE(cli.waitForFinished(5000));
    out += cli.readAllStandardOutput();
    const std::string err = cli.readAllStandardError().toStdString();
    EXPECT_EQ(cli.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(cli.exitCode(), 0) << err;
    EXPECT_TRUE(out.endsWith('\n'));
    EXPECT_TRUE(Has(err, "cycles=" + std::to_string(out.count('\n')) + " seconds=")) << err << out.count('\n');
}

// A signal that comes while the sensor's reply is awaited ends the wait at
// once: the run ends as stopped (status 0), not as failed at the reply's
// time-out (status 1). The sensor answers four measurements, then no more.
TEST(CliLive, ASignalEndsTheWaitForAReplyAtOnce)
{
    struct Case {
        const char *what;
        std::vector<std::string> args;   // after --tcp TARGET
        const char *stopped;             // standard error when it stopped
    } cases[] = {
        {"measure", {"measure", "-n", "0"}, "cycles=4 seconds="},
        {"record", {"record", "-n", "100", "-i", "0.1", "-o", "rec.dat"}, "DATA-RECORDER STOPPED!"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const std::string log = dir.filePath("requests.log").toStdString();
        SimProcess sim;
        ASSERT_TRUE(sim.start({"--fault", "order 8 from 5 timeout", "--log", log})) << sim.error();
        QStringList args{"--tcp", QString::fromStdString(sim.tcpTarget())};
        for (const std::string &a : c.args)
            args << (a == "rec.dat" ? dir.filePath("rec.dat") : QString::fromStdString(a));
        QProcess cli;
        cli.start(QString::fromLatin1(MXZ_CLI_PATH), args);
        ASSERT_TRUE(cli.waitForStarted());
        // The fifth measurement request has reached the sensor: its reply is awaited.
        for (int i = 0; i < 100 && Count(ReadFile(log), " order=8 ") < 5; ++i)
            QThread::msleep(20);
        ASSERT_EQ(Count(ReadFile(log), " order=8 "), 5) << ReadFile(log);
        ::kill(static_cast<pid_t>(cli.processId()), SIGINT);
        ASSERT_TRUE(cli.waitForFinished(10000));
        const std::string err = cli.readAllStandardError().toStdString();
        EXPECT_EQ(cli.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(cli.exitCode(), 0) << err;
        EXPECT_TRUE(Has(err, c.stopped)) << err;
        EXPECT_FALSE(Has(err, "no reply within")) << err;
    }
}

// mx-zelph-cli recording from the simulator until the test ends it.
class CliRecording : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.start({})) << sim.error();
        file = dir.filePath("rec.dat").toStdString();
        cli.start(QString::fromLatin1(MXZ_CLI_PATH),
                  {"--tcp", QString::fromStdString(sim.tcpTarget()), "record", "-n", "30000", "-i", "0.1", "-o",
                   QString::fromStdString(file)});
        ASSERT_TRUE(cli.waitForStarted());
    }
    // Waits (at most 5 s) until the file holds `lines` lines, header included.
    void WaitForLines(long lines)
    {
        for (int i = 0; i < 100 && CountLines(file) < lines; ++i)
            QThread::msleep(50);
    }
    void Signal(int sig) { ::kill(static_cast<pid_t>(cli.processId()), sig); }

    SimProcess sim;
    QTemporaryDir dir;
    std::string file;
    QProcess cli;
};

// A recording killed outright keeps exactly the whole lines written so far.
TEST_F(CliRecording, KilledKeepsWholeLines)
{
    // Wait for a few data lines, then kill it in the middle of its work.
    WaitForLines(10);
    Signal(SIGKILL);
    cli.waitForFinished();
    const std::string text = ReadFile(file);
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    const CliResult stats = RunCli({"stats", file});
    ASSERT_EQ(stats.exitCode, 0) << stats.err;
    const long lines = std::count(text.begin(), text.end(), '\n') - 7;
    EXPECT_GE(lines, 3);
    EXPECT_TRUE(Has(stats.out, "M-VALUE: count=" + std::to_string(lines) + " ")) << stats.out;
}

TEST_F(CliRecording, EndsCleanlyOnInterrupt)
{
    WaitForLines(9);
    Signal(SIGINT);
    ASSERT_TRUE(cli.waitForFinished(10000));
    EXPECT_EQ(cli.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(cli.exitCode(), 0);
    const std::string err = cli.readAllStandardError().toStdString();
    EXPECT_TRUE(Has(err, "DATA-RECORDER STOPPED!")) << err;
    EXPECT_EQ(RunCli({"stats", file}).exitCode, 0);
}

TEST(CliLive, CalibWriteThenReadAndFit)
{
    SimProcess sim;
    ASSERT_TRUE(sim.start({})) << sim.error();
    const CliResult w = RunCli({"--tcp", sim.tcpTarget(), "--yes", "calib", "write", "--slope", "0.1234567", "--offset", "-12"});
    ASSERT_EQ(w.exitCode, 0) << w.err;
    EXPECT_TRUE(Has(w.out, "UMSLOPE_x16384: 2022\n")) << w.out;
    const CliResult fit = RunCli({"calib", "fit", "250:8000", "650:20000"});
    ASSERT_EQ(fit.exitCode, 0) << fit.err;
    EXPECT_EQ(fit.out, "slope[um/pixel]: 30\noffset[um]: 500\n");
    EXPECT_EQ(RunCli({"calib", "fit", "250"}).exitCode, 2);
    const CliResult r = RunCli({"--tcp", sim.tcpTarget(), "calib", "read"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "HW-TYPE: ")) << r.out;
}

// Stores of slope and offset (order 12, parameter 2) in the simulator's request log.
int LoggedStores(const std::string &log)
{
    const std::string text = ReadFile(log);
    int n = 0;
    for (std::size_t at = text.find(" order=12 param=2 "); at != std::string::npos; at = text.find(" order=12 param=2 ", at + 1))
        ++n;
    return n;
}

TEST(CliLive, CalibWriteRefusesASlopeNotAbove0AndAsksAboutAnImplausibleOne)
{
    QTemporaryDir dir;
    const std::string log = dir.filePath("req.log").toStdString();
    SimProcess sim;
    ASSERT_TRUE(sim.start({"--log", log})) << sim.error();
    // Wrong usage, one line, before the link is opened.
    for (const char *slope : {"0", "-2.5", "0.00001", "abc", "nan"}) {
        const CliResult r = RunCli({"--tcp", sim.tcpTarget(), "--yes", "calib", "write", "--slope", slope, "--offset", "0"});
        EXPECT_EQ(r.exitCode, 2) << slope;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_TRUE(Has(r.err, "--slope")) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    EXPECT_TRUE(ReadFile(log).empty()) << "nothing reached the sensor";

    // 30 µm/pixel on a K-ORB-MX-50 (7.9375): the note's question, answered no without --yes.
    const CliResult no = RunCli({"--tcp", sim.tcpTarget(), "calib", "write", "--slope", "30", "--offset", "0"});
    EXPECT_EQ(no.exitCode, 2) << no.err;
    EXPECT_TRUE(Has(no.err, "slope 30 \u00B5m/pixel is more than 50 % away from the nominal 7.9375 \u00B5m/pixel")) << no.err;
    EXPECT_TRUE(Has(no.err, "give --yes")) << no.err;
    EXPECT_EQ(LoggedStores(log), 0);
    const CliResult yes = RunCli({"--tcp", sim.tcpTarget(), "--yes", "calib", "write", "--slope", "30", "--offset", "0"});
    EXPECT_EQ(yes.exitCode, 0) << yes.err;
    EXPECT_EQ(LoggedStores(log), 1);
    // A plausible slope needs no answer.
    const CliResult plain = RunCli({"--tcp", sim.tcpTarget(), "calib", "write", "--slope", "7.9", "--offset", "0"});
    EXPECT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_EQ(LoggedStores(log), 2);
}

} // namespace
