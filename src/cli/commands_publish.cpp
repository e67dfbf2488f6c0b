// mx-zelph-cli publish: keeps one sensor measured and publishes what it sees to
// an MQTT broker: status (with the broker's last will), health, the sensor's
// identification and parameter record (retained), and every reading or a
// summary per interval; with --allow-commands it serves teach, reset and
// parameter changes from the command topics between two cycles.
#include "cli/cli.h"
#include "cli/plantcommand.h"
#include "cli/plantmqtt.h"
#include "cli/readingtext.h"

#include "app/handshake.h"
#include "files/numtext.h"
#include "files/runningstats.h"
#include "link/commands.h"
#include "link/exchange.h"
#include "link/health.h"
#include "link/records.h"
#include "link/session.h"
#include "measure/measure.h"
#include "model/paramdiff.h"
#include "model/paramrequests.h"
#include "rt/rt.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {

struct PublishArgs {
    MqttSettings mqtt;
    std::string id;
    std::string root = "mx-zelph";
    double interval = 0;   // 0: every reading
    int qos = 0;
    long keepGoing = 0;
    long cycles = 0;   // -n: end after this many readings (0: never)
    std::string credentials;
};

bool ParseCount(const std::string &text, long low, long high, long &out)
{
    long v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size() || v < low || v > high)
        return false;
    out = v;
    return true;
}

// A topic level or levels of our own: no wildcard, no empty level, printable.
bool TopicText(const std::string &text, bool allowSlash)
{
    if (text.empty() || text.size() > 128 || text.front() == '/' || text.back() == '/' ||
        text.find("//") != std::string::npos)
        return false;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '+' || c == '#' || c < 0x21 || c == 0x7F || (c == '/' && !allowSlash))
            return false;
    }
    return true;
}

bool ParseBroker(const std::string &url, MqttSettings &m, std::string &error)
{
    std::string rest;
    if (url.rfind("mqtt://", 0) == 0) {
        rest = url.substr(7);
        m.tls = false;
        m.port = 1883;
    } else if (url.rfind("mqtts://", 0) == 0) {
        rest = url.substr(8);
        m.tls = true;
        m.port = 8883;
    } else {
        error = "--broker expects mqtt://HOST[:PORT] or mqtts://HOST[:PORT], got '" + url + "'";
        return false;
    }
    if (!rest.empty() && rest.back() == '/')
        rest.pop_back();
    const std::size_t colon = rest.rfind(':');
    std::string host = rest;
    if (colon != std::string::npos) {
        long port = 0;
        if (!ParseCount(rest.substr(colon + 1), 1, 65535, port)) {
            error = "--broker: the port of '" + url + "' is not 1..65535";
            return false;
        }
        m.port = static_cast<int>(port);
        host = rest.substr(0, colon);
    }
    if (host.empty() || host.find_first_of("/@ ") != std::string::npos) {
        error = "--broker: no host in '" + url + "' (user names and passwords go in --credentials)";
        return false;
    }
    m.host = host;
    return true;
}

