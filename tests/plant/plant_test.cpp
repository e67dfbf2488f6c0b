// mx-zelph-cli publish against a real broker (mosquitto on a free loopback port)
// and the simulator: what a plant's consumers see, through broker and sensor faults.
#include "broker.h"
#include "certs.h"
#include "simprocess.h"

#include "cli/plantcommand.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <iterator>
#include <regex>
#include <sys/stat.h>

namespace {

// Matches stderr lines, topics and JSON payloads by fragment, without parsing them.
bool Has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// The publisher as a process of its own.
class Publisher {
public:
    // Each extra env entry is KEY=VALUE, laid over the test's own environment for this child only.
    bool Start(const std::vector<std::string> &args, const std::vector<std::string> &env = {})
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        for (const std::string &entry : env) {
            const std::size_t eq = entry.find('=');
            e.insert(QString::fromStdString(entry.substr(0, eq)), QString::fromStdString(entry.substr(eq + 1)));
        }
        proc_.setProcessEnvironment(e);
        // Standard error into a file: read at any time, and never a full pipe that stops the publisher.
        proc_.setStandardErrorFile(errFile_.filePath("stderr"));
        QStringList a;
        for (const std::string &s : args)
            a << QString::fromStdString(s);
        // Succeeds only if the process is running within five seconds; MXZ_CLI_PATH is the program
        // path fixed at build time.
        proc_.start(MXZ_CLI_PATH, a);
        return proc_.waitForStarted(5000);
    }
    // Sends the signal straight to the child's pid, so tests can use SIGTERM, SIGKILL, SIGSTOP and
    // SIGCONT alike.
    void Signal(int sig) { ::kill(static_cast<pid_t>(proc_.processId()), sig); }
    // The exit status, or -1 when it did not end within ms (or crashed).
    int Wait(int ms)
    {
        if (!proc_.waitForFinished(ms))
            return -1;
        // A crash maps to -1 just like a timeout, so a test that expects 0, 1 or 2 fails on
        // either.
        return proc_.exitStatus() == QProcess::NormalExit ? proc_.exitCode() : -1;
    }
    std::string Err() const
    {
        // Reopens the file on each call, so it returns everything written so far, even while the
        // process still runs.
        std::ifstream in(errFile_.filePath("stderr").toStdString());
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    long Pid() const { return static_cast<long>(proc_.processId()); }
    // A running publisher is killed and reaped so no child outlives its test. errFile_ is declared
    // first, so it is destroyed after proc_.
    ~Publisher()
    {
        if (proc_.state() != QProcess::NotRunning) {
            proc_.kill();
            proc_.waitForFinished(3000);
        }
    }

private:
    QTemporaryDir errFile_;
    QProcess proc_;
};

std::vector<std::string> PublishArgs(const SimProcess &sim, const Broker &broker, std::vector<std::string> more = {})
{
    // The global --tcp option comes before the subcommand; extra {"--qos","1"} gives --tcp
    // host:port publish --broker url --qos 1.
    std::vector<std::string> a{"--tcp", sim.tcpTarget(), "publish", "--broker", broker.url()};
    a.insert(a.end(), more.begin(), more.end());
    return a;
}

// The seq numbers arrived in order: each first arrival above the one before
// (a QoS-1 message sent again after a reconnect may come twice).
void ExpectInOrderWithoutGaps(const std::vector<long> &seqs, bool allowGaps = false)
{
    // last starts at 0, so the first reading must be seq 1 unless gaps are allowed. 1,2,2,3 passes
    // (the second 2 is skipped); 1,2,4 fails at 4, wanting 3.
    long last = 0;
    for (const long s : seqs) {
        if (s <= last)
            continue;   // a repeat of one already seen
        if (!allowGaps) {
            // ASSERT inside a void helper returns only from the helper, so the calling test goes
            // on after the first missing number.
            ASSERT_EQ(s, last + 1) << "reading " << last + 1 << " is missing";
        }
        last = s;
    }
}

TEST(PlantCommand, RefusedPayloadsNameTheirReasonAndGoodOnesAreRead)
{
    // A non-null reason must appear in the parse error, and fields must then be empty; a null
    // reason means the payload parses with no error.
    struct Case {
        const char *name;
        std::string payload;
        const char *reason;   // nullptr: accepted
    } cases[] = {
        {"params", "not json", "not JSON"},
        {"params", "[1,2]", "JSON object"},
        {"params", R"({"fields":{"No-Such-Field":1}})", "unknown field \"No-Such-Field\""},
        {"params", R"({"fields":{"Upper-Tolerance":1.5}})", "whole number"},
        {"params", R"({"fields":{"Upper-Tolerance":"120"}})", "whole number"},
        {"params", R"({"fields":{}})", "at least one field"},
        {"params", R"({"fields":{"Upper-Tolerance":120},"eprom":true})", "unknown member \"eprom\""},
        {"params", R"({"fields":{"Upper-Tolerance":120},"eeprom":"yes"})", "true or false"},
        {"params", R"({"id":7,"fields":{"Upper-Tolerance":120}})", "\"id\" must be a text"},
        {"params", R"({"id":")" + std::string(200, 'x') + R"(","fields":{"Upper-Tolerance":1}})", "longer than"},
        {"params", R"({"time":"yesterday","fields":{"Upper-Tolerance":1}})", "ISO 8601"},
        {"teach", R"({"time":"2026-12-17T10:00:00.000"})", "ISO 8601"},   // no UTC offset
        {"teach", "go", "not JSON"},
        {"teach", R"({"id":"t","go":1})", "unknown member \"go\""},
        {"params", R"({"id":"a","fields":{"Upper-Tolerance":120,"Lower-Tolerance":70000},"eeprom":true})", nullptr},
        {"teach", "{}", nullptr},
        {"reset", R"({"id":"r1","time":"2026-12-17T10:00:00.250+01:00"})", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.payload);
        // The payload goes in as pointer and length, so it need not end in a null byte.
        const PlantCommand cmd = ParsePlantCommand(c.name, c.payload.data(), c.payload.size());
        if (c.reason) {
            EXPECT_TRUE(Has(cmd.error, c.reason)) << cmd.error;
            EXPECT_TRUE(cmd.fields.empty());
        } else {
            EXPECT_EQ(cmd.error, "");
        }
    }
    // A value is read as given (70000 is refused against the sensor later, not wrapped).
    const std::string good = R"({"id":"a","fields":{"Upper-Tolerance":120,"Lower-Tolerance":70000},"eeprom":true})";
    const PlantCommand cmd = ParsePlantCommand("params", good.data(), good.size());
    ASSERT_EQ(cmd.fields.size(), 2u);
    EXPECT_EQ(cmd.fields[0].first->tag, std::string("Lower-Tolerance"));   // JSON members come sorted
    EXPECT_EQ(cmd.fields[0].second, 70000);
    EXPECT_TRUE(cmd.eeprom);
    const std::string timed = R"({"id":"r1","time":"2026-12-17T10:00:00.250+01:00"})";
    const PlantCommand reset = ParsePlantCommand("reset", timed.data(), timed.size());
    EXPECT_EQ(reset.id, "r1");
    EXPECT_TRUE(reset.hasTime);
    EXPECT_DOUBLE_EQ(reset.time, 1797498000.25);   // 09:00:00.250 UTC
    // The result names the id safely, whatever it holds; the log escapes what could forge a line.
    PlantCommand quoted;
    quoted.id = "a\"b";
    quoted.name = "teach";
    // Members come out in sorted order, and the quote inside the id is escaped with a backslash.
    EXPECT_EQ(PlantResultJson(quoted, false, "x"), R"({"command":"teach","error":"x","id":"a\"b","ok":false})");
    // The escape byte and the newline come back as \x1B and \x0A, so an id can neither clear a
    // terminal nor start a log line of its own.
    EXPECT_EQ(LogSafe("t1\x1b[2J\nmx-zelph-cli: forged"), "t1\\x1B[2J\\x0Amx-zelph-cli: forged");
}

