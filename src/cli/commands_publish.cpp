// mx-zelph-cli publish: keeps one sensor measured and publishes what it sees to
// an MQTT broker: status (with the broker's last will), health, the sensor's
// identification and parameter record (retained), the readings in batches or a
// summary per interval; with --allow-commands it serves teach, reset and
// parameter changes from the command topics between two cycles, after checking
// each against what this publisher allows and what the sensor's fields may hold.
#include "cli/cli.h"
#include "cli/plantcommand.h"
#include "cli/plantmqtt.h"
#include "cli/plantservice.h"
#include "cli/readingtext.h"

#include "app/handshake.h"
#include "files/capability.h"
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
#include <QJsonValue>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string_view>

namespace {

// The command line as ParsePublish leaves it. `mqtt` collects the broker, TLS, queue and spool
// settings, which Run later completes with the topic prefix, client id and session. `policy` says
// which commands and fields a remote caller may use. `fieldsGiven` records only that
// --allow-fields appeared, so that the check after the loop can demand params commands.
struct PublishArgs {
    MqttSettings mqtt;
    std::string id;
    std::string clientId;
    std::string root = "mx-zelph";
    double interval = 0;   // 0: every reading
    int qos = 0;
    // Failed cycles in a row that are ridden through. Cycle drops the sensor when failuresInRow_
    // exceeds this value. With 3, failures one to three report "not answering" and the fourth
    // closes the link. With 0, the first failure closes it.
    long keepGoing = 3;
    long cycles = 0;   // -n: end after this many readings (0: never)
    std::string credentials;
    PlantCommandPolicy policy;
    bool fieldsGiven = false;
};

// Accepts only a whole decimal number within [low, high]. from_chars stops at the first character
// that is not a digit, so the ptr test refuses "12x". Leading blanks and a '+' are not parsed
// either. For example, "70000" with high 65535 parses but fails the range test, and `out` is left
// untouched on every refusal.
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

// The sensor's name: letters, digits, '-', '_', '.'.
bool NameText(const std::string &text)
{
    // The cast to unsigned char keeps std::isalnum defined for bytes above 0x7F, which are then
    // refused as not alphanumeric in the default locale.
    if (text.empty() || text.size() > 64)
        return false;
    for (const char c : text) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.')
            return false;
    }
    return true;
}

bool ParseBroker(const std::string &url, MqttSettings &m, std::string &error)
{
    // A user or password in the URL would be shown by every process list and log:
    // refused, and the URL is not repeated.
    if (url.find('@') != std::string::npos) {
        error = "--broker: a user name or password in the URL is refused (the URL is not shown); "
                "give them with --credentials FILE";
        return false;
    }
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
        error = "--broker expects mqtt://HOST[:PORT] or mqtts://HOST[:PORT], got '" + LogSafe(url) + "'";
        return false;
    }
    // Only one trailing slash is dropped. Any further path is caught below because the host would
    // hold a '/'.
    if (!rest.empty() && rest.back() == '/')
        rest.pop_back();
    const std::size_t colon = rest.rfind(':');
    std::string host = rest;
    if (colon != std::string::npos) {
        long port = 0;
        if (!ParseCount(rest.substr(colon + 1), 1, 65535, port)) {
            error = "--broker: the port of '" + LogSafe(url) + "' is not 1..65535";
            return false;
        }
        m.port = static_cast<int>(port);
        host = rest.substr(0, colon);
    }
    if (host.empty() || host.find_first_of("/ ") != std::string::npos) {
        error = "--broker: no host in '" + LogSafe(url) + "'";
        return false;
    }
    m.host = host;
    return true;
}