bool ParsePublish(const std::vector<std::string> &args, PublishArgs &p, std::string &error)
{
    bool broker = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        const bool takesValue = a == "-n" || a == "--broker" || a == "--id" || a == "--topic-root" ||
                                a == "--interval" || a == "--qos" || a == "--queue" || a == "--credentials" ||
                                a == "--cafile" || a == "--cert" || a == "--key" || a == "--keep-going";
        if (takesValue && i + 1 >= args.size()) {
            error = a + " needs a value";
            return false;
        }
        const std::string v = takesValue ? args[++i] : std::string();
        long n = 0;
        if (a == "--broker") {
            if (!ParseBroker(v, p.mqtt, error))
                return false;
            broker = true;
        } else if (a == "--id") {
            if (!TopicText(v, false)) {
                error = "--id expects a name without '/', '+', '#' or blanks, got '" + v + "'";
                return false;
            }
            p.id = v;
        } else if (a == "--topic-root") {
            if (!TopicText(v, true)) {
                error = "--topic-root expects topic levels without '+', '#', blanks or empty levels, got '" + v + "'";
                return false;
            }
            p.root = v;
        } else if (a == "--interval") {
            if (!ParseReal(v, p.interval) || !(p.interval >= 0.01) || p.interval > 86400) {
                error = "--interval expects seconds from 0.01 to 86400, got '" + v + "'";
                return false;
            }
        } else if (a == "--qos") {
            if (v != "0" && v != "1") {
                error = "--qos expects 0 or 1, got '" + v + "'";
                return false;
            }
            p.qos = v == "1" ? 1 : 0;
        } else if (a == "--queue") {
            if (!ParseCount(v, 1, 1000000, n)) {
                error = "--queue expects a number of messages 1..1000000, got '" + v + "'";
                return false;
            }
            p.mqtt.queue = static_cast<std::size_t>(n);
        } else if (a == "--keep-going") {
            if (!ParseCount(v, 0, 1000000, n)) {
                error = "--keep-going expects a number of cycles 0..1000000, got '" + v + "'";
                return false;
            }
            p.keepGoing = n;
        } else if (a == "-n") {
            if (!ParseCount(v, 0, 2000000000, n)) {
                error = "-n expects a number of readings (0: until SIGINT or SIGTERM), got '" + v + "'";
                return false;
            }
            p.cycles = n;
        } else if (a == "--credentials") {
            p.credentials = v;
        } else if (a == "--cafile") {
            p.mqtt.cafile = v;
        } else if (a == "--cert") {
            p.mqtt.certfile = v;
        } else if (a == "--key") {
            p.mqtt.keyfile = v;
        } else if (a == "--allow-commands") {
            p.mqtt.subscribeCommands = true;
        } else {
            error = "unexpected argument '" + a + "'";
            return false;
        }
    }
    if (!broker) {
        error = "publish needs --broker mqtt://HOST[:PORT]";
        return false;
    }
    if (p.mqtt.tls && p.mqtt.cafile.empty()) {
        error = "an mqtts:// broker needs --cafile (the certificate authority that signed the broker's certificate)";
        return false;
    }
    if (!p.mqtt.tls && !(p.mqtt.cafile.empty() && p.mqtt.certfile.empty() && p.mqtt.keyfile.empty())) {
        error = "--cafile, --cert and --key need an mqtts:// broker";
        return false;
    }
    if (p.mqtt.certfile.empty() != p.mqtt.keyfile.empty()) {
        error = "--cert and --key go together";
        return false;
    }
    return true;
}

// The user name and password: the file's first two lines, or MXZ_MQTT_USER and
// MXZ_MQTT_PASSWORD. A file that others than its owner may read is refused.
bool LoadCredentials(PublishArgs &p, std::string &error)
{
    if (!p.credentials.empty()) {
        struct stat st {};
        if (::stat(p.credentials.c_str(), &st) != 0) {
            error = "cannot read the credentials file " + p.credentials + ": " + std::strerror(errno);
            return false;
        }
        if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
            error = "the credentials file " + p.credentials +
                    " may be read by others than its owner; allow only its owner (chmod 600)";
            return false;
        }
        std::ifstream in(p.credentials);
        std::string user;
        std::string password;
        if (!in || !std::getline(in, user)) {
            error = "cannot read the credentials file " + p.credentials;
            return false;
        }
        std::getline(in, password);
        for (std::string *s : {&user, &password}) {
            if (!s->empty() && s->back() == '\r')
                s->pop_back();
        }
        if (user.empty()) {
            error = "the credentials file " + p.credentials + " names no user on its first line";
            return false;
        }
        p.mqtt.user = user;
        p.mqtt.password = password;
        return true;
    }
    if (const char *user = std::getenv("MXZ_MQTT_USER"); user && *user) {
        p.mqtt.user = user;
        const char *password = std::getenv("MXZ_MQTT_PASSWORD");
        p.mqtt.password = password ? password : "";
    }
    return true;
}

int CheckPublish(const std::vector<std::string> &args)
{
    PublishArgs p;
    std::string error;
    if (!ParsePublish(args, p, error) || !LoadCredentials(p, error))
        return CliFail(EXIT_USAGE, error);
    const CliOptions &o = GetCliOptions();
    if (!o.NamesOneLink())
        return CliFail(EXIT_USAGE, "publish needs exactly one of --tcp and --serial");
    return EXIT_OK;
}

volatile std::sig_atomic_t g_stop = 0;
void OnStopSignal(int) { g_stop = 1; }