TEST(PlantCommand, TheGateRefusesWhatThisPublisherDoesNotServeBeforeTheSensorIsAsked)
{
    // Only teach and params are allowed, with a ten-second maximum age; now is the fixed clock
    // each row's arrival is judged against.
    PlantCommandPolicy policy;
    policy.allowed = PlantCommandBit(PlantCommandKind::Teach) | PlantCommandBit(PlantCommandKind::Params);
    policy.fields = DefaultPlantFields();
    policy.maxAge = 10;
    const double now = 1797498000.0;
    struct Case {
        const char *name;
        std::string payload;
        PlantArrival arrival;
        bool eepromAllowed;
        const char *reason;   // nullptr: may go on to the sensor
    } cases[] = {
        {"teach", "{}", {false, 0.1, -1, now, 1e9}, false, nullptr},
        {"teach", "{}", {true, 0.1, -1, now, 1e9}, false, "retained"},
        {"reset", "{}", {false, 0.1, -1, now, 1e9}, false, "not allowed here"},
        {"teach", R"({"time":"2026-12-17T09:59:40.000+01:00"})", {false, 0, -1, now, 1e9}, false, "stale: sent 20.0 s ago"},
        {"teach", R"({"time":"2026-12-17T10:00:30.000+01:00"})", {false, 0, -1, now, 1e9}, false, "in the future"},
        {"teach", R"({"time":"2026-12-17T09:59:55.000+01:00"})", {false, 0, -1, now, 1e9}, false, nullptr},
        {"teach", "{}", {false, 3, 2, now, 1e9}, false, "message expiry"},
        {"teach", "{}", {false, 35, -1, now, 1e9}, false, "waited 35.0 s in the publisher"},
        {"params", R"({"fields":{"Power":100}})", {false, 0, -1, now, 1e9}, false, "Power may not be changed"},
        {"params", R"({"fields":{"Upper-Tolerance":100},"eeprom":true})", {false, 0, -1, now, 1e9}, false,
         "--allow-eeprom"},
        {"params", R"({"fields":{"Upper-Tolerance":100},"eeprom":true})", {false, 0, -1, now, 5}, true,
         "busy: the EEPROM was written 5.0 s ago"},
        {"params", R"({"fields":{"Upper-Tolerance":100},"eeprom":true})", {false, 0, -1, now, 61}, true, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.payload + " " + c.name);
        // policy is shared across rows, but eeprom is set anew for each row, so one row's setting
        // never leaks into the next.
        policy.eeprom = c.eepromAllowed;
        const PlantCommand cmd = ParsePlantCommand(c.name, c.payload.data(), c.payload.size());
        // An empty refusal means the command may go on to the sensor.
        const std::string why = PlantCommandRefusal(cmd, policy, c.arrival);
        if (c.reason)
            EXPECT_TRUE(Has(why, c.reason)) << why;
        else
            EXPECT_EQ(why, "");
    }
    // What a publisher may let the plant change: fields of the file, never the words the sensor keeps.
    std::vector<const PsetField *> fields;
    std::string error;
    // A name the sensor carries unchanged is refused with its own message, apart from an unknown
    // name.
    EXPECT_TRUE(ParseAllowedFields("Teach-Value,Eval-Mode", fields, error)) << error;
    EXPECT_EQ(fields.size(), 2u);
    EXPECT_FALSE(ParseAllowedFields("Para25", fields, error));
    EXPECT_TRUE(Has(error, "carried unchanged")) << error;
    EXPECT_FALSE(ParseAllowedFields("Bogus", fields, error));
    unsigned bits = 0;
    // Command names become bits in one mask, so "teach,reset" equals the OR of the two bits; one
    // unknown name fails the whole list.
    EXPECT_TRUE(ParseAllowedCommands("teach,reset", bits, error));
    EXPECT_EQ(bits, PlantCommandBit(PlantCommandKind::Teach) | PlantCommandBit(PlantCommandKind::Reset));
    EXPECT_FALSE(ParseAllowedCommands("teach,flash", bits, error));
}

class Plant : public ::testing::Test {
protected:
    // Every test starts with a simulator and a broker; several tests call sim.start again with
    // their own options.
    void SetUp() override
    {
        ASSERT_TRUE(sim.start({})) << sim.error();
        ASSERT_TRUE(broker.Start()) << broker.error();
    }
    SimProcess sim;
    Broker broker;
};

TEST_F(Plant, ConsumersSeeStatusInfoParamsHealthAndEveryReadingThenStoppedAndOffline)
{
    Subscriber sub("watcher");
    ASSERT_TRUE(sub.Connect(broker.port()));
    ASSERT_TRUE(sub.Subscribe("mx-zelph/#"));
    Publisher pub;
    ASSERT_TRUE(pub.Start(PublishArgs(sim, broker, {"--qos", "1"})));
    const std::string base = "mx-zelph/K-ORB-MX-50-4711/";
    // status online is awaited first with a long timeout; the other topics are then expected
    // within two seconds each.
    ASSERT_GE(sub.WaitFor(base + "status", "online", 10000), 0) << pub.Err();
    EXPECT_GE(sub.WaitFor(base + "info", "\"serial\":4711", 2000), 0);
    EXPECT_GE(sub.WaitFor(base + "info", "\"link\":\"tcp " + sim.tcpTarget() + "\"", 2000), 0);
    EXPECT_GE(sub.WaitFor(base + "params", "\"Eval-Mode\":{\"text\":", 2000), 0);
    EXPECT_GE(sub.WaitFor(base + "health", "\"link\":\"connected\"", 2000), 0);
    // Waiting for seq 200 leaves time for many batches. The batch with seq 1 is then looked up
    // among messages already received, with a zero timeout.
    ASSERT_GE(sub.WaitFor(base + "measurement", "\"seq\":200,", 10000), 0);
    const int batch = sub.WaitFor(base + "measurement", "\"seq\":1,", 0);
    ASSERT_GE(batch, 0);
    // One shape: the session, then the readings in the order taken, keys a script can name.
    const std::string payload = sub.Messages()[static_cast<std::size_t>(batch)].payload;
    // The regex pins the member order: session is 16 lowercase hex digits, then readings opens
    // with seq 1.
    EXPECT_TRUE(std::regex_search(payload, std::regex(R"(^\{"session":"[0-9a-f]{16}","readings":\[\{"seq":1,)")))
        << payload;
    for (const char *member : {"\"time\":\"", "\"value_um\":", "\"value_px\":", "\"edge_left\":",
                               "\"edge_right\":", "\"edges\":", "\"tolerance\":\""})
        EXPECT_TRUE(Has(payload, member)) << payload;
    ExpectInOrderWithoutGaps(Seqs(sub.Messages()));
    // Readings taken 2 ms apart by the simulator's fast answers share messages.
    std::size_t messages = 0;
    for (const Received &r : sub.Messages())
        messages += Has(r.topic, "/measurement");
    // Fewer measurement messages than sequence numbers proves that several readings shared a
    // message.
    EXPECT_LT(messages, Seqs(sub.Messages()).size());
    // The prefix {"session":" is 12 characters long, so the 16 hex digits of the session start at
    // offset 12.
    const std::string session = payload.substr(12, 16);
    EXPECT_GE(sub.WaitFor(base + "health", "\"session\":\"" + session + "\"", 2000), 0);
    EXPECT_TRUE(Has(pub.Err(), "broker connected (MQTT 5)")) << pub.Err();

    // before limits the waits to messages after the signal, so earlier health and status messages
    // cannot match.
    const std::size_t before = sub.Messages().size();
    pub.Signal(SIGTERM);
    EXPECT_EQ(pub.Wait(10000), 0) << pub.Err();
    const int stopped = sub.WaitFor(base + "health", "\"link\":\"stopped\"", 5000, before);
    const int offline = sub.WaitFor(base + "status", "offline", 5000, before);
    ASSERT_GE(stopped, 0);
    ASSERT_GE(offline, 0);
    // Arrival order: the stopped health message must come before the offline status.
    EXPECT_LT(stopped, offline);
    EXPECT_TRUE(Has(sub.Messages()[static_cast<std::size_t>(stopped)].payload, "\"readings_per_s\":0"));
}

// SIGTERM while the sensor's reply is awaited ends the wait at once: the
// publisher stops cleanly, and the given-up wait is no fault of the sensor.
TEST_F(Plant, ASignalWhileAReplyIsAwaitedStopsWithoutAFault)
{
    // The simulator stops answering order 8 from the fiftieth request on, so the publisher is left
    // waiting after seq 49.
    ASSERT_TRUE(sim.start({"--fault", "order 8 from 50 timeout"})) << sim.error();
    Subscriber sub("watcher");
    ASSERT_TRUE(sub.Connect(broker.port()));
    ASSERT_TRUE(sub.Subscribe("mx-zelph/#"));
    Publisher pub;
    ASSERT_TRUE(pub.Start(PublishArgs(sim, broker, {"--id", "waiting"})));
    ASSERT_GE(sub.WaitFor("mx-zelph/waiting/measurement", "\"seq\":49,", 10000), 0) << pub.Err();
    QThread::msleep(300);   // the fiftieth reply is awaited (its time-out is 2 s)
    const std::size_t before = sub.Messages().size();
    pub.Signal(SIGTERM);
    EXPECT_EQ(pub.Wait(10000), 0) << pub.Err();
    const int stopped = sub.WaitFor("mx-zelph/waiting/health", "\"link\":\"stopped\"", 5000, before);
    ASSERT_GE(stopped, 0);
    // faults 0 in the stopped health shows that the wait given up on was not counted against the
    // sensor.
    EXPECT_TRUE(Has(sub.Messages()[static_cast<std::size_t>(stopped)].payload, "\"faults\":0")) << pub.Err();
    EXPECT_FALSE(Has(pub.Err(), "cycle failed")) << pub.Err();
}

