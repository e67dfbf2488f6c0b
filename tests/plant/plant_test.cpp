// mx-zelph-cli publish against a real broker (mosquitto on a free loopback port)
// and the simulator: what a plant's consumers see, through broker and sensor faults.
#include "broker.h"
#include "simprocess.h"

#include "cli/plantcommand.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <regex>
#include <sys/stat.h>

namespace {

bool Has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// The publisher as a process of its own.
class Publisher {
public:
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
        proc_.start(MXZ_CLI_PATH, a);
        return proc_.waitForStarted(5000);
    }
    void Signal(int sig) { ::kill(static_cast<pid_t>(proc_.processId()), sig); }
    // The exit status, or -1 when it did not end within ms (or crashed).
    int Wait(int ms)
    {
        if (!proc_.waitForFinished(ms))
            return -1;
        return proc_.exitStatus() == QProcess::NormalExit ? proc_.exitCode() : -1;
    }
    std::string Err() const
    {
        std::ifstream in(errFile_.filePath("stderr").toStdString());
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    long Pid() const { return static_cast<long>(proc_.processId()); }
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
    std::vector<std::string> a{"--tcp", sim.tcpTarget(), "publish", "--broker", broker.url()};
    a.insert(a.end(), more.begin(), more.end());
    return a;
}

// The seq numbers arrived in order: each first arrival above the one before
// (a QoS-1 message sent again after a reconnect may come twice).
void ExpectInOrderWithoutGaps(const std::vector<long> &seqs, bool allowGaps = false)
{
    long last = 0;
    for (const long s : seqs) {
        if (s <= last)
            continue;   // a repeat of one already seen
        if (!allowGaps) {
            ASSERT_EQ(s, last + 1) << "reading " << last + 1 << " is missing";
        }
        last = s;
    }
}

TEST(PlantCommand, RefusedPayloadsNameTheirReasonAndGoodOnesAreRead)
{
    struct Case {
        const char *name;
        std::string payload;
        const char *reason;   // nullptr: accepted
    } cases[] = {
        {"params", "not json", "not JSON"},
        {"params", "[1,2]", "JSON object"},
        {"params", R"({"fields":{"No-Such-Field":1}})", "unknown field \"No-Such-Field\""},
        {"params", R"({"fields":{"Upper-Tolerance":70000}})", "out of range"},
        {"params", R"({"fields":{"Upper-Tolerance":-1}})", "out of range"},
        {"params", R"({"fields":{"Upper-Tolerance":1.5}})", "out of range"},
        {"params", R"({"fields":{"Upper-Tolerance":"120"}})", "out of range"},
        {"params", R"({"fields":{}})", "at least one field"},
        {"params", R"({"fields":{"Upper-Tolerance":120},"eprom":true})", "unknown member \"eprom\""},
        {"params", R"({"fields":{"Upper-Tolerance":120},"eeprom":"yes"})", "true or false"},
        {"params", R"({"id":7,"fields":{"Upper-Tolerance":120}})", "\"id\" must be a text"},
        {"params", R"({"id":")" + std::string(200, 'x') + R"(","fields":{"Upper-Tolerance":1}})", "longer than"},
        {"params", R"({"id":"a","fields":{"Upper-Tolerance":120,"Lower-Tolerance":0},"eeprom":true})", nullptr},
        {"teach", "anything at all", nullptr},
        {"reset", R"({"id":"r1"})", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.payload);
        const PlantCommand cmd = ParsePlantCommand(c.name, c.payload.data(), c.payload.size());
        if (c.reason) {
            EXPECT_TRUE(Has(cmd.error, c.reason)) << cmd.error;
            EXPECT_TRUE(cmd.fields.empty());
        } else {
            EXPECT_EQ(cmd.error, "");
        }
    }
    const std::string good = R"({"id":"a","fields":{"Upper-Tolerance":120,"Lower-Tolerance":0},"eeprom":true})";
    const PlantCommand cmd = ParsePlantCommand("params", good.data(), good.size());
    ASSERT_EQ(cmd.fields.size(), 2u);
    EXPECT_EQ(cmd.id, "a");
    EXPECT_TRUE(cmd.eeprom);
    const std::string id = ParsePlantCommand("reset", R"({"id":"r1"})", 11).id;
    EXPECT_EQ(id, "r1");
    // The result names the id safely, whatever it holds.
    PlantCommand quoted;
    quoted.id = "a\"b";
    quoted.name = "teach";
    EXPECT_EQ(PlantResultJson(quoted, false, "x", {}),
              R"({"command":"teach","corrected":{},"error":"x","id":"a\"b","ok":false})");
}

