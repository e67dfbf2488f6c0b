/*
 * Runs a real mosquitto broker and a libmosquitto client for tests. Broker::Start writes a
 * configuration into the broker's temporary folder, starts mosquitto as a child process and polls
 * the port until it accepts connections; Stop signals the process and waits for it. Subscriber
 * wraps a client whose network loop runs on libmosquitto's thread: the connect and message
 * callbacks run there, so the subscribed patterns and received messages are shared under one
 * mutex. WaitFor polls that message list, and Seqs pulls the sequence numbers out of measurement
 * payloads.
 */
#include "broker.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <mosquitto.h>

#include <csignal>
#include <fstream>
#include <pwd.h>
#include <unistd.h>

namespace {

// Listening on port 0 lets the system pick a free port; the server closes when s goes out of
// scope, and 0 is returned if listening fails.
int FreePort()
{
    QTcpServer s;
    if (!s.listen(QHostAddress::LocalHost, 0))
        return 0;
    return s.serverPort();
}

// True when a TCP connection to the loopback port succeeds within 200 ms.
bool Accepts(int port)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    return s.waitForConnected(200);
}

// Runs mosquitto_lib_init once, through the function-local static in the Subscriber constructor.
struct LibInit {
    LibInit() { mosquitto_lib_init(); }
};

} // namespace

Broker::Broker() = default;
Broker::~Broker() { Stop(); }

bool Broker::Start(const std::string &extra)
{
    // The port is picked only on the first start, so a restart listens where clients with
    // persistent sessions reconnect.
    if (port_ == 0)
        port_ = FreePort();
    const std::string conf = dir() + "/broker.conf";
    // Started as root, mosquitto would become the user "mosquitto", who may not read our folder.
    const passwd *me = ::getpwuid(::getuid());
    // allow_anonymous true is written only when the extra lines do not set it themselves, as the
    // broker refusing anonymous clients does.
    std::ofstream(conf) << "user " << (me ? me->pw_name : "root") << "\n"
                        << "listener " << port_ << " 127.0.0.1\n"
                        << "persistence true\npersistence_location " << dir() << "/\n"
                        << "max_queued_messages 0\nmax_inflight_messages 100\n"
                        << "log_dest file " << dir() << "/broker.log\n"
                        << (extra.find("allow_anonymous") == std::string::npos ? "allow_anonymous true\n" : "")
                        << extra;
    proc_ = std::make_unique<QProcess>();
    // Forwarded channels send the broker's own output straight to the test's stdout and stderr.
    proc_->setProcessChannelMode(QProcess::ForwardedChannels);
    proc_->start("mosquitto", {"-c", QString::fromStdString(conf)});
    if (!proc_->waitForStarted(5000)) {
        error_ = "mosquitto did not start (is it installed? scripts/setup.sh installs it)";
        return false;
    }
    // Up to 100 tries, each a connect of at most 200 ms followed by a 50 ms pause.
    for (int i = 0; i < 100; ++i) {
        if (Accepts(port_))
            return true;
        QThread::msleep(50);
    }
    error_ = "mosquitto does not listen on port " + std::to_string(port_);
    return false;
}

void Broker::Stop(bool kill)
{
    if (!proc_)
        return;
    ::kill(static_cast<pid_t>(proc_->processId()), kill ? SIGKILL : SIGTERM);
    // If the broker has not ended within 10 s, QProcess kills it and waits 3 s more.
    if (!proc_->waitForFinished(10000)) {
        proc_->kill();
        proc_->waitForFinished(3000);
    }
    // Dropping the process makes a second Stop, as from the destructor, return at once.
    proc_.reset();
}

Subscriber::Subscriber(const std::string &id, bool clean)
{
    static LibInit init;
    // The Subscriber itself is the userdata, which the static callbacks cast back to reach its
    // state.
    client_ = mosquitto_new(id.c_str(), clean, this);
    mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_message_callback_set(client_, OnMessage);
    mosquitto_connect_callback_set(client_, OnConnect);
    // Reconnects every second, without growing the delay.
    mosquitto_reconnect_delay_set(client_, 1, 1, false);
}