std::string Json(const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString(); }

std::string LocalTimeText()
{
    char text[ISO_TIME_SIZE];
    PutLocalTime(text);
    return std::string(text, sizeof text);
}

// The sensor's name in the topics: MODEL-SERIAL, with anything a topic level may not hold made a '-'.
std::string DefaultId()
{
    LinkState &linkState = Session().linkState;
    std::string id = (linkState.health.model.empty() ? std::string("K-ORB-MX") : linkState.health.model) + "-" +
                     std::to_string(linkState.health.serialNo);
    for (char &c : id) {
        if (c == '/' || c == '+' || c == '#' || static_cast<unsigned char>(c) <= 0x20 || c == 0x7F)
            c = '-';
    }
    return id;
}

std::string LinkText() { return CurrentLinkKind().shortText(); }

std::string InfoJson()
{
    DeviceRecords &records = Session().records;
    QJsonObject o;
    o.insert("model", QString::fromStdString(Session().linkState.health.model));
    o.insert("model_code", Session().linkState.health.modelCode);
    o.insert("serial", static_cast<int>(records.hwinfo.SER_NO));
    o.insert("firmware", QString::fromStdString(Session().szFirmwareVersion));
    o.insert("version", QString::fromStdString(TrimLineFeeds(Session().szVersion)));
    o.insert("hw_type", static_cast<int>(records.hwinfo.HW_TYPE));
    o.insert("fw_version", static_cast<int>(records.hwinfo.FW_VERSION));
    o.insert("pixels", static_cast<int>(records.hwinfo.PIXELS));
    o.insert("link", QString::fromStdString(LinkText()));
    return Json(o);
}

std::string ParamsJson(const PSET &p)
{
    QJsonObject o;
    for (const PsetField &f : PSET_FIELDS) {
        const unsigned value = p.*(f.member);
        QJsonObject field;
        field.insert("value", static_cast<int>(value));
        const std::string text = ParameterMeaning(f, value);
        if (!text.empty())
            field.insert("text", QString::fromStdString(text));
        o.insert(QLatin1String(f.tag), field);
    }
    return Json(o);
}

// The publisher's loop: the sensor's side on this thread, the broker's on the channel's.
class Publisher {
public:
    explicit Publisher(PublishArgs args) : args_(std::move(args)) {}
    int Run();

private:
    bool ConnectSensor();
    void SensorLost(const std::string &cause);
    void Cycle();
    void Reading();
    void ServeCommands();
    void Serve(const MqttCommand &arrived);
    void PublishParams();
    void Health(bool now);
    void Pause(double seconds);
    void SummaryDue(double t);

    PublishArgs args_;
    MqttChannel channel_;
    bool sensorUp_ = false;
    double nextTry_ = 0;
    double backoff_ = 1;
    std::string lastConnectFailure_;
    long failuresInRow_ = 0;
    unsigned long faults_ = 0;
    unsigned long seq_ = 0;
    unsigned long readings_ = 0;
    // Health as last published.
    std::string word_ = "disconnected";
    std::string cause_;
    std::string since_;
    double lastHealth_ = -10;
    double rateStart_ = 0;
    unsigned long rateCount_ = 0;
    double readingsPerSecond_ = 0;
    // --interval
    double summaryStart_ = 0;
    RunningStats summary_;
    unsigned long ok_ = 0, above_ = 0, below_ = 0;
};

bool Publisher::ConnectSensor()
{
    if (ReopenSensorLink(lastConnectFailure_))
        return true;
    CloseLink();
    return false;
}

void Publisher::Pause(double seconds)
{
    const double end = Timer() + seconds;
    std::string why;
    while (!g_stop && Timer() < end && !channel_.Refused(why)) {
        ProcessSystemEvents();
        ::usleep(20000);
    }
}

void Publisher::Health(bool now)
{
    const double t = Timer();
    if (t - rateStart_ >= 1.0) {
        readingsPerSecond_ = static_cast<double>(rateCount_) / (t - rateStart_);
        rateStart_ = t;
        rateCount_ = 0;
    }
    if (!now && t - lastHealth_ < 1.0)
        return;
    lastHealth_ = t;
    QJsonObject o;
    o.insert("link", QString::fromStdString(word_));
    o.insert("cause", QString::fromStdString(cause_));
    o.insert("since", QString::fromStdString(since_));
    o.insert("faults", static_cast<double>(faults_));
    o.insert("readings_per_s", std::round(readingsPerSecond_ * 10) / 10);
    o.insert("dropped", static_cast<double>(channel_.Dropped()));
    channel_.SetRetained("health", Json(o));
}