// The loop handles each argument in turn. "--name=value" is split at its first '='. An option that
// takes a value and has none inline consumes the next argument. Checks between options come after
// the loop, so option order does not matter for them. The default field list is set before the
// loop so that --allow-fields replaces it rather than adding to it.
bool ParsePublish(const std::vector<std::string> &args, PublishArgs &p, std::string &error)
{
    bool broker = false;
    p.policy.fields = DefaultPlantFields();
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string a = args[i];
        std::string v;
        bool inlineValue = false;
        // Only "--" options are split, so "-n=5" is not split and ends as an unexpected argument.
        if (a.rfind("--", 0) == 0 && a.find('=') != std::string::npos) {
            v = a.substr(a.find('=') + 1);
            a = a.substr(0, a.find('='));
            inlineValue = true;
        }
        const bool takesValue = a == "-n" || a == "--broker" || a == "--id" || a == "--client-id" ||
                                a == "--topic-root" || a == "--interval" || a == "--qos" || a == "--queue" ||
                                a == "--credentials" || a == "--cafile" || a == "--cert" || a == "--key" ||
                                a == "--keep-going" || a == "--batch-ms" || a == "--mqtt" || a == "--spool" ||
                                a == "--allow-fields" || a == "--command-max-age";
        // "--broker" as the last argument fails here rather than reading past the end.
        if (takesValue && !inlineValue) {
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return false;
            }
            v = args[++i];
        }
        // --allow-commands is the one option whose value is optional: bare, it allows all
        // commands, and "=LIST" narrows them.
        if (inlineValue && !takesValue && a != "--allow-commands") {
            error = a + " takes no value";
            return false;
        }
        long n = 0;
        double real = 0;
        if (a == "--broker") {
            if (!ParseBroker(v, p.mqtt, error))
                return false;
            broker = true;
        } else if (a == "--id") {
            if (!NameText(v)) {
                error = "--id expects letters, digits, '-', '_' and '.' only (at most 64), got '" + LogSafe(v) + "'";
                return false;
            }
            p.id = v;
        } else if (a == "--client-id") {
            if (v.empty() || v.size() > 64 || !TopicText(v, false)) {
                error = "--client-id expects 1..64 printable characters without blanks, got '" + LogSafe(v) + "'";
                return false;
            }
            p.clientId = v;
        } else if (a == "--topic-root") {
            if (!TopicText(v, true)) {
                error = "--topic-root expects topic levels without '+', '#', blanks or empty levels, got '" +
                        LogSafe(v) + "'";
                return false;
            }
            p.root = v;
        } else if (a == "--interval") {
            // Written as a negated ">=" so that a NaN, for which every comparison is false, is
            // refused as well.
            if (!ParseReal(v, p.interval) || !(p.interval >= 0.01) || p.interval > 86400) {
                error = "--interval expects seconds from 0.01 to 86400, got '" + LogSafe(v) + "'";
                return false;
            }
        } else if (a == "--qos") {
            if (v != "0" && v != "1") {
                error = "--qos expects 0 or 1, got '" + LogSafe(v) + "'";
                return false;
            }
            p.qos = v == "1" ? 1 : 0;
        } else if (a == "--queue") {
            if (!ParseCount(v, 1, 10000000, n)) {
                error = "--queue expects a number of readings 1..10000000, got '" + LogSafe(v) + "'";
                return false;
            }
            p.mqtt.queue = static_cast<std::size_t>(n);
        } else if (a == "--batch-ms") {
            if (!ParseCount(v, 1, 10000, n)) {
                error = "--batch-ms expects milliseconds 1..10000, got '" + LogSafe(v) + "'";
                return false;
            }
            p.mqtt.batchMs = static_cast<int>(n);
        } else if (a == "--mqtt") {
            if (v != "5" && v != "3.1.1") {
                error = "--mqtt expects 5 or 3.1.1, got '" + LogSafe(v) + "'";
                return false;
            }
            p.mqtt.protocol = v == "5" ? 5 : 311;
            // An explicit version turns off the fallback from 5 to 3.1.1 that the default leaves
            // on.
            p.mqtt.fallback = false;   // the version named is the one spoken
        } else if (a == "--spool") {
            if (v.empty()) {
                error = "--spool needs a folder";
                return false;
            }
            p.mqtt.spoolDir = v;
        } else if (a == "--keep-going") {
            if (!ParseCount(v, 0, 1000000, n)) {
                error = "--keep-going expects a number of cycles 0..1000000, got '" + LogSafe(v) + "'";
                return false;
            }
            p.keepGoing = n;
        } else if (a == "-n") {
            if (!ParseCount(v, 0, 2000000000, n)) {
                error = "-n expects a number of readings (0: until SIGINT or SIGTERM), got '" + LogSafe(v) + "'";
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
            // Each --allow-commands first restores all commands and then narrows them by its LIST.
            // A later occurrence therefore replaces an earlier one.
            p.mqtt.subscribeCommands = true;
            p.policy.allowed = PLANT_ALL_COMMANDS;
            if (inlineValue && !ParseAllowedCommands(v, p.policy.allowed, error))
                return false;
        } else if (a == "--allow-fields") {
            if (!ParseAllowedFields(v, p.policy.fields, error))
                return false;
            p.fieldsGiven = true;
        } else if (a == "--allow-eeprom") {
            p.policy.eeprom = true;
        } else if (a == "--command-max-age") {
            if (!ParseReal(v, real) || !(real >= 0.1) || real > 86400) {
                error = "--command-max-age expects seconds from 0.1 to 86400, got '" + LogSafe(v) + "'";
                return false;
            }
            p.policy.maxAge = real;
        } else {
            error = "unexpected argument '" + LogSafe(a) + "'";
            return false;
        }
    }
    // --broker is the only required option. The tests below reject combinations that each option
    // alone would accept.
    if (!broker) {
        error = "publish needs --broker mqtt://HOST[:PORT]";
        return false;
    }
    // TLS without a certificate authority file is refused, so the broker's certificate is always
    // checked against a named authority.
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
    // The spool stores only the QoS-1 queue, so with QoS 0 it would hold nothing.
    if (!p.mqtt.spoolDir.empty() && p.qos != 1) {
        error = "--spool keeps the QoS-1 queue on disk: it needs --qos 1";
        return false;
    }
    // Field and EEPROM permissions only affect params commands, so they are refused unless
    // --allow-commands includes params.
    if ((p.fieldsGiven || p.policy.eeprom) &&
        (p.policy.allowed & PlantCommandBit(PlantCommandKind::Params)) == 0) {
        error = "--allow-fields and --allow-eeprom need --allow-commands with params";
        return false;
    }
    return true;
}

// Zeroes the whole of a text's buffer before it is let go: what held a
// password leaves no copy behind in freed memory.
void Wipe(std::string &s)
{
    // Growing to the capacity first means bytes beyond the current size, left from longer earlier
    // contents, are zeroed too. explicit_bzero is not removed as a dead store the way a plain
    // memset before clear could be. clear keeps the zeroed buffer allocated.
    s.resize(s.capacity());
    explicit_bzero(s.data(), s.size());
    s.clear();
}