Subscriber::~Subscriber()
{
    // Disconnects, stops the network thread (forced), then frees the client, so no callback runs
    // after destruction.
    mosquitto_disconnect(client_);
    mosquitto_loop_stop(client_, true);
    mosquitto_destroy(client_);
}

bool Subscriber::Connect(int port, const std::string &user, const std::string &password, const std::string &cafile)
{
    if (!user.empty())
        mosquitto_username_pw_set(client_, user.c_str(), password.c_str());
    // TLS with only a CA file is configured before connecting; a failure there returns false
    // without connecting.
    if (!cafile.empty() && mosquitto_tls_set(client_, cafile.c_str(), nullptr, nullptr, nullptr, nullptr) != 0)
        return false;
    // Connects to the loopback address with a 10 s keepalive, then starts the library's network
    // thread.
    if (mosquitto_connect(client_, "127.0.0.1", port, 10) != MOSQ_ERR_SUCCESS)
        return false;
    return mosquitto_loop_start(client_) == MOSQ_ERR_SUCCESS;
}

// Runs on the network thread after each connect; rc 0 means the broker accepted, and every stored
// pattern is subscribed again.
void Subscriber::OnConnect(mosquitto *m, void *self, int rc)
{
    auto *s = static_cast<Subscriber *>(self);
    if (rc != 0)
        return;
    std::lock_guard<std::mutex> guard(s->lock_);
    for (const auto &[pattern, qos] : s->patterns_)
        mosquitto_subscribe(m, nullptr, pattern.c_str(), qos);
}

// The pattern is stored before subscribing so OnConnect repeats it after a reconnect; the lock is
// released before the library call.
bool Subscriber::Subscribe(const std::string &pattern, int qos)
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        patterns_.emplace_back(pattern, qos);
    }
    return mosquitto_subscribe(client_, nullptr, pattern.c_str(), qos) == MOSQ_ERR_SUCCESS;
}

bool Subscriber::Publish(const std::string &topic, const std::string &payload, int qos, bool retain)
{
    return mosquitto_publish(client_, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), qos,
                             retain) == MOSQ_ERR_SUCCESS;
}

// Copies topic and payload into the list under the lock, because the message belongs to the
// library.
void Subscriber::OnMessage(mosquitto *, void *self, const mosquitto_message *m)
{
    auto *s = static_cast<Subscriber *>(self);
    std::lock_guard<std::mutex> guard(s->lock_);
    s->messages_.push_back({m->topic, std::string(static_cast<const char *>(m->payload),
                                                  static_cast<std::size_t>(m->payloadlen)),
                            m->retain});
}

// Returns a copy taken under the lock, so callers can read it while messages keep arriving.
std::vector<Received> Subscriber::Messages() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return messages_;
}

void Subscriber::Clear()
{
    std::lock_guard<std::mutex> guard(lock_);
    messages_.clear();
}

// Scans the list every 20 ms and once more when ms is reached: with ms = 100 there are six scans,
// at 0, 20, 40, 60, 80 and 100 ms, before -1.
int Subscriber::WaitFor(const std::string &suffix, const std::string &part, int ms, std::size_t from) const
{
    for (int waited = 0;; waited += 20) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            for (std::size_t i = from; i < messages_.size(); ++i) {
                const Received &r = messages_[i];
                // The topic must end with suffix and the payload contain part; an empty part
                // matches any payload.
                if (r.topic.size() >= suffix.size() &&
                    r.topic.compare(r.topic.size() - suffix.size(), suffix.size(), suffix) == 0 &&
                    r.payload.find(part) != std::string::npos)
                    return static_cast<int>(i);
            }
        }
        if (waited >= ms)
            return -1;
        QThread::msleep(20);
    }
}

// Only topics ending in "/measurement" (12 characters) count; each "seq": key in a payload yields
// the number that stol parses right after its 6 characters.
std::vector<long> Seqs(const std::vector<Received> &messages)
{
    std::vector<long> seqs;
    for (const Received &r : messages) {
        if (r.topic.size() < 12 || r.topic.compare(r.topic.size() - 12, 12, "/measurement") != 0)
            continue;
        for (std::size_t at = r.payload.find("\"seq\":"); at != std::string::npos;
             at = r.payload.find("\"seq\":", at + 6))
            seqs.push_back(std::stol(r.payload.substr(at + 6)));
    }
    return seqs;
}