TEST_F(Plant, ABeamWithNothingInItIsPublishedAsNoValueNotAsZero)
{
    ASSERT_TRUE(sim.start({"--object", "none"})) << sim.error();
    Subscriber sub("historian");
    ASSERT_TRUE(sub.Connect(broker.port()));
    ASSERT_TRUE(sub.Subscribe("mx-zelph/empty/#"));
    Publisher readings;
    // -n limits the run, so this publisher ends on its own and Wait sees exit 0.
    ASSERT_TRUE(readings.Start(PublishArgs(sim, broker, {"--id", "empty", "-n", "30"})));
    EXPECT_EQ(readings.Wait(15000), 0) << readings.Err();
    const int batch = sub.WaitFor("empty/measurement", "\"seq\":1,", 5000);
    ASSERT_GE(batch, 0) << readings.Err();
    const std::string payload = sub.Messages()[static_cast<std::size_t>(batch)].payload;
    EXPECT_TRUE(Has(payload, "\"value_um\":null,\"value_px\":null,")) << payload;
    EXPECT_TRUE(Has(payload, "\"edges\":0,\"tolerance\":null}")) << payload;
    EXPECT_FALSE(Has(payload, "\"value_um\":0")) << payload;

    Publisher summaries;
    // A second publisher with a 0.2 s interval yields summaries. count must equal no_value and be
    // nonzero, and every statistic must be null or zero.
    ASSERT_TRUE(summaries.Start(PublishArgs(sim, broker, {"--id", "empty", "--interval", "0.2"})));
    const int summary = sub.WaitFor("empty/summary", "\"count\":", 10000);
    ASSERT_GE(summary, 0) << summaries.Err();
    const std::string figures = sub.Messages()[static_cast<std::size_t>(summary)].payload;
    std::smatch count, noValue;
    ASSERT_TRUE(std::regex_search(figures, count, std::regex(R"("count":([0-9]+))"))) << figures;
    ASSERT_TRUE(std::regex_search(figures, noValue, std::regex(R"("no_value":([0-9]+))"))) << figures;
    EXPECT_EQ(count[1].str(), noValue[1].str()) << figures;
    EXPECT_NE(count[1].str(), "0");
    for (const char *member : {"\"mean\":null", "\"min\":null", "\"std\":null", "\"ok\":0,", "\"above\":0,",
                               "\"below\":0,", "\"cp\":null", "\"cpk\":null"})
        EXPECT_TRUE(Has(figures, member)) << figures;
}

// cp and cpk of an interval: of M-VALUE against the set-point and its
// tolerances in pixels, whatever the calibration makes of the values in um (an
// offset of 500 um here); null where the tolerances are the housing's
// (Hardware-Mode 1: the panel knows no band).
TEST_F(Plant, TheSummaryCarriesCpAndCpkAgainstTheToleranceBand)
{
    Subscriber sub("quality");
    ASSERT_TRUE(sub.Connect(broker.port()));
    ASSERT_TRUE(sub.Subscribe("mx-zelph/+/summary"));
    for (const int mode : {0, 1}) {
        SCOPED_TRACE("Hardware-Mode " + std::to_string(mode));
        // A still object 300 pixels wide, with noise: widths of about 301 to 303 against 302 +6 -4.
        SimProcess width;
        ASSERT_TRUE(width.start({"--object", "1000:300", "--noise", "3", "--motion-period", "0", "--set", "Eval-Mode=2",
                                 "--set", "Hardware-Mode=" + std::to_string(mode), "--set", "Teach-Value=302", "--set",
                                 "Upper-Tolerance=6", "--set", "Lower-Tolerance=4"}))
            << width.error();
        // Slope 1 and offset 500 make each um value the pixel value plus 500; 302 px reads as 802
        // um.
        const CliResult cal =
            RunCli({"--tcp", width.tcpTarget(), "--yes", "calib", "write", "--slope", "1", "--offset", "500"});
        ASSERT_EQ(cal.exitCode, 0) << cal.err;
        const std::string id = "width-" + std::to_string(mode);
        Publisher pub;
        ASSERT_TRUE(pub.Start(PublishArgs(width, broker, {"--id", id, "--interval", "0.5"})));
        const int at = sub.WaitFor(id + "/summary", "\"count\":", 10000);
        ASSERT_GE(at, 0) << pub.Err();
        const std::string figures = sub.Messages()[static_cast<std::size_t>(at)].payload;
        std::smatch mean, cp, cpk;
        ASSERT_TRUE(std::regex_search(figures, mean, std::regex(R"("mean":([0-9.]+))"))) << figures;
        const double meanPx = std::stod(mean[1].str()) - 500;   // slope 1 um per pixel, offset 500 um
        // The mean must lie within 2 px of the teach value 302.
        ASSERT_NEAR(meanPx, 302, 2) << figures;
        EXPECT_TRUE(Has(figures, "\"no_value\":0,")) << figures;
        if (mode == 1) {
            EXPECT_TRUE(Has(figures, "\"cp\":null")) << figures;
            EXPECT_TRUE(Has(figures, "\"cpk\":null")) << figures;
            continue;
        }
        ASSERT_TRUE(std::regex_search(figures, cp, std::regex(R"("cp":([0-9.]+))"))) << figures;
        // cpk goes negative when the mean leaves the band, so its regex allows a minus sign; cp is
        // always taken as positive.
        ASSERT_TRUE(std::regex_search(figures, cpk, std::regex(R"("cpk":(-?[0-9.]+))"))) << figures;
        // Cp = (USL - LSL) / 6σ and Cpk = min(USL - mean, mean - LSL) / 3σ with one σ:
        // Cpk / Cp = min(308 - mean, mean - 298) / 5, the mean in pixels.
        const double c = std::stod(cp[1].str());
        EXPECT_GT(c, 0.5) << figures;
        // Band 298 to 308 comes from 302 -4 +6. A mean of 303 gives min(5,5)/5, so cpk equals cp;
        // a mean of 302 gives 4/5, so cpk is 0.8 cp. The slack is 0.3% of cp.
        EXPECT_NEAR(std::stod(cpk[1].str()), c * std::min(308 - meanPx, meanPx - 298) / 5, 0.003 * c) << figures;
    }
}

TEST_F(Plant, TheBrokerSaysOfflineForAPublisherThatWasKilled)
{
    Subscriber sub("watcher");
    ASSERT_TRUE(sub.Connect(broker.port()));
    ASSERT_TRUE(sub.Subscribe("mx-zelph/+/status"));
    Publisher pub;
    ASSERT_TRUE(pub.Start(PublishArgs(sim, broker, {"--id", "line-7"})));
    ASSERT_GE(sub.WaitFor("line-7/status", "online", 10000), 0) << pub.Err();
    // Named before the sensor answered: the start line names the link that is used.
    EXPECT_TRUE(Has(pub.Err(), "publishing tcp " + sim.tcpTarget() + " to ")) << pub.Err();
    const std::size_t before = sub.Messages().size();
    // SIGKILL lets the publisher send nothing more, so the offline status must come from the
    // broker.
    pub.Signal(SIGKILL);
    EXPECT_GE(sub.WaitFor("line-7/status", "offline", 5000, before), 0);
}