// The user name and password: the file's first two lines (--credentials, or
// the one systemd hands over with LoadCredential=mqtt:…), or MXZ_MQTT_USER and
// MXZ_MQTT_PASSWORD. A file that others than its owner may read is refused.
// With `take` false (the check before the link opens) the file is checked and
// nothing is kept, and the environment is left alone.
bool LoadCredentials(PublishArgs &p, bool take, std::string &error)
{
    // The sources are tried in order: --credentials, then the file the service manager hands over,
    // then the environment. The environment is read only when no file applies.
    std::string file = p.credentials;
    // The service manager lets the service's user read the file it hands over
    // (by owner or by an access-list entry, which shows as the group's bit): only
    // others' bits count there.
    const bool fromService = file.empty() && !ServiceCredentialsFile().empty();
    if (fromService)
        file = ServiceCredentialsFile();
    if (!file.empty()) {
        // O_NONBLOCK keeps the open of a FIFO from waiting for a writer, and the S_ISREG test
        // below then refuses it. fstat on the open descriptor checks exactly the file that is then
        // read.
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            error = "cannot read the credentials file " + file + ": " + std::strerror(errno);
            if (fd >= 0)
                ::close(fd);
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            ::close(fd);
            error = "the credentials file " + file + " is not a regular file";
            return false;
        }
        // For a --credentials file any group or other bit refuses it, so 0640 fails. For the
        // service's file only other bits count, so 0640 passes there.
        if ((st.st_mode & (fromService ? S_IRWXO : (S_IRWXG | S_IRWXO))) != 0) {
            ::close(fd);
            error = "the credentials file " + file + " may be read by others than its owner; allow only its owner (chmod 600)";
            return false;
        }
        // Read into one buffer that is wiped after: no stream keeps a copy.
        char text[4096];
        std::size_t size = 0;
        // Reads until the buffer is full, end of file or an error. A failing read ends the loop
        // just as end of file does, with what was read so far.
        for (ssize_t n = 0; size < sizeof text && (n = ::read(fd, text + size, sizeof text - size)) > 0;)
            size += static_cast<std::size_t>(n);
        ::close(fd);
        const std::string_view all(text, size);
        // The user is everything before the first newline, the password everything up to the
        // second, and one trailing '\r' is cut from each. For example, "u\r\npw\r\n" gives user
        // "u" and password "pw". A single line gives an empty password.
        const std::size_t end1 = all.find('\n');
        std::string_view user = all.substr(0, end1);
        std::string_view password = end1 == std::string_view::npos ? std::string_view() : all.substr(end1 + 1);
        password = password.substr(0, password.find('\n'));
        for (std::string_view *v : {&user, &password}) {
            if (!v->empty() && v->back() == '\r')
                v->remove_suffix(1);
        }
        // A full buffer counts as too long even when the file is exactly 4096 bytes, since a
        // longer file cannot be told apart. With `take` false a valid file only passes the check
        // and nothing is copied.
        if (size == sizeof text)
            error = "the credentials file " + file + " is longer than " + std::to_string(sizeof text) + " bytes";
        else if (user.empty())
            error = "the credentials file " + file + " names no user on its first line";
        else if (take) {
            p.mqtt.user = std::string(user);
            p.mqtt.password = std::string(password);
        }
        // The stack buffer is zeroed on every path that read it, whether or not an error was set.
        explicit_bzero(text, sizeof text);
        return error.empty();
    }
    if (!take)
        return true;
    // The password is taken only together with a non-empty user. It is then zeroed in place in the
    // environment's storage. unsetenv runs in every case, even when no user was given.
    if (const char *user = std::getenv("MXZ_MQTT_USER"); user && *user) {
        p.mqtt.user = user;
        // Taken, then wiped where the environment keeps it (/proc/PID/environ shows it otherwise).
        if (char *password = std::getenv("MXZ_MQTT_PASSWORD")) {
            p.mqtt.password = password;
            explicit_bzero(password, std::strlen(password));
        }
    }
    ::unsetenv("MXZ_MQTT_PASSWORD");   // not inherited by anything started later
    return true;
}

// Runs before the link opens. It parses the arguments and checks the credentials file without
// keeping anything, so usage errors end with exit status 2 before the sensor or broker is touched.
int CheckPublish(const std::vector<std::string> &args)
{
    PublishArgs p;
    std::string error;
    if (!ParsePublish(args, p, error) || !LoadCredentials(p, false, error))
        return CliFail(EXIT_USAGE, error);
    const CliOptions &o = GetCliOptions();
    if (!o.NamesOneLink())
        return CliFail(EXIT_USAGE, "publish needs exactly one of --tcp and --serial");
    return EXIT_OK;
}

// Set only by OnStopSignal. Pause, Cycle and the main loop poll it. sig_atomic_t makes the write
// from the handler well defined.
volatile std::sig_atomic_t g_stop = 0;
void OnStopSignal(int)
{
    g_stop = 1;
    SignalStop();   // a wait for the sensor or the broker under way ends at once
}

// Compact form: one line with no blanks between members, which SummaryDue relies on to cut off the
// braces.
std::string Json(const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString(); }

std::string LocalTimeText()
{
    char text[ISO_TIME_SIZE];
    PutLocalTime(text);
    // The whole buffer is taken, with its size as the string's length, not up to a terminating
    // zero.
    return std::string(text, sizeof text);
}

double WallSeconds()
{
    using namespace std::chrono;
    // Wall-clock seconds since the epoch. They are used only as the `now` of a command's arrival,
    // for checks against times the sender states. Intervals use Timer() instead.
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// A text that differs for every start: 16 hexadecimal digits from the system's randomness.
std::string NewSessionText()
{
    std::random_device random;
    char text[17];
    // Each call of random_device yields an unsigned int printed as exactly eight hex digits,
    // giving 16 digits in all. The buffer of 17 leaves room for the terminating zero.
    std::snprintf(text, sizeof text, "%08x%08x", random(), random());
    return text;
}

// The sensor's name in the topics: MODEL-SERIAL, with anything a name may not hold made a '-'.
std::string DefaultId()
{
    // Built from the health record of the connection just made, with a fixed model text when none
    // was reported. For example, model "A B" and serial 7 give "A-B-7", which NameText would
    // accept.
    LinkState &linkState = Session().linkState;
    std::string id = (linkState.health.model.empty() ? std::string("K-ORB-MX") : linkState.health.model) + "-" +
                     std::to_string(linkState.health.serialNo);
    for (char &c : id) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.')
            c = '-';
    }
    return id;
}