class Plant : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.start({})) << sim.error();
        ASSERT_TRUE(broker.Start()) << broker.error();
    }
    SimProcess sim;
    Broker broker;
};

TEST_F(Plant, ConsumersSeeStatusInfoParamsHealthAndEveryReadingThenOffline)
{
    Subscriber sub("watcher");
    ASSERT_TRUE(sub.Connect(broker.port()));
    ASSERT_TRUE(sub.Subscribe("mx-zelph/#"));
    Publisher pub;
    ASSERT_TRUE(pub.Start(PublishArgs(sim, broker, {"--qos", "1"})));
    const std::string base = "mx-zelph/K-ORB-MX-50-4711/";
    ASSERT_GE(sub.WaitFor(base + "status", "online", 10000), 0) << pub.Err();
    EXPECT_GE(sub.WaitFor(base + "info", "\"serial\":4711", 2000), 0);
    EXPECT_GE(sub.WaitFor(base + "info", "\"link\":\"tcp " + sim.tcpTarget() + "\"", 2000), 0);
    EXPECT_GE(sub.WaitFor(base + "params", "\"Eval-Mode\":{\"text\":", 2000), 0);
    EXPECT_GE(sub.WaitFor(base + "health", "\"link\":\"connected\"", 2000), 0);
    ASSERT_GE(sub.WaitFor(base + "measurement", "\"seq\":200,", 10000), 0);
    const int reading = sub.WaitFor(base + "measurement", "\"seq\":1,", 0);
    ASSERT_GE(reading, 0);
    const std::string payload = sub.Messages()[static_cast<std::size_t>(reading)].payload;
    for (const char *member : {"\"time\":\"", "\"M-VALUE\":", "\"M-VAL[um]\":", "\"EDGES\":", "\"tolerance\":\""})
        EXPECT_TRUE(Has(payload, member)) << payload;
    ExpectInOrderWithoutGaps(Seqs(sub.Messages()));

    const std::size_t before = sub.Messages().size();
    pub.Signal(SIGTERM);
    EXPECT_EQ(pub.Wait(10000), 0) << pub.Err();
    EXPECT_GE(sub.WaitFor(base + "status", "offline", 5000, before), 0);
}