TEST_F(Plant, QueuedReadingsArriveInOrderAfterTheBrokerRestarts)
{
    ASSERT_TRUE(sim.start({"--reply-delay", "2"})) << sim.error();   // a reading every 2 ms, as a real sensor
    Subscriber sub("historian", false);   // a persistent session, as a plant's historian has
    ASSERT_TRUE(sub.Connect(broker.port()));
    ASSERT_TRUE(sub.Subscribe("mx-zelph/plant-1/measurement", 1));
    Subscriber states("states");
    ASSERT_TRUE(states.Connect(broker.port()));
    ASSERT_TRUE(states.Subscribe("mx-zelph/plant-1/status"));
    Publisher pub;
    // At a reading every 2 ms, the 2.5 s outage makes about 1250 readings, far below the queue of
    // 20000, so none should be dropped.
    ASSERT_TRUE(pub.Start(PublishArgs(sim, broker, {"--id", "plant-1", "--qos", "1", "--queue", "20000"})));
    ASSERT_GE(sub.WaitFor("measurement", "\"seq\":100,", 10000), 0) << pub.Err();

    broker.Stop();
    QThread::msleep(2500);   // the publisher keeps measuring meanwhile
    const std::size_t beforeRestart = states.Messages().size();
    ASSERT_TRUE(broker.Start()) << broker.error();
    EXPECT_GE(states.WaitFor("status", "online", 15000, beforeRestart), 0) << pub.Err();   // republished
    // Readings taken while it was away, and after, arrive; none is missing.
    const std::vector<long> upTo = Seqs(sub.Messages());
    // Waiting for 500 past the last seq seen ensures readings from after the restart arrived too;
    // with nothing seen yet, the target is 500.
    const long target = (upTo.empty() ? 0 : upTo.back()) + 500;
    ASSERT_GE(sub.WaitFor("measurement", "\"seq\":" + std::to_string(target) + ",", 20000), 0) << pub.Err();
    ExpectInOrderWithoutGaps(Seqs(sub.Messages()));
    EXPECT_TRUE(Has(pub.Err(), "connection lost")) << pub.Err();
}

TEST_F(Plant, BeyondTheQueueTheOldestReadingsGoAndAreCounted)
{
    ASSERT_TRUE(sim.start({"--reply-delay", "2"})) << sim.error();
    Subscriber sub("health");
    ASSERT_TRUE(sub.Connect(broker.port()));
    ASSERT_TRUE(sub.Subscribe("mx-zelph/small/#", 1));
    Publisher pub;
    // A queue of 20 at a reading every 2 ms fills within about 40 ms, so the 2 s outage drops
    // roughly 980 readings.
    ASSERT_TRUE(pub.Start(PublishArgs(sim, broker, {"--id", "small", "--qos", "1", "--queue", "20"})));
    ASSERT_GE(sub.WaitFor("measurement", "\"seq\":50,", 10000), 0) << pub.Err();
    broker.Stop();
    QThread::msleep(2000);
    ASSERT_TRUE(broker.Start()) << broker.error();
    // Health counts what went (it is published at most once a second).
    bool counted = false;
    // Polls every 100 ms for up to 15 s, scanning all messages for a health payload with a nonzero
    // dropped count.
    for (int waited = 0; waited < 15000 && !counted; waited += 100) {
        QThread::msleep(100);
        for (const Received &r : sub.Messages())
            counted = counted || (Has(r.topic, "/health") && std::regex_search(r.payload, std::regex("\"dropped\":[1-9]")));
    }
    EXPECT_TRUE(counted) << pub.Err();
    // The readings after the outage go on from where the queue kept them: a gap, then in order.
    const std::vector<long> seqs = Seqs(sub.Messages());
    ASSERT_FALSE(seqs.empty());
    // With gaps allowed, order must still rise; at least one jump of more than one must then exist
    // where readings were dropped.
    ExpectInOrderWithoutGaps(seqs, true);
    bool gap = false;
    for (std::size_t i = 1; i < seqs.size(); ++i)
        gap = gap || seqs[i] > seqs[i - 1] + 1;
    EXPECT_TRUE(gap);
}

TEST_F(Plant, ASensorThatGoesAwayIsReportedWithinASecondAndMeasuredAgainWhenBack)
{
    Subscriber sub("watcher");
    ASSERT_TRUE(sub.Connect(broker.port()));
    ASSERT_TRUE(sub.Subscribe("mx-zelph/s1/#"));
    Publisher pub;
    ASSERT_TRUE(pub.Start(PublishArgs(sim, broker, {"--id", "s1"})));
    ASSERT_GE(sub.WaitFor("measurement", "\"seq\":20,", 10000), 0) << pub.Err();
    const std::string target = sim.tcpTarget();
    const int port = sim.port();
    const std::size_t before = sub.Messages().size();
    // Stopping the simulator closes the link; disconnected health must arrive within one second,
    // among messages after before.
    sim.stop();
    EXPECT_GE(sub.WaitFor("health", "\"link\":\"disconnected\"", 1000, before), 0) << pub.Err();
    // A zero timeout finds the same message among those already received, so its cause can be
    // checked as non-empty.
    const int down = sub.WaitFor("health", "\"link\":\"disconnected\"", 0, before);
    ASSERT_GE(down, 0);
    EXPECT_FALSE(Has(sub.Messages()[static_cast<std::size_t>(down)].payload, "\"cause\":\"\""))
        << sub.Messages()[static_cast<std::size_t>(down)].payload;

    // Another sensor answers on the same link: named, and its identity published again.
    ASSERT_TRUE(sim.start({"--tcp", "127.0.0.1:" + std::to_string(port), "--serial-no", "4712"})) << sim.error();
    ASSERT_EQ(sim.tcpTarget(), target);
    const std::size_t back = sub.Messages().size();
    // The match runs into the next member, so it pins the cause's full text.
    EXPECT_GE(sub.WaitFor("health", "\"cause\":\"sensor replaced: serial 4711 -> 4712\",\"dropped\"", 10000, back), 0)
        << pub.Err();
    EXPECT_GE(sub.WaitFor("health", "\"link\":\"connected\"", 0, back), 0);
    EXPECT_GE(sub.WaitFor("info", "\"serial\":4712", 2000, back), 0);
    EXPECT_GE(sub.WaitFor("measurement", "\"seq\":", 5000, back), 0);
}

TEST_F(Plant, SingleBadFramesAreRiddenThroughWithKeepGoing)
{
    // Every thirtieth order 8 request gets 16 garbage bytes; with --keep-going 3 the link must
    // survive them.
    ASSERT_TRUE(sim.start({"--fault", "order 8 every 30 garbage 16"})) << sim.error();
    Subscriber sub("watcher");
    ASSERT_TRUE(sub.Connect(broker.port()));
    ASSERT_TRUE(sub.Subscribe("mx-zelph/kg/#"));
    Publisher pub;
    ASSERT_TRUE(pub.Start(PublishArgs(sim, broker, {"--id", "kg", "--keep-going", "3"})));
    ASSERT_GE(sub.WaitFor("measurement", "\"seq\":200,", 15000), 0) << pub.Err();
    bool counted = false;   // health shows the failed cycles (it may never catch the word between two readings)
    for (int waited = 0; waited < 5000 && !counted; waited += 100) {
        QThread::msleep(100);
        for (const Received &r : sub.Messages())
            counted = counted || (Has(r.topic, "/health") && std::regex_search(r.payload, std::regex("\"faults\":[1-9]")));
    }
    EXPECT_TRUE(counted);
    const std::string err = pub.Err();
    std::size_t connects = 0;
    // Counts each "sensor connected" in standard error by searching again from one past every hit.
    for (std::size_t at = err.find("sensor connected"); at != std::string::npos; at = err.find("sensor connected", at + 1))
        ++connects;
    EXPECT_EQ(connects, 1u) << err;   // the link was never given up
}

// The requests that change the sensor in the simulator's log: parameter writes
// to RAM and EEPROM, teach and reset.
int SensorWrites(const std::string &log)
{
    // Each line is counted once per matching order; comparing counts before and after refused
    // commands shows whether any reached the sensor.
    std::ifstream in(log);
    int writes = 0;
    for (std::string line; std::getline(in, line);) {
        for (const char *order : {" order=1 ", " order=3 ", " order=6 ", " order=11 "})
            writes += Has(line, order);
    }
    return writes;
}

std::string ResultOf(const Subscriber &sub, const std::string &id, int ms)
{
    // Returns the first result with this id; "(no result)" keeps a failed expectation readable.
    const int at = sub.WaitFor("cmd/result", "\"id\":\"" + id + "\"", ms);
    return at < 0 ? std::string("(no result)") : sub.Messages()[static_cast<std::size_t>(at)].payload;
}