// The link the command line names ("tcp 127.0.0.1:5000"), whether or not it is open.
std::string LinkText()
{
    // The link options are applied first, so the text is right even before any link has been
    // opened, as in Run's first status line.
    ApplyLinkOptions(GetCliOptions());
    return CurrentLinkKind().shortText();
}

// The retained info payload. The serial comes from the hardware record, and the model and version
// texts come from the session state filled by the handshake.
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

// One member per entry of PSET_FIELDS, keyed by the field's file tag. Each holds the numeric value
// and, when ParameterMeaning gives a non-empty text, that text as well.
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

// A number for a JSON text, or null.
QJsonValue Figure(double v, bool present) { return present ? QJsonValue(std::round(v * 1000) / 1000) : QJsonValue(); }

// The publisher's loop: the sensor's side on this thread, the broker's on the channel's.
class Publisher {
public:
    explicit Publisher(const PublishArgs &args) : args_(args) {}
    int Run();

private:
    bool ConnectSensor();
    void SensorUp();
    void SensorLost(const std::string &cause);
    void Cycle();
    void Reading();
    void ServeCommands();
    void Serve(const MqttCommand &arrived);
    bool RunCommand(const PlantCommand &c, std::string &error);
    void PublishParams();
    void SetLink(const std::string &word, const std::string &cause);
    void Health(bool now);
    // Blocks until `seconds` pass, or a signal, a command or the broker's
    // connection changing wakes it.
    void Pause(double seconds);
    void SummaryDue(double t);

    PublishArgs args_;
    MqttChannel channel_;
    std::string session_ = NewSessionText();
    bool sensorUp_ = false;
    // -1 until the first sensor answers. SensorUp compares each later handshake's serial against
    // it.
    int serial_ = -1;   // the serial number of the sensor first met on the link
    // nextTry_ is a Timer() time before which no reconnect is tried. backoff_ doubles after each
    // loss up to 30 s (1, 2, 4, 8, 16, 30) and falls back to 1 once the sensor answers.
    double nextTry_ = 0;
    double backoff_ = 1;
    std::string lastConnectFailure_;
    long failuresInRow_ = 0;
    unsigned long faults_ = 0;
    unsigned long seq_ = 0;
    unsigned long readings_ = 0;
    // Far in the past, so the first EEPROM command sees a very large sinceEeprom.
    double lastEeprom_ = -1e9;
    // Health as last published.
    std::string word_ = "disconnected";
    std::string cause_ = "not connected yet";
    std::string since_;
    // Far enough back that the first Health(false) publishes at once.
    double lastHealth_ = -10;
    double rateStart_ = 0;
    unsigned long rateCount_ = 0;
    double readingsPerSecond_ = 0;
    // --interval
    double summaryStart_ = 0;
    std::string summaryStartText_;
    RunningStats summary_;
    CapabilityStats capability_{1.0};   // M-VALUE in pixels, for cp and cpk
    unsigned long summaryCount_ = 0, noValue_ = 0, ok_ = 0, above_ = 0, below_ = 0;
};

// On failure lastConnectFailure_ holds the reason, and the link is closed so the next attempt
// starts from a closed link.
bool Publisher::ConnectSensor()
{
    if (ReopenSensorLink(lastConnectFailure_))
        return true;
    CloseLink();
    return false;
}

void Publisher::Pause(double seconds)
{
    // Waits in slices of at most a second and returns early on a stop, when the time is up, or
    // when WaitOnDescriptor reports Woken. For example, 2.5 s waits 1000, 1000 and 500 ms.
    // std::ceil turns a sub-millisecond remainder into 1 ms rather than 0.
    const double end = Timer() + seconds;
    for (;;) {
        ServiceAlive();
        const double left = end - Timer();
        if (g_stop || left <= 0)
            return;
        // A block of a second at most: the service manager's watchdog hears from it meanwhile.
        if (WaitOnDescriptor(-1, static_cast<int>(std::ceil(std::min(left, 1.0) * 1000.0))) == DescriptorWait::Woken)
            return;
    }
}

// Publishes only on a change of word or cause. since_ then marks the moment of that change.
void Publisher::SetLink(const std::string &word, const std::string &cause)
{
    if (word_ == word && cause_ == cause)
        return;
    word_ = word;
    cause_ = cause;
    since_ = LocalTimeText();
    Health(true);
}

// The rate is recomputed at most once a second from the readings counted since the last time. For
// example, 47 readings over 1.2 s give 39.17, shown as 39.2. Without `now` the health topic is
// republished at most once a second, and the service status line follows each publication.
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
    o.insert("session", QString::fromStdString(session_));
    o.insert("link", QString::fromStdString(word_));
    o.insert("cause", QString::fromStdString(cause_));
    o.insert("since", QString::fromStdString(since_));
    o.insert("faults", static_cast<double>(faults_));
    // The rate is reported as 0 whenever the link is not "connected", whatever readingsPerSecond_
    // last held.
    o.insert("readings_per_s", word_ == "connected" ? std::round(readingsPerSecond_ * 10) / 10 : 0.0);
    o.insert("dropped", static_cast<double>(channel_.Dropped()));
    o.insert("queued", static_cast<double>(channel_.Queued()));
    channel_.SetRetained("health", Json(o));
    ServiceStatus("sensor " + word_ + (cause_.empty() ? "" : " (" + cause_ + ")") + "; " +
                  (channel_.Connected() ? "broker connected" : "broker: " + channel_.LastBrokerLine()));
}