void Publisher::SensorLost(const std::string &cause)
{
    CloseLink();
    sensorUp_ = false;
    failuresInRow_ = 0;
    if (word_ != "disconnected" || cause_ != cause) {
        word_ = "disconnected";
        cause_ = cause;
        since_ = LocalTimeText();
        std::fprintf(stderr, "mx-zelph-cli: sensor: %s; trying again in %.0f s\n", cause.c_str(), backoff_);
        Health(true);
    }
    nextTry_ = Timer() + backoff_;
    backoff_ = backoff_ * 2 > 30 ? 30 : backoff_ * 2;
}

void Publisher::PublishParams() { channel_.SetRetained("params", ParamsJson(Session().records.pset)); }

void Publisher::SummaryDue(double t)
{
    if (t - summaryStart_ < args_.interval)
        return;
    summaryStart_ = t;
    if (summary_.count == 0)
        return;
    QJsonObject o;
    o.insert("seq", static_cast<double>(++seq_));
    o.insert("time", QString::fromStdString(LocalTimeText()));
    o.insert("unit", "um");
    o.insert("count", static_cast<double>(summary_.count));
    o.insert("mean", std::round(summary_.mean * 1000) / 1000);
    o.insert("min", summary_.min);
    o.insert("max", summary_.max);
    o.insert("std", std::round(summary_.stddev() * 1000) / 1000);
    o.insert("ok", static_cast<double>(ok_));
    o.insert("above", static_cast<double>(above_));
    o.insert("below", static_cast<double>(below_));
    const std::string payload = Json(o);
    channel_.PublishMeasurement(payload.data(), payload.size(), args_.qos);
    summary_.clear();
    ok_ = above_ = below_ = 0;
}

void Publisher::Reading()
{
    ++rateCount_;
    ++readings_;
    if (args_.interval > 0) {
        summary_.add(static_cast<double>(static_cast<int32_t>(Session().records.raw.M_VAL_um)));
        switch (MeasuredToleranceState()) {
        case TOL_ABOVE: ++above_; break;
        case TOL_BELOW: ++below_; break;
        default: ++ok_; break;
        }
        return;
    }
    char payload[MqttChannel::SLOT_SIZE];
    char *const end = payload + sizeof payload;
    char *at = PutText(payload, "{\"seq\":");
    at = std::to_chars(at, end, ++seq_).ptr;
    *at++ = ',';
    at = PutReadingJsonFields(at, end);
    *at++ = '}';
    channel_.PublishMeasurement(payload, static_cast<std::size_t>(at - payload), args_.qos);
}
static_assert(sizeof "{\"seq\":18446744073709551615,}" + READING_JSON_FIELDS_MAX < MqttChannel::SLOT_SIZE,
              "a reading's payload must fit a slot");

void Publisher::Serve(const MqttCommand &arrived)
{
    DeviceRecords &records = Session().records;
    PlantCommand c = arrived.tooLarge ? PlantCommand {} : ParsePlantCommand(arrived.name, arrived.payload.data(),
                                                                            arrived.payload.size());
    if (arrived.tooLarge) {
        c.name = arrived.name;
        c.error = "payload longer than " + std::to_string(COMMAND_PAYLOAD_MAX) + " bytes";
    }
    std::vector<std::pair<const PsetField *, uint16_t>> corrected;
    bool ok = false;
    std::string error = c.error;
    if (error.empty() && !sensorUp_)
        error = "the sensor is not connected (" + cause_ + ")";
    if (error.empty()) {
        switch (c.kind) {
        case PlantCommandKind::Teach:
            ok = PushTEACH() == 0;
            break;
        case PlantCommandKind::Reset:
            ok = PushRESET() == 0;
            break;
        case PlantCommandKind::Params: {
            PSET record = records.pset;
            ApplyPlantFields(c, record, records.hwinfo.PIXELS, corrected);
            records.pset = record;
            ok = SendPSET(record, c.eeprom ? EEPROM : RAM);
            break;
        }
        }
        if (!ok)
            error = "the sensor did not take it: " + SensorFailureText();
        // What the sensor holds now, whatever happened.
        if (const RecordRead<PSET> now = ReadPSET(RAM); now.ok())
            records.pset = now.record;
        PublishParams();
    }
    channel_.PublishOnce("cmd/result", PlantResultJson(c, ok, error, corrected));
    std::fprintf(stderr, "mx-zelph-cli: command %s%s%s: %s\n", c.name.c_str(), c.id.empty() ? "" : " ",
                 c.id.c_str(), ok ? "done" : error.c_str());
}