TEST_F(Plant, CommandsThatMayNotRunReachNothingAndEachGetsItsReason)
{
    QTemporaryDir dir;
    const std::string log = dir.filePath("requests.log").toStdString();
    ASSERT_TRUE(sim.start({"--log", log})) << sim.error();
    Subscriber sub("operator");
    ASSERT_TRUE(sub.Connect(broker.port()));
    ASSERT_TRUE(sub.Subscribe("mx-zelph/c1/#"));
    {
        Publisher closed;
        ASSERT_TRUE(closed.Start(PublishArgs(sim, broker, {"--id", "c1"})));
        ASSERT_GE(sub.WaitFor("measurement", "\"seq\":5,", 10000), 0) << closed.Err();
        ASSERT_TRUE(sub.Publish("mx-zelph/c1/cmd/teach", "{\"id\":\"t0\"}"));
        // Without --allow-commands the publisher must not answer at all, so having no result
        // within 1.5 s is the pass.
        EXPECT_LT(sub.WaitFor("cmd/result", "t0", 1500), 0) << "a command was served without --allow-commands";
        closed.Signal(SIGTERM);
        // The block ends here and destroys this publisher before the next one starts with the same
        // id.
        EXPECT_EQ(closed.Wait(10000), 0);
    }
    // A retained teach left on the broker: never run, at this start or any other.
    ASSERT_TRUE(sub.Publish("mx-zelph/c1/cmd/teach", R"({"id":"kept"})", 1, true));
    Publisher pub;
    ASSERT_TRUE(pub.Start(PublishArgs(sim, broker,
                                      {"--id", "c1", "--allow-commands=teach,params", "--allow-fields",
                                       "Teach-Value,Upper-Tolerance,Eval-Mode,Eval-Begin,Eval-End,CCD-Operation-Mode",
                                       "--command-max-age", "5"})));
    ASSERT_GE(sub.WaitFor("params", "\"Upper-Tolerance\":{\"value\":", 10000), 0) << pub.Err();
    // This count includes whatever the publisher wrote at start; the refused commands below must
    // add nothing to it.
    const int writesAtStart = SensorWrites(log);
    EXPECT_TRUE(Has(ResultOf(sub, "kept", 5000), "retained")) << pub.Err();
    ASSERT_TRUE(sub.Publish("mx-zelph/c1/cmd/teach", "", 1, true));   // deleted the MQTT way: ignored, not run

    struct Row {
        const char *command;
        std::string payload;   // the id is the row's number
        const char *reason;
    } rows[] = {
        {"params", R"("fields":{"CCD-Operation-Mode":65535})", "CCD-Operation-Mode: 65535 is not one of"},
        {"params", R"("fields":{"Eval-Mode":99})", "Eval-Mode: 99 is not one of 0..4"},
        {"params", R"("fields":{"Eval-Begin":5000,"Eval-End":100})", "Eval-Begin: 5000 is not within"},
        {"params", R"("fields":{"Eval-Begin":600,"Eval-End":100})", "may not begin after its end"},
        {"params", R"("fields":{"Upper-Tolerance":-5})", "Upper-Tolerance: -5 is not within"},
        {"params", R"("fields":{"Teach-Value":70000})", "Teach-Value: 70000 is not within"},
        {"params", R"("fields":{"Power":321})", "Power may not be changed here"},
        {"params", R"("fields":{"Upper-Tolerance":120},"eeprom":true)", "--allow-eeprom"},
        {"params", R"("fields":{"Bogus":1})", "unknown field"},
        {"reset", "", "not allowed here"},
        {"teach", R"("time":"2020-01-01T00:00:00.000+00:00")", "stale"},
        {"teach", R"("go":1)", "unknown member"},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        // The id is r plus the row index. When the payload is empty the comma is left out, so the
        // reset row sends {"id":"r9"}.
        const std::string id = "r" + std::to_string(i);
        const std::string body = std::string("{\"id\":\"") + id + "\"" + (rows[i].payload.empty() ? "" : ",") +
                                 rows[i].payload + "}";
        ASSERT_TRUE(sub.Publish(std::string("mx-zelph/c1/cmd/") + rows[i].command, body));
        const std::string result = ResultOf(sub, id, 5000);
        EXPECT_TRUE(Has(result, "\"ok\":false")) << body << " -> " << result;
        EXPECT_TRUE(Has(result, rows[i].reason)) << body << " -> " << result;
    }
    ASSERT_TRUE(sub.Publish("mx-zelph/c1/cmd/teach", "not json"));
    EXPECT_GE(sub.WaitFor("cmd/result", "not JSON", 5000), 0);
    // An unchanged count shows that no refused command reached the sensor.
    EXPECT_EQ(SensorWrites(log), writesAtStart) << "a refused command reached the sensor";

    // A params command changes the fields it names in the record the sensor
    // holds now, not in one the publisher read at its start.
    const std::string file = dir.filePath("p.ini").toStdString();
    // Power is changed behind the publisher's back: get the file, rewrite Power to 321, send it.
    // The params command must keep 321, showing it edits the sensor's current record.
    ASSERT_EQ(RunCli({"--tcp", sim.tcpTarget(), "params", "get", "-o", file}).exitCode, 0);
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    text = std::regex_replace(text, std::regex("Power = [0-9]+"), "Power = 321");
    std::ofstream(file) << text;
    const CliResult sent = RunCli({"--tcp", sim.tcpTarget(), "params", "send", file});
    ASSERT_EQ(sent.exitCode, 0) << sent.err;
    ASSERT_TRUE(sub.Publish("mx-zelph/c1/cmd/params", R"({"id":"g1","fields":{"Upper-Tolerance":120}})"));
    EXPECT_TRUE(Has(ResultOf(sub, "g1", 5000), "\"ok\":true")) << pub.Err();
    EXPECT_GE(sub.WaitFor("params", "\"Upper-Tolerance\":{\"value\":120}", 5000), 0);
    const int params = sub.WaitFor("params", "\"Upper-Tolerance\":{\"value\":120}", 0);
    ASSERT_GE(params, 0);
    EXPECT_TRUE(Has(sub.Messages()[static_cast<std::size_t>(params)].payload, "\"Power\":{\"value\":321}"))
        << sub.Messages()[static_cast<std::size_t>(params)].payload;
    ASSERT_TRUE(sub.Publish("mx-zelph/c1/cmd/teach", R"({"id":"t1"})"));
    EXPECT_TRUE(Has(ResultOf(sub, "t1", 5000), "\"ok\":true"));
    // The empty retained message got no result and ran nothing: one result per command sent.
    int results = 0;
    for (const Received &r : sub.Messages())
        results += Has(r.topic, "cmd/result");
    // One result per row, plus four more: kept, the non-JSON teach, g1 and t1. The empty retained
    // message adds none.
    EXPECT_EQ(results, static_cast<int>(std::size(rows)) + 4);
}

TEST_F(Plant, EveryCommandGetsAResultAFloodIsAnsweredBusyAndIdsCannotForgeLogLines)
{
    ASSERT_TRUE(sim.start({"--reply-delay", "20"})) << sim.error();   // a teach takes a while
    Subscriber sub("flooder");
    ASSERT_TRUE(sub.Connect(broker.port()));
    ASSERT_TRUE(sub.Subscribe("mx-zelph/f1/cmd/result"));
    Subscriber ready("ready");
    ASSERT_TRUE(ready.Connect(broker.port()));
    ASSERT_TRUE(ready.Subscribe("mx-zelph/f1/params"));
    Publisher pub;
    // A max age of 60 s keeps queued flood commands from turning stale while the slow teaches run.
    ASSERT_TRUE(pub.Start(PublishArgs(sim, broker, {"--id", "f1", "--allow-commands", "--command-max-age", "60"})));
    ASSERT_GE(ready.WaitFor("params", "Teach-Value", 10000), 0) << pub.Err();
    // The id holds a JSON-escaped escape byte and newline; raw, they would clear a screen and
    // start a line that looks like the program's own.
    ASSERT_TRUE(sub.Publish("mx-zelph/f1/cmd/reset", "{\"id\":\"evil\\u001b[2J\\nmx-zelph-cli: forged\"}"));
    constexpr int flood = 150;
    for (int i = 0; i < flood; ++i)
        ASSERT_TRUE(sub.Publish("mx-zelph/f1/cmd/teach", "{\"id\":\"f" + std::to_string(i) + "\"}"));
    // Waits up to 30 s for a result for every teach, counting payloads that name the teach
    // command.
    for (int waited = 0; waited < 30000; waited += 100) {
        int results = 0;
        for (const Received &r : sub.Messages())
            results += Has(r.payload, "\"command\":\"teach\"");
        if (results >= flood)
            break;
        QThread::msleep(100);
    }
    int done = 0, busy = 0;
    for (int i = 0; i < flood; ++i) {
        const std::string result = ResultOf(sub, "f" + std::to_string(i), 0);
        done += Has(result, "\"ok\":true");
        busy += Has(result, "busy");
    }
    // Every teach is either done or refused as busy, so none is lost.
    EXPECT_EQ(done + busy, flood) << pub.Err();
    EXPECT_GT(busy, 0);
    EXPECT_GE(done, 63);   // 64 may wait: the reset sent first takes one place
    const std::string err = pub.Err();
    EXPECT_TRUE(Has(err, "evil\\x1B[2J\\x0Amx-zelph-cli: forged")) << err;
    // No raw newline followed by the forged prefix may appear anywhere.
    EXPECT_FALSE(Has(err, "\nmx-zelph-cli: forged"));
}