TEST_F(Plant, TheBrokerSaysOfflineForAPublisherThatWasKilled)
{
    Subscriber sub("watcher");
    ASSERT_TRUE(sub.Connect(broker.port()));
    ASSERT_TRUE(sub.Subscribe("mx-zelph/+/status"));
    Publisher pub;
    ASSERT_TRUE(pub.Start(PublishArgs(sim, broker, {"--id", "line-7"})));
    ASSERT_GE(sub.WaitFor("line-7/status", "online", 10000), 0) << pub.Err();
    const std::size_t before = sub.Messages().size();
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
    ASSERT_TRUE(pub.Start(PublishArgs(sim, broker, {"--id", "plant-1", "--qos", "1", "--queue", "20000"})));
    ASSERT_GE(sub.WaitFor("measurement", "\"seq\":100,", 10000), 0) << pub.Err();

    broker.Stop();
    QThread::msleep(2500);   // the publisher keeps measuring meanwhile
    const std::size_t beforeRestart = states.Messages().size();
    ASSERT_TRUE(broker.Start()) << broker.error();
    EXPECT_GE(states.WaitFor("status", "online", 15000, beforeRestart), 0) << pub.Err();   // republished
    // Readings taken while it was away, and after, arrive; none is missing.
    const std::vector<long> upTo = Seqs(sub.Messages());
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
    ASSERT_TRUE(pub.Start(PublishArgs(sim, broker, {"--id", "small", "--qos", "1", "--queue", "20"})));
    ASSERT_GE(sub.WaitFor("measurement", "\"seq\":50,", 10000), 0) << pub.Err();
    broker.Stop();
    QThread::msleep(2000);
    ASSERT_TRUE(broker.Start()) << broker.error();
    // Health counts what went (it is published at most once a second).
    bool counted = false;
    for (int waited = 0; waited < 15000 && !counted; waited += 100) {
        QThread::msleep(100);
        for (const Received &r : sub.Messages())
            counted = counted || (Has(r.topic, "/health") && std::regex_search(r.payload, std::regex("\"dropped\":[1-9]")));
    }
    EXPECT_TRUE(counted) << pub.Err();
    // The readings after the outage go on from where the queue kept them: a gap, then in order.
    const std::vector<long> seqs = Seqs(sub.Messages());
    ASSERT_FALSE(seqs.empty());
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
    sim.stop();
    EXPECT_GE(sub.WaitFor("health", "\"link\":\"disconnected\"", 1000, before), 0) << pub.Err();
    const int down = sub.WaitFor("health", "\"link\":\"disconnected\"", 0, before);
    ASSERT_GE(down, 0);
    EXPECT_FALSE(Has(sub.Messages()[static_cast<std::size_t>(down)].payload, "\"cause\":\"\""))
        << sub.Messages()[static_cast<std::size_t>(down)].payload;

    ASSERT_TRUE(sim.start({"--tcp", "127.0.0.1:" + std::to_string(port)})) << sim.error();
    ASSERT_EQ(sim.tcpTarget(), target);
    const std::size_t back = sub.Messages().size();
    EXPECT_GE(sub.WaitFor("health", "\"link\":\"connected\"", 10000, back), 0) << pub.Err();
    EXPECT_GE(sub.WaitFor("measurement", "\"seq\":", 5000, back), 0);
}

TEST_F(Plant, SingleBadFramesAreRiddenThroughWithKeepGoing)
{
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
    for (std::size_t at = err.find("sensor connected"); at != std::string::npos; at = err.find("sensor connected", at + 1))
        ++connects;
    EXPECT_EQ(connects, 1u) << err;   // the link was never given up
}