void Publisher::ServeCommands()
{
    MqttCommand arrived;
    while (channel_.TakeCommand(arrived))
        Serve(arrived);
}

void Publisher::Cycle()
{
    LinkState &linkState = Session().linkState;
    if (MeasureOnce()) {
        failuresInRow_ = 0;
        if (word_ != "connected") {
            word_ = "connected";
            cause_.clear();
            since_ = LocalTimeText();
            Health(true);
        }
        Reading();
        return;
    }
    ++faults_;
    ++failuresInRow_;
    const std::string cause = LinkFailureText();
    const bool closed = linkState.health.cause == LinkFault::PeerClosed || linkState.health.cause == LinkFault::NotOpen ||
                        linkState.health.peerClosed;
    if (closed || failuresInRow_ > args_.keepGoing) {
        SensorLost(cause.empty() ? std::string("the link failed") : cause);
        return;
    }
    if (word_ != "not answering" || cause_ != cause) {
        word_ = "not answering";
        cause_ = cause;
        since_ = LocalTimeText();
        Health(true);
    }
    std::fprintf(stderr, "mx-zelph-cli: cycle failed (%ld of %ld in a row ridden through): %s\n", failuresInRow_,
                 args_.keepGoing, cause.c_str());
}

int Publisher::Run()
{
    since_ = LocalTimeText();
    cause_ = "not connected yet";
    // Without --id the sensor names itself: it must answer once before the broker hears of it.
    if (args_.id.empty()) {
        while (!g_stop && !ConnectSensor()) {
            std::fprintf(stderr, "mx-zelph-cli: sensor: %s; trying again in %.0f s\n", lastConnectFailure_.c_str(),
                         backoff_);
            Pause(backoff_);
            backoff_ = backoff_ * 2 > 30 ? 30 : backoff_ * 2;
        }
        if (g_stop)
            return EXIT_OK;
        sensorUp_ = true;
        backoff_ = 1;
        args_.id = DefaultId();
    }
    args_.mqtt.topicPrefix = args_.root + "/" + args_.id + "/";
    args_.mqtt.clientId = "mx-zelph-" + args_.id;
    std::string error;
    if (!channel_.Start(args_.mqtt, error))
        return CliFail(EXIT_USAGE, error);
    std::fprintf(stderr, "mx-zelph-cli: publishing %s to %s:%d under %s\n", LinkText().c_str(),
                 args_.mqtt.host.c_str(), args_.mqtt.port, args_.mqtt.topicPrefix.c_str());
    channel_.SetRetained("status", "online");
    if (sensorUp_) {
        word_ = "connected";
        channel_.SetRetained("info", InfoJson());
        PublishParams();
    }
    Health(true);
    rateStart_ = summaryStart_ = Timer();
    const double t0 = Timer();
    int status = EXIT_OK;
    while (!g_stop && (args_.cycles == 0 || readings_ < static_cast<unsigned long>(args_.cycles))) {
        if (channel_.Refused(error)) {
            status = CliFail(EXIT_SENSOR, error);
            break;
        }
        if (!sensorUp_) {
            if (Timer() < nextTry_) {
                ServeCommands();   // answered: the sensor is not connected
                Health(false);
                Pause(std::min(0.2, nextTry_ - Timer()));
                continue;
            }
            if (!ConnectSensor()) {
                SensorLost(lastConnectFailure_);
                continue;
            }
            sensorUp_ = true;
            backoff_ = 1;
            failuresInRow_ = 0;
            word_ = "connected";
            cause_.clear();
            since_ = LocalTimeText();
            std::fprintf(stderr, "mx-zelph-cli: sensor connected: %s\n", TrimLineFeeds(Session().szVersion).c_str());
            channel_.SetRetained("info", InfoJson());
            PublishParams();
            Health(true);
        }
        ServeCommands();
        if (sensorUp_)
            Cycle();
        const double t = Timer();
        if (args_.interval > 0)
            SummaryDue(t);
        Health(false);
    }
    const double seconds = Timer() - t0;
    channel_.Stop();
    CloseLink();
    std::fprintf(stderr, "cycles=%lu seconds=%s rate=%s\n", readings_, FormatFixed(seconds, 3).c_str(),
                 FormatFixed(seconds > 0 ? static_cast<double>(readings_) / seconds : 0.0, 1).c_str());
    return status;
}