TEST_F(Plant, ACommandThatWaitedThroughAStoppedPublisherIsRefusedAsStale)
{
    Subscriber sub("late");
    ASSERT_TRUE(sub.Connect(broker.port()));
    ASSERT_TRUE(sub.Subscribe("mx-zelph/h1/#"));
    Publisher pub;
    ASSERT_TRUE(pub.Start(PublishArgs(sim, broker, {"--id", "h1", "--allow-commands", "--command-max-age", "1"})));
    ASSERT_GE(sub.WaitFor("params", "Teach-Value", 10000), 0) << pub.Err();
    // SIGSTOP freezes the publisher; the teach sent meanwhile waits 3 s, well past the 1 s maximum
    // age, before SIGCONT lets it be handled.
    pub.Signal(SIGSTOP);
    ASSERT_TRUE(sub.Publish("mx-zelph/h1/cmd/teach", R"({"id":"while-hung"})"));
    QThread::msleep(3000);
    pub.Signal(SIGCONT);
    const std::string result = ResultOf(sub, "while-hung", 5000);
    EXPECT_TRUE(Has(result, "\"ok\":false")) << result;
    EXPECT_TRUE(Has(result, "stale")) << result;
}

// A broker that demands a password and grants rights by an access list.
class SecuredPlant : public Plant {
protected:
    // Replaces Plant's set-up: the broker starts with a password file and an access list instead
    // of open access.
    void SetUp() override
    {
        ASSERT_TRUE(sim.start({})) << sim.error();
        const std::string dir = secure.path().toStdString();
        passwords = dir + "/passwords";
        std::ofstream(passwords).flush();   // mosquitto_passwd -b adds to a file that exists
        for (const auto &[user, password] : {std::pair<const char *, const char *>{"sensor7", "s3cret-pw"},
                                             {"viewer", "look-only"}, {"operator", "op-pw"}}) {
            QProcess p;
            // -b takes the password as an argument; each user is added to the same file in turn.
            p.start("mosquitto_passwd", {"-b", QString::fromStdString(passwords), user, password});
            ASSERT_TRUE(p.waitForFinished(10000));
            ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        }
        acl = dir + "/acl";
        // The publishing user may write only under its own root and read only its command topics;
        // viewer may only read; operator may read and write everything.
        std::ofstream(acl) << "user sensor7\ntopic write mx-zelph/s7/#\ntopic read mx-zelph/s7/cmd/#\n\n"
                           << "user viewer\ntopic read mx-zelph/#\n\n"
                           << "user operator\ntopic readwrite mx-zelph/#\n";
        ASSERT_TRUE(broker.Start("allow_anonymous false\npassword_file " + passwords + "\nacl_file " + acl + "\n"))
            << broker.error();
        credentials = dir + "/sensor7.cred";
        // The file holds user then password on two lines. Mode 0600 lets only the owner read it,
        // as the publisher demands.
        std::ofstream(credentials) << "sensor7\ns3cret-pw\n";
        ::chmod(credentials.c_str(), 0600);
    }
    QTemporaryDir secure;
    std::string passwords, acl, credentials;
};

TEST_F(SecuredPlant, CredentialsAreDemandedKeptSecretAndRightsAreChecked)
{
    // No credentials: refused, one line, exit 1.
    Publisher anonymous;
    ASSERT_TRUE(anonymous.Start(PublishArgs(sim, broker, {"--id", "s7"})));
    // Exit 1 marks a failed run, apart from exit 2 for wrong usage.
    EXPECT_EQ(anonymous.Wait(15000), 1);
    EXPECT_TRUE(Has(anonymous.Err(), "refused")) << anonymous.Err();

    // A credentials file others may read: wrong usage, exit 2, before anything connects.
    const std::string open = secure.path().toStdString() + "/open.cred";
    std::ofstream(open) << "sensor7\ns3cret-pw\n";
    ::chmod(open.c_str(), 0644);
    Publisher careless;
    ASSERT_TRUE(careless.Start(PublishArgs(sim, broker, {"--id", "s7", "--credentials", open})));
    EXPECT_EQ(careless.Wait(10000), 2);
    EXPECT_TRUE(Has(careless.Err(), "chmod 600")) << careless.Err();

    Subscriber viewer("viewer-1");
    ASSERT_TRUE(viewer.Connect(broker.port(), "viewer", "look-only"));
    ASSERT_TRUE(viewer.Subscribe("mx-zelph/#"));
    Publisher pub;
    ASSERT_TRUE(pub.Start(PublishArgs(sim, broker, {"--id", "s7", "--credentials", credentials, "--allow-commands"})));
    ASSERT_GE(viewer.WaitFor("s7/measurement", "\"seq\":10,", 10000), 0) << pub.Err();
    // The password is nowhere a process list, a log line or a topic shows.
    std::ifstream cmdline("/proc/" + std::to_string(pub.Pid()) + "/cmdline");
    const std::string args((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(Has(args, "s3cret-pw"));
    for (const Received &r : viewer.Messages())
        EXPECT_FALSE(Has(r.payload, "s3cret-pw")) << r.topic;

    // The viewer may not write to the command topics: the broker drops it, nothing reaches the sensor.
    const std::size_t before = viewer.Messages().size();
    // The broker drops a publish the access list forbids, yet Publish still succeeds; the absence
    // of a result is the check.
    ASSERT_TRUE(viewer.Publish("mx-zelph/s7/cmd/teach", R"({"id":"v1"})"));
    EXPECT_LT(viewer.WaitFor("cmd/result", "v1", 1500, before), 0);
    // The operator may.
    Subscriber op("operator-1");
    ASSERT_TRUE(op.Connect(broker.port(), "operator", "op-pw"));
    ASSERT_TRUE(op.Publish("mx-zelph/s7/cmd/reset", R"({"id":"o1"})"));
    EXPECT_GE(viewer.WaitFor("cmd/result", "\"id\":\"o1\"", 5000, before), 0) << pub.Err();

    pub.Signal(SIGTERM);
    EXPECT_EQ(pub.Wait(10000), 0);
    EXPECT_FALSE(Has(pub.Err(), "s3cret-pw"));

    // The same credentials from the environment.
    const std::size_t beforeEnv = viewer.Messages().size();
    Publisher fromEnv;
    ASSERT_TRUE(fromEnv.Start(PublishArgs(sim, broker, {"--id", "s7"}),
                              {"MXZ_MQTT_USER=sensor7", "MXZ_MQTT_PASSWORD=s3cret-pw"}));
    EXPECT_GE(viewer.WaitFor("s7/status", "online", 10000, beforeEnv), 0) << fromEnv.Err();
    // The environment no longer shows it, and a process that holds it leaves no core dump.
    std::ifstream environ("/proc/" + std::to_string(fromEnv.Pid()) + "/environ");
    const std::string env((std::istreambuf_iterator<char>(environ)), std::istreambuf_iterator<char>());
    // Read back after start, the environment must no longer show the password.
    EXPECT_FALSE(Has(env, "s3cret-pw"));
    std::ifstream limits("/proc/" + std::to_string(fromEnv.Pid()) + "/limits");
    const std::string limitText((std::istreambuf_iterator<char>(limits)), std::istreambuf_iterator<char>());
    // A soft and hard core size limit of 0 means no core dump can be written.
    EXPECT_TRUE(std::regex_search(limitText, std::regex("Max core file size +0 +0 "))) << limitText;

    // A credentials path that is a folder is named as such.
    const CliResult folder =
        RunCli({"--tcp", sim.tcpTarget(), "publish", "--broker", broker.url(), "--credentials", secure.path().toStdString()});
    EXPECT_EQ(folder.exitCode, 2);
    EXPECT_TRUE(Has(folder.err, "is not a regular file")) << folder.err;
}

TEST_F(Plant, ReadingsTravelOverTls)
{
    QTemporaryDir tls;
    const std::string d = tls.path().toStdString();
    // Unlike OpenSsl in certs.cpp, this helper keeps no output and makes RSA keys inline.
    const auto openssl = [](const QStringList &args) {
        QProcess p;
        p.start("openssl", args);
        return p.waitForFinished(30000) && p.exitCode() == 0;
    };
    ASSERT_TRUE(openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=test-ca",
                         "-keyout", QString::fromStdString(d + "/ca.key"), "-out",
                         QString::fromStdString(d + "/ca.pem")}));
    std::ofstream(d + "/ext.cnf") << "subjectAltName=IP:127.0.0.1\n";
    ASSERT_TRUE(openssl({"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout",
                         QString::fromStdString(d + "/server.key"), "-out", QString::fromStdString(d + "/server.csr")}));
    ASSERT_TRUE(openssl({"x509", "-req", "-in", QString::fromStdString(d + "/server.csr"), "-CA",
                         QString::fromStdString(d + "/ca.pem"), "-CAkey", QString::fromStdString(d + "/ca.key"),
                         "-CAcreateserial", "-days", "2", "-extfile", QString::fromStdString(d + "/ext.cnf"), "-out",
                         QString::fromStdString(d + "/server.pem")}));
    Broker secure;
    // The same three lines that TlsBrokerConfig would write, spelt out here.
    ASSERT_TRUE(secure.Start("cafile " + d + "/ca.pem\ncertfile " + d + "/server.pem\nkeyfile " + d +
                             "/server.key\n"))
        << secure.error();
    Subscriber sub("tls-watcher");
    // Empty user and password; ca.pem is the CA the subscriber trusts for the TLS connection.
    ASSERT_TRUE(sub.Connect(secure.port(), "", "", d + "/ca.pem"));
    ASSERT_TRUE(sub.Subscribe("mx-zelph/#"));
    Publisher pub;
    ASSERT_TRUE(pub.Start({"--tcp", sim.tcpTarget(), "publish", "--broker",
                           "mqtts://127.0.0.1:" + std::to_string(secure.port()), "--cafile", d + "/ca.pem", "--id",
                           "tls1"}));
    // QoS 0 (the default): readings taken before the broker's connection is up are not kept,
    // so the first that arrives may have any number.
    EXPECT_GE(sub.WaitFor("tls1/measurement", "\"seq\":", 15000), 0)
        << pub.Err() << sub.Messages().size() << " messages arrived";
}