// The sensor answered the handshake: what it is, and whether it is still the one first met.
void Publisher::SensorUp()
{
    // Called after every successful handshake. It resets the backoff and the failure run, then
    // republishes info and params as retained topics so they describe the sensor now on the link.
    sensorUp_ = true;
    backoff_ = 1;
    failuresInRow_ = 0;
    const int serial = Session().records.hwinfo.SER_NO;
    std::string cause;
    if (serial_ >= 0 && serial != serial_) {
        cause = "sensor replaced: serial " + std::to_string(serial_) + " -> " + std::to_string(serial);
        std::fprintf(stderr, "mx-zelph-cli: %s; its info and parameters are published again under %s\n",
                     cause.c_str(), args_.id.c_str());
    }
    // Takes the new serial, so a later change is compared against this sensor.
    serial_ = serial;
    std::fprintf(stderr, "mx-zelph-cli: sensor connected: %s\n", LogSafe(TrimLineFeeds(Session().szVersion)).c_str());
    channel_.SetRetained("info", InfoJson());
    PublishParams();
    SetLink("connected", cause);
}

// The line on standard error and the health change come only when the word or cause differs, so a
// run of identical failed reconnects stays quiet. Each call still schedules the next try and
// doubles the backoff.
void Publisher::SensorLost(const std::string &cause)
{
    CloseLink();
    sensorUp_ = false;
    failuresInRow_ = 0;
    if (word_ != "disconnected" || cause_ != cause) {
        std::fprintf(stderr, "mx-zelph-cli: sensor: %s; trying again in %.0f s\n", cause.c_str(), backoff_);
        SetLink("disconnected", cause);
    }
    nextTry_ = Timer() + backoff_;
    backoff_ = backoff_ * 2 > 30 ? 30 : backoff_ * 2;
}

void Publisher::PublishParams() { channel_.SetRetained("params", ParamsJson(Session().records.pset)); }

// The tolerance band of the tolerance test, in pixels: the set-point and its
// tolerances, the limits kept on the line as the test keeps them. Capability is
// taken of M-VALUE against it: the sensor and the tolerance test judge pixels,
// and M-VAL[um] is the sensor's own calibrated value (slope and offset), which
// a band converted by the slope alone would miss by the offset. Cp and Cpk are
// ratios: they are the same in any unit the readings and the band share.
ToleranceLimits PixelToleranceBand()
{
    const int pixels = Session().records.hwinfo.PIXELS;
    const int s = MeasuringSetPoint();
    int tu = 0, tl = 0;
    ToleranceBand(tu, tl);
    ToleranceLimits band;
    // The sums pass through int16_t, then are clipped to pixels 1 .. pixels-1. For example,
    // set-point 500, tolerances 20 above and 30 below on 1024 pixels give lower 470 and upper 520.
    band.upper = std::min<int>(static_cast<int16_t>(s + tu), pixels - 1);
    band.lower = std::max<int>(static_cast<int16_t>(s - tl), 1);
    return band;
}

void Publisher::SummaryDue(double t)
{
    // Fires once the interval has elapsed. The window restarts even when nothing was counted, and
    // an empty window publishes nothing.
    if (t - summaryStart_ < args_.interval)
        return;
    const double seconds = t - summaryStart_;
    const std::string start = summaryStartText_;
    summaryStart_ = t;
    summaryStartText_ = LocalTimeText();
    if (summaryCount_ == 0)
        return;
    // summary_ holds only readings with a value. An interval made wholly of readings without a
    // value still publishes its counts, with mean, min, max and std null.
    const bool any = summary_.count > 0;
    QJsonObject o;
    o.insert("seq", static_cast<double>(++seq_));
    o.insert("start", QString::fromStdString(start));
    o.insert("seconds", std::round(seconds * 1000) / 1000);
    o.insert("unit", "um");
    o.insert("count", static_cast<double>(summaryCount_));
    o.insert("no_value", static_cast<double>(noValue_));
    o.insert("mean", Figure(summary_.mean, any));
    o.insert("min", Figure(summary_.min, any));
    o.insert("max", Figure(summary_.max, any));
    o.insert("std", Figure(summary_.stddev(), any));
    o.insert("ok", static_cast<double>(ok_));
    o.insert("above", static_cast<double>(above_));
    o.insert("below", static_cast<double>(below_));
    // Null without a band (hardware modes 1 and 3 hold no tolerances here) or without spread.
    const CapabilityFigures capability = capability_.figures(PixelToleranceBand());
    o.insert("cp", Figure(capability.cp, std::isfinite(capability.cp)));
    o.insert("cpk", Figure(capability.cpk, std::isfinite(capability.cpk)));
    // The channel adds the session: the members without the braces.
    std::string members = Json(o);
    // Json yields "{...}". Cutting the first and last character leaves the members for the channel
    // to place beside the session.
    members = members.substr(1, members.size() - 2);
    channel_.Publish(MqttChannel::Kind::Summary, members.data(), members.size(), args_.qos);
    // Every accumulator restarts, so each summary covers exactly one window.
    summary_.clear();
    capability_.clear();
    summaryCount_ = noValue_ = ok_ = above_ = below_ = 0;
}