TEST_F(Plant, CommandsAreServedOnlyWhenAllowedAndRefusedOnesReachNothing)
{
    Subscriber sub("operator");
    ASSERT_TRUE(sub.Connect(broker.port()));
    ASSERT_TRUE(sub.Subscribe("mx-zelph/c1/#"));
    {
        Publisher closed;
        ASSERT_TRUE(closed.Start(PublishArgs(sim, broker, {"--id", "c1"})));
        ASSERT_GE(sub.WaitFor("measurement", "\"seq\":5,", 10000), 0) << closed.Err();
        ASSERT_TRUE(sub.Publish("mx-zelph/c1/cmd/teach", "{\"id\":\"t0\"}"));
        EXPECT_LT(sub.WaitFor("cmd/result", "t0", 1500), 0) << "a command was served without --allow-commands";
        closed.Signal(SIGTERM);
        EXPECT_EQ(closed.Wait(10000), 0);
    }
    Publisher pub;
    ASSERT_TRUE(pub.Start(PublishArgs(sim, broker, {"--id", "c1", "--allow-commands"})));
    const std::size_t start = sub.Messages().size();
    ASSERT_GE(sub.WaitFor("params", "\"Upper-Tolerance\":{\"value\":", 10000, start), 0) << pub.Err();
    const std::string refused[] = {
        "not json",
        R"({"id":"r2","fields":{"Bogus":1}})",
        R"({"id":"r3","fields":{"Upper-Tolerance":99999}})",
    };
    for (const std::string &payload : refused)
        ASSERT_TRUE(sub.Publish("mx-zelph/c1/cmd/params", payload));
    ASSERT_GE(sub.WaitFor("cmd/result", "\"id\":\"r3\"", 5000, start), 0) << pub.Err();
    int results = 0;
    for (const Received &r : sub.Messages()) {
        if (Has(r.topic, "cmd/result")) {
            ++results;
            EXPECT_TRUE(Has(r.payload, "\"ok\":false")) << r.payload;
        }
    }
    EXPECT_EQ(results, 3);
    EXPECT_LT(sub.WaitFor("params", "\"Upper-Tolerance\":{\"value\":99999", 0, start), 0);

    const std::size_t beforeGood = sub.Messages().size();
    ASSERT_TRUE(sub.Publish("mx-zelph/c1/cmd/params", R"({"id":"g1","fields":{"Upper-Tolerance":120}})"));
    const int result = sub.WaitFor("cmd/result", "\"id\":\"g1\"", 5000, beforeGood);
    ASSERT_GE(result, 0) << pub.Err();
    EXPECT_TRUE(Has(sub.Messages()[static_cast<std::size_t>(result)].payload, "\"ok\":true"));
    EXPECT_GE(sub.WaitFor("params", "\"Upper-Tolerance\":{\"value\":120}", 5000, beforeGood), 0);
    ASSERT_TRUE(sub.Publish("mx-zelph/c1/cmd/teach", "go"));
    const int teach = sub.WaitFor("cmd/result", "\"command\":\"teach\"", 5000, beforeGood);
    ASSERT_GE(teach, 0);
    EXPECT_TRUE(Has(sub.Messages()[static_cast<std::size_t>(teach)].payload, "\"ok\":true"));
}

// A broker that demands a password and grants rights by an access list.
class SecuredPlant : public Plant {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.start({})) << sim.error();
        const std::string dir = secure.path().toStdString();
        passwords = dir + "/passwords";
        for (const auto &[user, password] : {std::pair<const char *, const char *>{"sensor7", "s3cret-pw"},
                                             {"viewer", "look-only"}, {"operator", "op-pw"}}) {
            QProcess p;
            p.start("mosquitto_passwd", {"-b", QString::fromStdString(passwords), user, password});
            if (!QFile::exists(QString::fromStdString(passwords)))
                std::ofstream(passwords).flush();
            ASSERT_TRUE(p.waitForFinished(10000));
            ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        }
        acl = dir + "/acl";
        std::ofstream(acl) << "user sensor7\ntopic write mx-zelph/s7/#\ntopic read mx-zelph/s7/cmd/#\n\n"
                           << "user viewer\ntopic read mx-zelph/#\n\n"
                           << "user operator\ntopic readwrite mx-zelph/#\n";
        ASSERT_TRUE(broker.Start("allow_anonymous false\npassword_file " + passwords + "\nacl_file " + acl + "\n"))
            << broker.error();
        credentials = dir + "/sensor7.cred";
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
}

TEST_F(Plant, ReadingsTravelOverTls)
{
    QTemporaryDir tls;
    const std::string d = tls.path().toStdString();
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
    ASSERT_TRUE(secure.Start("cafile " + d + "/ca.pem\ncertfile " + d + "/server.pem\nkeyfile " + d +
                             "/server.key\n"))
        << secure.error();
    Subscriber sub("tls-watcher");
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

TEST(PlantUsage, WrongUsageIsOneLineAndExitTwo)
{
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
    };
    for (const auto &args : cases) {
        Publisher p;
        ASSERT_TRUE(p.Start(args));
        EXPECT_EQ(p.Wait(10000), 2) << args.back();
        const std::string err = p.Err();
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
}

} // namespace