// mosquitto_pub or mosquitto_sub with MQTT 5 against the broker; standard output.
std::string MosquittoTool(const char *tool, const Broker &broker, const QStringList &args, int ms = 10000)
{
    QProcess p;
    // The fixed options choose protocol version 5 and the test broker on loopback. ms bounds the
    // wait, and whatever was printed by then is returned, even on timeout.
    p.start(tool, QStringList {"-V", "5", "-h", "127.0.0.1", "-p", QString::number(broker.port())} + args);
    p.waitForFinished(ms);
    return p.readAllStandardOutput().toStdString();
}

TEST_F(Plant, UnderMqtt5AResultAlsoGoesToTheResponseTopicWithItsCorrelationData)
{
    Subscriber ready("ready");
    ASSERT_TRUE(ready.Connect(broker.port()));
    ASSERT_TRUE(ready.Subscribe("mx-zelph/v5/#"));
    Publisher pub;
    ASSERT_TRUE(pub.Start(PublishArgs(sim, broker, {"--id", "v5", "--allow-commands=teach"})));
    ASSERT_GE(ready.WaitFor("v5/params", "Teach-Value", 10000), 0) << pub.Err();
    // Readings are JSON by their content type.
    EXPECT_EQ(MosquittoTool("mosquitto_sub", broker, {"-t", "mx-zelph/v5/measurement", "-C", "1", "-W", "10", "-F",
                                                      "%C"}),
              "application/json\n");
    QProcess replies;
    replies.start("mosquitto_sub", {"-V", "5", "-h", "127.0.0.1", "-p", QString::number(broker.port()), "-t",
                                    "plant/replies/#", "-C", "1", "-W", "10", "-F", "%t %D %p"});
    ASSERT_TRUE(replies.waitForStarted(5000));
    QThread::msleep(500);   // subscribed
    // The teach carries response-topic and correlation-data properties, which the result must echo
    // on that topic.
    MosquittoTool("mosquitto_pub", broker, {"-t", "mx-zelph/v5/cmd/teach", "-m", R"({"id":"r5"})", "-D", "publish",
                                            "response-topic", "plant/replies/v5", "-D", "publish", "correlation-data",
                                            "ticket-42"});
    ASSERT_TRUE(replies.waitForFinished(15000));
    const std::string reply = replies.readAllStandardOutput().toStdString();
    EXPECT_TRUE(Has(reply, "plant/replies/v5 ticket-42 {")) << reply << pub.Err();
    EXPECT_TRUE(Has(reply, "\"id\":\"r5\"") && Has(reply, "\"ok\":true")) << reply;
    // A response topic that names a command topic is not used: a result never becomes a command.
    MosquittoTool("mosquitto_pub", broker, {"-t", "mx-zelph/v5/cmd/teach", "-m", R"({"id":"r6"})", "-D", "publish",
                                            "response-topic", "mx-zelph/other/cmd/teach"});
    // The result still goes to the usual result topic.
    EXPECT_GE(ready.WaitFor("v5/cmd/result", "\"id\":\"r6\"", 5000), 0);
    for (int waited = 0; waited < 2000 && !Has(pub.Err(), "was not used"); waited += 100)
        QThread::msleep(100);
    EXPECT_TRUE(Has(pub.Err(), "response topic 'mx-zelph/other/cmd/teach' of a command was not used")) << pub.Err();
}

TEST_F(Plant, QueuedReadingsSurviveAKilledPublisherInItsSpool)
{
    QTemporaryDir dir;
    const std::string log = dir.filePath("requests.log").toStdString();
    const std::string spool = dir.filePath("spool").toStdString();
    ASSERT_TRUE(sim.start({"--reply-delay", "2", "--log", log})) << sim.error();
    Subscriber historian("historian", false);
    ASSERT_TRUE(historian.Connect(broker.port()));
    ASSERT_TRUE(historian.Subscribe("mx-zelph/sp/measurement", 1));
    // --spool keeps queued readings in a file, so a second publisher with the same args can send
    // them.
    const std::vector<std::string> args = PublishArgs(sim, broker, {"--id", "sp", "--qos", "1", "--spool", spool});
    Publisher first;
    ASSERT_TRUE(first.Start(args));
    ASSERT_GE(historian.WaitFor("measurement", "\"seq\":50,", 10000), 0) << first.Err();
    broker.Stop();
    QThread::msleep(1500);   // readings go to the spool meanwhile
    first.Signal(SIGKILL);
    // SIGKILL allows no orderly flush, and Wait reports -1 for the killed process.
    ASSERT_EQ(first.Wait(5000), -1);
    // Every measurement request the first publisher's link (tcp1) got an answer to is a reading it took.
    std::ifstream in(log);
    long taken = 0;
    for (std::string line; std::getline(in, line);)
        taken += Has(line, " tcp1 order=8 ");
    // 1.5 s of outage at 2 ms per reading alone gives about 750, so more than 300 is a safe floor.
    ASSERT_GT(taken, 300);

    ASSERT_TRUE(broker.Start()) << broker.error();
    Publisher second;
    ASSERT_TRUE(second.Start(args));
    // The first session's readings arrive, in order and complete, from 1 to at
    // least the last one answered before the kill (the one in flight may be missing).
    std::string firstSession;
    for (const Received &r : historian.Messages())
        if (firstSession.empty() && Has(r.payload, "\"seq\":1,"))
            firstSession = r.payload.substr(12, 16);
    ASSERT_EQ(firstSession.size(), 16u);
    std::vector<long> seqs;
    for (int waited = 0; waited < 20000; waited += 200) {
        seqs.clear();
        for (const Received &r : historian.Messages()) {
            if (!Has(r.payload, "\"session\":\"" + firstSession + "\""))
                continue;
            // Collects every seq in each message of that session; stol reads the digits after the
            // member name and stops at the comma.
            for (std::size_t at = r.payload.find("\"seq\":"); at != std::string::npos; at = r.payload.find("\"seq\":", at + 6))
                seqs.push_back(std::stol(r.payload.substr(at + 6)));
        }
        // taken - 1 lets the last request, which may have been in flight at the kill, be missing.
        if (!seqs.empty() && *std::max_element(seqs.begin(), seqs.end()) >= taken - 1)
            break;
        QThread::msleep(200);
    }
    ASSERT_FALSE(seqs.empty());
    EXPECT_GE(*std::max_element(seqs.begin(), seqs.end()), taken - 1) << second.Err();
    ExpectInOrderWithoutGaps(seqs);
    EXPECT_TRUE(Has(second.Err(), "wait to be sent")) << second.Err();
}

TEST_F(Plant, TwoPublishersWithOneClientIdAreToldSo)
{
    SimProcess twin;   // a second sensor with the same default serial number
    ASSERT_TRUE(twin.start({})) << twin.error();
    Publisher a;
    Publisher b;
    ASSERT_TRUE(a.Start({"--tcp", sim.tcpTarget(), "publish", "--broker", broker.url()}));
    ASSERT_TRUE(b.Start({"--tcp", twin.tcpTarget(), "publish", "--broker", broker.url()}));
    // Both publishers get the same client id, so the broker drops one when the other connects;
    // either one may be the one to say so.
    const std::string words = "another client probably uses the client id mx-zelph-K-ORB-MX-50-4711";
    bool told = false;
    for (int waited = 0; waited < 15000 && !told; waited += 200) {
        told = Has(a.Err(), words) || Has(b.Err(), words);
        QThread::msleep(200);
    }
    EXPECT_TRUE(told) << a.Err() << "\n---\n" << b.Err();
}