void Publisher::Reading()
{
    // Counted before anything else, so -n and the rate include readings without a value and those
    // folded into a summary.
    ++rateCount_;
    ++readings_;
    const RAW &raw = Session().records.raw;
    const bool value = MeasurementHasValue(raw, Session().records.pset.Eval_Mode);
    const ToleranceState state = MeasuredToleranceState();
    if (args_.interval > 0) {
        ++summaryCount_;
        if (!value) {
            ++noValue_;
            return;
        }
        // The micrometre value goes into the summary statistics, while the pixel value goes to
        // capability because the band is in pixels.
        summary_.add(static_cast<double>(static_cast<int32_t>(raw.M_VAL_um)));
        capability_.add(static_cast<double>(raw.M_VALUE));
        switch (state) {
        case TOL_ABOVE: ++above_; break;
        case TOL_BELOW: ++below_; break;
        default: ++ok_; break;
        }
        return;
    }
    // {"seq":N,"time":"…","value_um":V,"value_px":P,"edge_left":L,"edge_right":R,"edges":E,"tolerance":"ok"}
    char text[MqttChannel::SLOT_SIZE];
    char *const end = text + sizeof text;
    // The text is built in place with to_chars and no allocation. The return pointers of to_chars
    // are used without a check because the static_assert below bounds the longest possible text.
    char *at = PutText(text, "{\"seq\":");
    at = std::to_chars(at, end, ++seq_).ptr;
    at = PutText(at, ",\"time\":\"");
    at = PutLocalTime(at);
    at = PutText(at, "\",\"value_um\":");
    at = value ? std::to_chars(at, end, static_cast<int32_t>(raw.M_VAL_um)).ptr : PutText(at, "null");
    at = PutText(at, ",\"value_px\":");
    at = value ? std::to_chars(at, end, raw.M_VALUE).ptr : PutText(at, "null");
    at = PutText(at, ",\"edge_left\":");
    at = std::to_chars(at, end, raw.E_LEFT).ptr;
    at = PutText(at, ",\"edge_right\":");
    at = std::to_chars(at, end, raw.E_RIGHT).ptr;
    at = PutText(at, ",\"edges\":");
    at = std::to_chars(at, end, raw.EDGES).ptr;
    at = PutText(at, ",\"tolerance\":");
    if (value) {
        *at++ = '"';
        at = PutText(at, ToleranceWord(state));
        *at++ = '"';
    } else {
        at = PutText(at, "null");
    }
    *at++ = '}';
    channel_.Publish(MqttChannel::Kind::Reading, text, static_cast<std::size_t>(at - text), args_.qos);
}
// The longest reading, with each number at its widest and the time text added, must be shorter
// than a slot. Every text built above therefore fits, including its closing brace.
static_assert(sizeof "{\"seq\":18446744073709551615,\"time\":\"\",\"value_um\":-2147483648,\"value_px\":65535,"
                     "\"edge_left\":65535,\"edge_right\":65535,\"edges\":65535,\"tolerance\":\"above\"}" +
                      ISO_TIME_SIZE <
                  MqttChannel::SLOT_SIZE,
              "a reading must fit a slot");

// Runs a command that passed the checks that need no sensor.
bool Publisher::RunCommand(const PlantCommand &c, std::string &error)
{
    DeviceRecords &records = Session().records;
    switch (c.kind) {
    case PlantCommandKind::Teach:
        if (PushTEACH() == 0)
            return true;
        break;
    case PlantCommandKind::Reset:
        if (PushRESET() == 0)
            return true;
        break;
    case PlantCommandKind::Params: {
        // The fields named change the record the sensor holds now, nothing else.
        const int memory = c.eeprom ? EEPROM : RAM;
        const RecordRead<PSET> held = ReadPSET(memory);
        if (!held.ok()) {
            error = "the sensor's record could not be read: " + SensorFailureText();
            return false;
        }
        PSET record = held.record;
        error = ApplyPlantFields(c, record, records);
        if (!error.empty())
            return false;
        // Stamped before the send, so a failed EEPROM write also sets the time PlantCommandRefusal
        // later gets as sinceEeprom.
        if (c.eeprom)
            lastEeprom_ = Timer();
        if (SendPSET(record, memory))
            return true;
        break;
    }
    }
    // Reached only when the sensor did not take the command. A field error from ApplyPlantFields
    // returns earlier with its own text.
    error = "the sensor did not take it: " + SensorFailureText();
    return false;
}

void Publisher::Serve(const MqttCommand &arrived)
{
    // An oversized payload is never parsed: an empty command gets the arrived name and an error
    // instead.
    PlantCommand c = arrived.tooLarge ? PlantCommand {} : ParsePlantCommand(arrived.name, arrived.payload.data(),
                                                                            arrived.payload.size());
    if (arrived.tooLarge) {
        c.name = arrived.name;
        c.error = "payload longer than " + std::to_string(COMMAND_PAYLOAD_MAX) + " bytes";
    }
    PlantArrival arrival;
    arrival.retained = arrived.retained;
    // How long the command waited is measured on the steady clock the channel stamped it with,
    // while `now` is wall time for times the sender states.
    arrival.waited = SteadySeconds() - arrived.arrived;
    arrival.expiryLeft = arrived.expiryLeft;
    arrival.now = WallSeconds();
    arrival.sinceEeprom = Timer() - lastEeprom_;
    std::string error = PlantCommandRefusal(c, args_.policy, arrival);
    // The policy checks come first, so a refused command is refused for that reason even while the
    // sensor is away.
    if (error.empty() && !sensorUp_)
        error = "the sensor is not connected (" + cause_ + ")";
    bool ok = false;
    if (error.empty()) {
        ok = RunCommand(c, error);
        // What the sensor holds now, whatever happened.
        if (const RecordRead<PSET> now = ReadPSET(RAM); now.ok())
            Session().records.pset = now.record;
        PublishParams();
    }
    channel_.PublishResult(arrived, PlantResultJson(c, ok, error));
    std::fprintf(stderr, "mx-zelph-cli: command %s%s%s: %s\n", LogSafe(c.name).c_str(), c.id.empty() ? "" : " ",
                 LogSafe(c.id).c_str(), ok ? "done" : ("refused: " + LogSafe(error)).c_str());
}

// Drains every queued command, so commands run only between measuring cycles, never during one.
void Publisher::ServeCommands()
{
    MqttCommand arrived;
    while (channel_.TakeCommand(arrived))
        Serve(arrived);
}