int RunPublish(const std::vector<std::string> &args)
{
    PublishArgs p;
    std::string error;
    if (!ParsePublish(args, p, error) || !LoadCredentials(p, error))
        return CliFail(EXIT_USAGE, error);
    ::unsetenv("MXZ_MQTT_PASSWORD");   // not inherited by anything started later
    g_stop = 0;
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    struct sigaction oldInt {};
    struct sigaction oldTerm {};
    ::sigaction(SIGINT, &sa, &oldInt);
    ::sigaction(SIGTERM, &sa, &oldTerm);
    SetStatusEcho(false);   // the publisher says what happens in lines of its own
    Publisher publisher(std::move(p));
    const int status = publisher.Run();
    ::sigaction(SIGINT, &oldInt, nullptr);
    ::sigaction(SIGTERM, &oldTerm, nullptr);
    return status;
}

const CliRegistrar publish({
    "publish",
    "keep measuring and publish to an MQTT broker (the plant's view of the sensor)",
    "usage: mx-zelph-cli LINK publish --broker mqtt://HOST[:PORT] [options]\n"
    "\n"
    "Keeps the sensor measured and publishes to the broker, under ROOT/ID/:\n"
    "  status       online / offline (retained; the broker's last will is offline)\n"
    "  health       the link, its cause, faults, readings per second, dropped (retained)\n"
    "  info         model, serial number, firmware, hardware type, pixels, link (retained)\n"
    "  params       the sensor's RAM record, each field by its file name (retained)\n"
    "  measurement  every reading (seq, time, M-VALUE, M-VAL[um], E-LEFT, E-RIGHT,\n"
    "               EDGES, tolerance), or with --interval one summary per interval\n"
    "  cmd/teach, cmd/reset, cmd/params  commands, only with --allow-commands;\n"
    "               each answered on cmd/result\n"
    "\n"
    "Options:\n"
    "  -n READINGS           end after so many readings (default 0: never), then\n"
    "                        print 'cycles=N seconds=S rate=R' as measure does\n"
    "  --broker URL          mqtt://HOST[:PORT] (1883) or mqtts://HOST[:PORT] (8883)\n"
    "  --id NAME             the sensor's name in the topics (default MODEL-SERIAL)\n"
    "  --topic-root ROOT     default mx-zelph\n"
    "  --interval SECONDS    one summary per interval instead of every reading\n"
    "  --qos 0|1             for measurements (default 0; the rest always 1)\n"
    "  --queue N             QoS-1 measurements kept while the broker is away\n"
    "                        (default 10000; beyond, the oldest go, counted)\n"
    "  --credentials FILE    user name and password, one per line; the file must\n"
    "                        be readable by its owner only (or MXZ_MQTT_USER and\n"
    "                        MXZ_MQTT_PASSWORD in the environment)\n"
    "  --cafile F [--cert F --key F]   TLS, with an mqtts:// broker\n"
    "  --allow-commands      serve the command topics (off by default)\n"
    "  --keep-going N        ride through up to N failed cycles in a row\n"
    "\n"
    "It does not end when the broker or the sensor goes away: it says so on\n"
    "health and standard error and tries again (1 s, doubling to 30 s). SIGINT or\n"
    "SIGTERM: offline is published and it exits 0. Exit status 1 when the broker\n"
    "refuses the credentials, 2 on wrong usage (a credentials file others may\n"
    "read included).\n",
    false,
    45,
    RunPublish,
    CheckPublish,
});

} // namespace