TEST_F(Plant, ReadingsThatNeverReachedTheBrokerFailTheRun)
{
    // The URL is built before the broker stops, so it names the port just freed, where nothing
    // listens now.
    const std::string nowhere = "mqtt://127.0.0.1:" + std::to_string(broker.port());
    broker.Stop();
    Publisher pub;
    ASSERT_TRUE(pub.Start({"--tcp", sim.tcpTarget(), "publish", "--broker", nowhere, "--id", "n1", "--qos", "1",
                           "-n", "20"}));
    // With -n 20 and QoS 1 the run ends by itself, and readings never sent make the exit status 1.
    EXPECT_EQ(pub.Wait(20000), 1) << pub.Err();
    const std::string err = pub.Err();
    EXPECT_TRUE(Has(err, "broker not reachable: Connection refused")) << err;
    EXPECT_TRUE(Has(err, "not every reading reached the broker")) << err;
}

TEST_F(Plant, EveryFailedAttemptToReachTheBrokerIsOneLineThatNamesItsCause)
{
    QTemporaryDir dir;
    TestCerts c;
    ASSERT_TRUE(c.Make(dir.path().toStdString())) << c.error;
    Broker tls, expired, wrongHost;
    ASSERT_TRUE(tls.Start(TlsBrokerConfig(c.ca, c.server, c.serverKey))) << tls.error();
    ASSERT_TRUE(expired.Start(TlsBrokerConfig(c.ca, c.expired, c.expiredKey))) << expired.error();
    ASSERT_TRUE(wrongHost.Start(TlsBrokerConfig(c.ca, c.wrongHost, c.wrongHostKey))) << wrongHost.error();
    // Any first bytes get an HTTP error back, so the publisher's connect is answered with
    // something that is not MQTT.
    GarbageServer http("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
    ASSERT_TRUE(http.Start());
    const auto at = [](int port) { return "127.0.0.1:" + std::to_string(port); };
    // Each failure that retrying cannot mend must say so in these words, as well as naming its
    // cause.
    const std::string permanent = "this will not pass by itself";
    struct Row {
        const char *setUp;
        std::vector<std::string> broker;   // --broker URL and TLS options
        std::vector<std::string> words;    // in the publisher's standard error
    } rows[] = {
        {"plain broker", {"mqtt://" + at(broker.port())}, {"broker connected (MQTT 5) at " + at(broker.port())}},
        {"TLS broker", {"mqtts://" + at(tls.port()), "--cafile", c.ca}, {"broker connected (MQTT 5)"}},
        {"a CA the publisher does not trust", {"mqtts://" + at(tls.port()), "--cafile", c.otherCa},
         {"TLS: the broker's certificate is not trusted (unknown CA", permanent}},
        {"an expired certificate", {"mqtts://" + at(expired.port()), "--cafile", c.ca},
         {"TLS: the broker's certificate has expired", permanent}},
        {"a certificate for another host", {"mqtts://" + at(wrongHost.port()), "--cafile", c.ca},
         {"TLS: the certificate names another host", permanent}},
        {"mqtt:// to the TLS port", {"mqtt://" + at(tls.port())},
         {"the broker at " + at(tls.port()) + " speaks TLS: use mqtts://", permanent}},
        {"mqtts:// to the plain port", {"mqtts://" + at(broker.port()), "--cafile", c.ca},
         {"the broker at " + at(broker.port()) + " speaks plain MQTT, not TLS: use mqtt://", permanent}},
        {"a port that does not speak MQTT", {"mqtt://" + at(http.port())},
         {"the broker at " + at(http.port()) + " does not speak MQTT", permanent}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.setUp);
        std::vector<std::string> args{"--tcp", sim.tcpTarget(), "publish", "--id", "b1", "--broker"};
        args.insert(args.end(), row.broker.begin(), row.broker.end());
        Publisher pub;
        ASSERT_TRUE(pub.Start(args));
        bool seen = false;
        // Polls for up to 15 s until every word of the row appears in standard error.
        for (int waited = 0; waited < 15000 && !seen; waited += 100) {
            seen = true;
            for (const std::string &w : row.words)
                seen = seen && Has(pub.Err(), w);
            if (!seen)
                QThread::msleep(100);
        }
        EXPECT_TRUE(seen) << pub.Err();
        pub.Signal(SIGTERM);
        // Even after a failure that will not pass, SIGTERM ends the publisher with exit 0.
        EXPECT_EQ(pub.Wait(10000), 0) << pub.Err();
    }
    // Nobody listening: said, and tried again later.
    const std::string nowhere = at(broker.port());
    broker.Stop();
    Publisher away;
    ASSERT_TRUE(away.Start({"--tcp", sim.tcpTarget(), "publish", "--id", "b1", "--broker", "mqtt://" + nowhere}));
    // Waits up to 5 s for the retry notice before checking the full line.
    for (int waited = 0; waited < 5000 && !Has(away.Err(), "trying again"); waited += 100)
        QThread::msleep(100);
    EXPECT_TRUE(Has(away.Err(), "broker not reachable: Connection refused (" + nowhere + "); trying again in"))
        << away.Err();
    // A CA file that cannot be read: wrong usage, named.
    const CliResult missing = RunCli({"--tcp", sim.tcpTarget(), "publish", "--id", "b1", "--broker",
                                      "mqtts://" + at(tls.port()), "--cafile", dir.filePath("none.pem").toStdString()});
    EXPECT_EQ(missing.exitCode, 2) << missing.err;
    EXPECT_TRUE(Has(missing.err, "none.pem cannot be used (no such file or directory)")) << missing.err;
}

TEST(PlantUsage, WrongUsageIsOneLineAndExitTwo)
{
    // Each row is one wrong usage; its last argument names the row in the failure output.
    const std::vector<std::vector<std::string>> cases = {
        {"--tcp", "127.0.0.1:1", "publish"},
        {"--tcp", "127.0.0.1:1", "publish", "--broker", "http://x"},
        {"--tcp", "127.0.0.1:1", "publish", "--broker", "mqtt://user:pw@127.0.0.1"},
        {"--tcp", "127.0.0.1:1", "publish", "--broker", "mqtt://127.0.0.1:0"},
        {"--tcp", "127.0.0.1:1", "publish", "--broker", "mqtts://127.0.0.1"},
        {"--tcp", "127.0.0.1:1", "publish", "--broker", "mqtt://127.0.0.1", "--id", "a/b"},
        {"--tcp", "127.0.0.1:1", "publish", "--broker", "mqtt://127.0.0.1", "--topic-root", "plant/#"},
        {"--tcp", "127.0.0.1:1", "publish", "--broker", "mqtt://127.0.0.1", "--qos", "2"},
        {"--tcp", "127.0.0.1:1", "publish", "--broker", "mqtt://127.0.0.1", "--interval", "0,5x"},
        {"--tcp", "127.0.0.1:1", "publish", "--broker", "mqtt://127.0.0.1", "--queue", "0"},
        {"--tcp", "127.0.0.1:1", "publish", "--broker", "mqtt://127.0.0.1", "--credentials", "/no/such/file"},
        {"--tcp", "127.0.0.1:1", "publish", "--broker", "mqtt://127.0.0.1", "--spool", "/tmp/x"},   // QoS 0
        {"--tcp", "127.0.0.1:1", "publish", "--broker", "mqtt://127.0.0.1", "--allow-commands=teach,flash"},
        {"--tcp", "127.0.0.1:1", "publish", "--broker", "mqtt://127.0.0.1", "--allow-fields", "Teach-Value"},
        {"--tcp", "127.0.0.1:1", "publish", "--broker", "mqtt://127.0.0.1", "--mqtt", "4"},
        {"--tcp", "127.0.0.1:1", "publish", "--broker", "mqtt://127.0.0.1", "--batch-ms", "0"},
        {"--tcp", "127.0.0.1:1", "publish", "--broker", "mqtt://127.0.0.1", "--id", "line 7"},
    };
    for (const auto &args : cases) {
        Publisher p;
        ASSERT_TRUE(p.Start(args));
        EXPECT_EQ(p.Wait(10000), 2) << args.back();
        const std::string err = p.Err();
        // Exactly one newline: the whole complaint is a single line.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_FALSE(Has(err, "pw@")) << err;   // a password in the URL is never echoed
    }
}

} // namespace