void Publisher::Cycle()
{
    LinkState &linkState = Session().linkState;
    // Success clears the run of failures and restores "connected" after a ride-through.
    if (MeasureOnce()) {
        failuresInRow_ = 0;
        if (word_ != "connected")
            SetLink("connected", "");
        Reading();
        return;
    }
    if (g_stop)
        return;   // a signal ended the wait: no fault of the sensor
    ++faults_;
    ++failuresInRow_;
    const std::string cause = LinkFailureText();
    // A link closed by the peer, or not open, is lost at once, whatever --keep-going allows.
    const bool closed = linkState.health.cause == LinkFault::PeerClosed || linkState.health.cause == LinkFault::NotOpen ||
                        linkState.health.peerClosed;
    if (closed || failuresInRow_ > args_.keepGoing) {
        SensorLost(cause.empty() ? std::string("the link failed") : cause);
        return;
    }
    SetLink("not answering", cause);
    std::fprintf(stderr, "mx-zelph-cli: cycle failed (%ld of %ld in a row ridden through): %s\n", failuresInRow_,
                 args_.keepGoing, cause.c_str());
}

// Without --id the sensor must answer once, because its model and serial name the topics. After
// that the channel starts, "online" is set, and the loop serves commands, measures, summarises and
// reports health until a stop or the -n count. Its end publishes "stopped" before the channel
// stops, so "offline" comes last.
int Publisher::Run()
{
    since_ = LocalTimeText();
    // Without --id the sensor names itself: it must answer once before the broker hears of it.
    bool met = false;
    if (args_.id.empty()) {
        ServiceReady("waiting for the sensor on " + LinkText());
        while (!g_stop && !ConnectSensor()) {
            std::fprintf(stderr, "mx-zelph-cli: sensor: %s; trying again in %.0f s\n", lastConnectFailure_.c_str(),
                         backoff_);
            Pause(backoff_);
            backoff_ = backoff_ * 2 > 30 ? 30 : backoff_ * 2;
        }
        if (g_stop)
            return EXIT_OK;
        met = true;
        args_.id = DefaultId();
    }
    // For example, root "mx-zelph" and id "A-B-7" give "mx-zelph/A-B-7/".
    args_.mqtt.topicPrefix = args_.root + "/" + args_.id + "/";
    args_.mqtt.clientId = args_.clientId.empty() ? "mx-zelph-" + args_.id : args_.clientId;
    args_.mqtt.session = session_;
    std::string error;
    const bool started = channel_.Start(args_.mqtt, error);
    // Wiped whether or not the start succeeded, so no copy stays in args_.
    Wipe(args_.mqtt.password);   // the MQTT library keeps the one copy it needs to connect again
    if (!started)
        return CliFail(EXIT_USAGE, error);
    std::fprintf(stderr, "mx-zelph-cli: publishing %s to %s:%d under %s as client %s, session %s\n",
                 LinkText().c_str(), args_.mqtt.host.c_str(), args_.mqtt.port, args_.mqtt.topicPrefix.c_str(),
                 args_.mqtt.clientId.c_str(), session_.c_str());
    ServiceReady("publishing " + LinkText() + " under " + args_.mqtt.topicPrefix);
    channel_.SetRetained("status", "online");
    if (met)
        SensorUp();
    Health(true);
    // A counted run (-n) delivers what it takes: it begins once the first
    // attempt to reach the broker has ended, so that QoS 0 readings are not
    // taken before there is a connection to hand them to.
    if (args_.cycles > 0) {
        const double until = Timer() + 15;
        // Ends once the broker is connected, or an attempt has left a line, or 15 s have passed,
        // or a signal arrives.
        while (!g_stop && !channel_.Connected() && channel_.LastBrokerLine().empty() && Timer() < until)
            Pause(until - Timer());   // the channel wakes it when the attempt ends
    }
    rateStart_ = summaryStart_ = Timer();
    summaryStartText_ = LocalTimeText();
    const double t0 = Timer();
    int status = EXIT_OK;
    // With -n 0 only a signal or a broker refusal ends the loop.
    while (!g_stop && (args_.cycles == 0 || readings_ < static_cast<unsigned long>(args_.cycles))) {
        ServiceAlive();
        // A refusal from the broker ends the run. Unlike a lost sensor or broker, nothing
        // reconnects after it.
        if (channel_.Refused(error)) {
            status = CliFail(EXIT_SENSOR, error);
            break;
        }
        if (!sensorUp_) {
            // While waiting to reconnect, commands are still answered, each refused as the sensor
            // is not connected, and health keeps going out.
            if (Timer() < nextTry_) {
                ServeCommands();   // answered: the sensor is not connected
                Health(false);
                Pause(std::min(1.0, nextTry_ - Timer()));   // a command wakes it
                continue;
            }
            // A failed reconnect goes through SensorLost, which sets the next try and doubles the
            // backoff.
            if (!ConnectSensor()) {
                SensorLost(lastConnectFailure_);
                continue;
            }
            SensorUp();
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
    ServiceStopping();
    // The last word on health: stopped, then the channel's "offline".
    if (status == EXIT_OK)
        SetLink("stopped", g_stop ? "stopped by a signal" : "the readings asked for were taken");
    channel_.Stop();
    CloseLink();
    // cycles counts readings taken, whether or not they reached the broker. The rate is 0 when no
    // time passed.
    std::fprintf(stderr, "cycles=%lu seconds=%s rate=%s\n", readings_, FormatFixed(seconds, 3).c_str(),
                 FormatFixed(seconds > 0 ? static_cast<double>(readings_) / seconds : 0.0, 1).c_str());
    // -n promises readings delivered: a run that could not hand them all to the broker failed.
    if (status == EXIT_OK && args_.cycles > 0 && !channel_.AllDelivered()) {
        const std::string last = channel_.LastBrokerLine();
        status = CliFail(EXIT_SENSOR, "not every reading reached the broker (" + std::to_string(channel_.Queued()) +
                                          " still queued, " + std::to_string(channel_.Dropped()) + " dropped); " +
                                          (last.empty() ? "the broker was never reached" : "last: " + last));
    }
    return status;
}

// The arguments are parsed and the credentials taken. Core dumps are shut off when a password is
// held, and SIGINT and SIGTERM are routed to OnStopSignal for the run, with the earlier handlers
// restored after it. The password is wiped on every path.
int RunPublish(const std::vector<std::string> &args)
{
    PublishArgs p;
    std::string error;
    if (!ParsePublish(args, p, error) || !LoadCredentials(p, true, error)) {
        Wipe(p.mqtt.password);
        return CliFail(EXIT_USAGE, error);
    }
    if (!p.mqtt.password.empty()) {
        // A process that holds a password leaves no core dump and cannot be read by a debugger of the same user.
        const rlimit none {0, 0};
        ::setrlimit(RLIMIT_CORE, &none);
        ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    }
    g_stop = 0;
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    // Calls interrupted by the signal restart. Waits are ended by SignalStop in the handler
    // instead.
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    struct sigaction oldInt {};
    struct sigaction oldTerm {};
    ::sigaction(SIGINT, &sa, &oldInt);
    ::sigaction(SIGTERM, &sa, &oldTerm);
    SetStatusEcho(false);   // the publisher says what happens in lines of its own
    Publisher publisher(p);   // copied, not moved: a moved short text leaves its bytes behind
    Wipe(p.mqtt.password);
    const int status = publisher.Run();
    ::sigaction(SIGINT, &oldInt, nullptr);
    ::sigaction(SIGTERM, &oldTerm, nullptr);
    return status;
}

// Registers the command: CheckPublish runs before the link opens and RunPublish does the work.
const CliRegistrar publish({
    "publish",
    "keep measuring and publish to an MQTT broker (the plant's view of the sensor)",
    "usage: mx-zelph-cli LINK publish --broker mqtt://HOST[:PORT] [options]\n"
    "\n"
    "Keeps the sensor measured and publishes to the broker, under ROOT/ID/:\n"
    "  status       online / offline (retained; the broker's last will is offline)\n"
    "  health       session, link state and cause, faults, readings per second,\n"
    "               dropped and queued readings (retained)\n"
    "  info         model, serial number, firmware, hardware type, pixels, link (retained)\n"
    "  params       the sensor's RAM record, each field by its file name (retained)\n"
    "  measurement  {\"session\",\"readings\":[{seq, time, value_um, value_px,\n"
    "               edge_left, edge_right, edges, tolerance}, ...]}; a reading\n"
    "               without a value has value_um, value_px and tolerance null\n"
    "  summary      with --interval: count, no_value, mean, min, max, std, ok,\n"
    "               above, below per interval; cp, cpk of M-VALUE against the\n"
    "               set-point and tolerances in pixels (short-term sd from the\n"
    "               moving ranges), null without a band or without spread\n"
    "  cmd/teach, cmd/reset, cmd/params  commands, only with --allow-commands;\n"
    "               each answered on cmd/result\n"
    "\n"
    "Options:\n"
    "  -n READINGS           end after so many readings (default 0: never), then\n"
    "                        print 'cycles=N seconds=S rate=R' as measure does;\n"
    "                        exit 1 when not all of them reached the broker\n"
    "  --broker URL          mqtt://HOST[:PORT] (1883) or mqtts://HOST[:PORT] (8883)\n"
    "  --id NAME             the sensor's name in the topics (default MODEL-SERIAL)\n"
    "  --client-id ID        the MQTT client id (default mx-zelph-NAME)\n"
    "  --topic-root ROOT     default mx-zelph\n"
    "  --interval SECONDS    one summary per interval instead of the readings\n"
    "  --batch-ms MS         no reading waits longer before it goes (default 20)\n"
    "  --qos 0|1             for readings and summaries (default 0; the rest 1)\n"
    "  --queue N             QoS-1 readings kept while the broker is away\n"
    "                        (default 100000; beyond, the oldest go, counted)\n"
    "  --spool DIR           keep the QoS-1 queue in DIR too (needs --qos 1), so\n"
    "                        that a restart or a power cut loses nothing taken\n"
    "  --credentials FILE    user name and password, one per line; the file must\n"
    "                        be readable by its owner only (or systemd's\n"
    "                        LoadCredential=mqtt, or MXZ_MQTT_USER and\n"
    "                        MXZ_MQTT_PASSWORD in the environment)\n"
    "  --cafile F [--cert F --key F]   TLS, with an mqtts:// broker\n"
    "  --mqtt 5|3.1.1        the protocol (default 5, falling back to 3.1.1)\n"
    "  --allow-commands[=LIST]  serve the command topics (off by default); LIST\n"
    "                        of teach, reset, params (default all three)\n"
    "  --allow-fields LIST   fields params may change (default Teach-Value,\n"
    "                        Upper-Tolerance, Lower-Tolerance)\n"
    "  --allow-eeprom        params may write the EEPROM (one write a minute)\n"
    "  --command-max-age S   refuse a command older than S seconds (default 10)\n"
    "  --keep-going N        ride through up to N failed cycles in a row (default 3)\n"
    "\n"
    "Every attempt to reach the broker ends in one line on standard error naming\n"
    "its cause. It does not end when the broker or the sensor goes away: it says\n"
    "so on health and standard error and tries again (1 s, doubling to 30 s).\n"
    "SIGINT or SIGTERM: health says stopped, offline is published and it exits 0.\n"
    "Exit status 1 when the broker refuses the credentials, 2 on wrong usage (a\n"
    "credentials file others may read included).\n",
    false,
    45,
    RunPublish,
    CheckPublish,
});

} // namespace
