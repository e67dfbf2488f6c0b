// The MQTT client thread of the publisher.
#include "cli/plantmqtt.h"

#include "cli/plantcommand.h"
#include "cli/plantprobe.h"
#include "cli/plantspool.h"
#include "rt/rt.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// Messages handed to the library and not yet acknowledged, at most: enough to
// keep a loopback or LAN broker busy, small enough that a broker that went away
// leaves few of them in the library rather than in our bounded queue.
constexpr std::size_t WINDOW = 100;
// Readings in one message at most (a queue that fills during an outage drains
// in messages of this many).
constexpr std::size_t BATCH_MAX = 500;
// A connection lost this soon after it was made counts as a quick loss; a few
// in a row mean that another client takes the same client id.
constexpr double QUICK_LOSS = 3.0;
constexpr int QUICK_LOSSES_FOR_CLASH = 3;
// The same line about the broker is said at most once in this many seconds.
constexpr double SAY_AGAIN = 60.0;
// A CONNECT that gets no CONNACK is given up after this many seconds.
constexpr double CONNACK_WAIT = 10.0;
// The loop comes round at least this often; a longer gap means the process was stopped.
constexpr double STALL = 1.0;
// Messages read this soon after a stall was seen count as having waited through it.
constexpr double STALL_AFTER = 0.5;

struct LibraryInit {
    LibraryInit() { mosquitto_lib_init(); }
    ~LibraryInit() { mosquitto_lib_cleanup(); }
};

std::string Host(const MqttSettings &s) { return s.host + ":" + std::to_string(s.port); }

const char *ProtocolName(int protocol) { return protocol == 5 ? "MQTT 5" : "MQTT 3.1.1"; }

// A topic a sender may name as its response topic: one of our own making
// (no wildcard) and no command topic, so that a result cannot become a command.
bool ResponseTopicAllowed(const std::string &topic)
{
    if (topic.empty() || topic.size() > 256 || topic.find_first_of("+#") != std::string::npos)
        return false;
    std::size_t start = 0;
    while (start <= topic.size()) {
        const std::size_t slash = topic.find('/', start);
        if (topic.compare(start, slash == std::string::npos ? std::string::npos : slash - start, "cmd") == 0)
            return false;
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return true;
}

} // namespace

double SteadySeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

MqttChannel::MqttChannel() = default;

MqttChannel::~MqttChannel()
{
    Stop();
    if (client_)
        mosquitto_destroy(client_);
}

bool MqttChannel::Start(const MqttSettings &settings, std::string &error)
{
    static LibraryInit init;
    settings_ = settings;
    if (settings_.queue == 0)
        settings_.queue = 1;
    protocol_ = settings_.protocol;
    if (settings_.session.size() > SESSION_MAX) {
        error = "a session text longer than " + std::to_string(SESSION_MAX) + " characters";
        return false;
    }
    if (!settings_.spoolDir.empty()) {
        spool_ = std::make_unique<PlantSpool>();
        if (!spool_->Open(settings_.spoolDir, settings_.queue, error))
            return false;
        spoolSent_ = spool_->Begin();
        if (spool_->End() > spool_->Begin())
            Say("spool " + settings_.spoolDir + ": " + std::to_string(spool_->End() - spool_->Begin()) +
                " readings of an earlier run wait to be sent");
        if (!spool_->OpenReport().empty())
            Say("spool " + settings_.spoolDir + ": " + spool_->OpenReport());
    }
    // Readings wait in memory only until they are due; with a spool, on disk after that.
    ring_.assign(spool_ ? std::min<std::size_t>(settings_.queue, 20000) : settings_.queue, Slot {});
    client_ = mosquitto_new(settings_.clientId.c_str(), true, this);
    if (!client_) {
        error = "cannot make an MQTT client";
        return false;
    }
    mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, protocol_ == 5 ? MQTT_PROTOCOL_V5 : MQTT_PROTOCOL_V311);
    mosquitto_max_inflight_messages_set(client_, static_cast<unsigned>(WINDOW));
    mosquitto_connect_v5_callback_set(client_, OnConnect);
    mosquitto_disconnect_v5_callback_set(client_, OnDisconnect);
    mosquitto_publish_v5_callback_set(client_, OnPublish);
    mosquitto_message_v5_callback_set(client_, OnMessage);
    const std::string will = settings_.topicPrefix + "status";
    int rc = mosquitto_will_set(client_, will.c_str(), 7, "offline", 1, true);
    if (rc == MOSQ_ERR_SUCCESS && !settings_.user.empty())
        rc = mosquitto_username_pw_set(client_, settings_.user.c_str(), settings_.password.c_str());
    // The library keeps its own copy to connect again; this one goes.
    settings_.password.resize(settings_.password.capacity());
    explicit_bzero(settings_.password.data(), settings_.password.size());
    settings_.password.clear();
    if (rc == MOSQ_ERR_SUCCESS && settings_.tls) {
        rc = mosquitto_tls_set(client_, settings_.cafile.c_str(), nullptr,
                               settings_.certfile.empty() ? nullptr : settings_.certfile.c_str(),
                               settings_.keyfile.empty() ? nullptr : settings_.keyfile.c_str(), nullptr);
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        // The library says only "invalid arguments" for a CA, certificate or
        // key file it cannot use; the probe reads the files and names the fault.
        BrokerTarget target {settings_.host, settings_.port, settings_.tls, settings_.cafile, settings_.certfile,
                             settings_.keyfile};
        const BrokerDiagnosis d = settings_.tls ? DiagnoseBroker(target, 1000) : BrokerDiagnosis {};
        error = d.permanent && !d.mqtt ? d.line : std::string("the MQTT client was not set up: ") + mosquitto_strerror(rc);
        return false;
    }
    lastPass_ = SteadySeconds();
    thread_ = std::thread([this] { Run(); });
    return true;
}

void MqttChannel::Stop()
{
    if (!thread_.joinable())
        return;
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void MqttChannel::Publish(Kind kind, const char *text, std::size_t size, int qos)
{
    Queue(kind, text, size, qos);
    // While the broker is away a reading to be spooled goes to disk at once
    // rather than a batch time later, so that a kill loses nothing taken.
    if (spool_ && !connected_.load())
        SpoolRing();
}

void MqttChannel::Queue(Kind kind, const char *text, std::size_t size, int qos)
{
    if (size > SLOT_SIZE) {
        dropped_.fetch_add(1);   // the texts we make fit a slot; a longer one is a fault of ours, not sent cut
        return;
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (qos == 0 && !connected_.load()) {
        dropped_.fetch_add(1);
        return;
    }
    if (count_ == ring_.size()) {
        head_ = (head_ + 1) % ring_.size();   // the oldest goes
        --count_;
        dropped_.fetch_add(1);
    }
    Slot &slot = ring_[(head_ + count_) % ring_.size()];
    slot.taken = SteadySeconds();
    slot.size = static_cast<uint16_t>(size);
    slot.qos = static_cast<uint8_t>(qos);
    slot.kind = kind;
    std::memcpy(slot.data, text, size);
    ++count_;
}

void MqttChannel::SetRetained(const std::string &topic, const std::string &payload)
{
    std::lock_guard<std::mutex> guard(lock_);
    Retained &r = retained_[topic];
    if (r.payload == payload && !r.dirty)
        return;
    r.payload = payload;
    r.dirty = true;
}

void MqttChannel::PublishResult(const MqttCommand &command, const std::string &payload)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (results_.size() >= 1000)
        results_.pop_front();
    results_.push_back(Result {settings_.topicPrefix + "cmd/result", payload, {}});
    if (!command.responseTopic.empty()) {
        if (ResponseTopicAllowed(command.responseTopic))
            results_.push_back(Result {command.responseTopic, payload, command.correlation});
        else
            Say("the response topic '" + LogSafe(command.responseTopic) +
                "' of a command was not used: a response topic names no command topic and no wildcard");
    }
}

bool MqttChannel::TakeCommand(MqttCommand &out)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (commands_.empty())
        return false;
    out = std::move(commands_.front());
    commands_.pop_front();
    return true;
}

bool MqttChannel::Refused(std::string &why) const
{
    if (!refused_.load())
        return false;
    std::lock_guard<std::mutex> guard(lock_);
    why = refusal_;
    return true;
}

std::string MqttChannel::LastBrokerLine() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return lastLine_;
}

std::size_t MqttChannel::Queued() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return count_ + libraryHeld_ + spoolWaiting_.load();
}

bool MqttChannel::AllDelivered() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return !undelivered_ && count_ == 0 && libraryHeld_ == 0 && spoolWaiting_.load() == 0 && dropped_.load() == 0;
}

void MqttChannel::Say(const std::string &line)
{
    // The same line again within a minute is counted, not said; said again
    // after that with the count.
    std::lock_guard<std::mutex> guard(sayLock_);
    const double now = SteadySeconds();
    if (line == sayLine_ && now - sayTime_ < SAY_AGAIN) {
        ++sayRepeats_;
        return;
    }
    if (line == sayLine_ && sayRepeats_ > 0)
        std::fprintf(stderr, "mx-zelph-cli: %s (%d times more since it was said)\n", line.c_str(), sayRepeats_);
    else
        std::fprintf(stderr, "mx-zelph-cli: %s\n", line.c_str());
    sayLine_ = line;
    sayTime_ = now;
    sayRepeats_ = 0;
}

// One attempt to reach the broker has ended without a connection: one line, and the next attempt.
void MqttChannel::AttemptEnded(const std::string &line, bool permanent)
{
    state_ = State::Down;
    connected_ = false;
    const double wait = permanent ? 30.0 : backoff_;
    {
        std::lock_guard<std::mutex> guard(lock_);
        lastLine_ = line;
    }
    char again[96];
    std::snprintf(again, sizeof again, permanent ? "; this will not pass by itself: check the set-up (trying again in %.0f s)"
                                                 : "; trying again in %.0f s",
                  wait);
    Say(line + again);
    WakeWaits();   // a counted run waits for the first attempt's end
    next_ = SteadySeconds() + wait;
    backoff_ = backoff_ * 2 > 30 ? 30 : backoff_ * 2;
}

// Why the broker could not be reached, found by a connection of its own.
void MqttChannel::Diagnose(const std::string &what, bool closedEarly)
{
    BrokerTarget target;
    target.host = settings_.host;
    target.port = settings_.port;
    target.tls = settings_.tls;
    target.cafile = settings_.cafile;
    target.certfile = settings_.certfile;
    target.keyfile = settings_.keyfile;
    const BrokerDiagnosis d = DiagnoseBroker(target, 5000);
    if (d.mqtt && closedEarly && protocol_ == 5 && settings_.fallback) {
        // It speaks MQTT 3.1.1 but closed an MQTT 5 CONNECT: a broker of 3.1.1 only.
        protocol_ = 311;
        mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
        Say("the broker at " + Host(settings_) + " does not take MQTT 5; using MQTT 3.1.1");
        state_ = State::Down;
        next_ = SteadySeconds();
        return;
    }
    if (d.mqtt || d.line.empty()) {
        AttemptEnded("broker not reachable: " + what, false);
        return;
    }
    AttemptEnded(d.line, d.permanent);
}

void MqttChannel::Attempt()
{
    // Without waiting for the TCP connection: a host that drops the packets
    // would hold a blocking connect for minutes. The CONNACK's wait covers it.
    const int rc = mosquitto_connect_async(client_, settings_.host.c_str(), settings_.port, settings_.keepalive);
    if (rc == MOSQ_ERR_SUCCESS) {
        state_ = State::Connecting;
        next_ = SteadySeconds() + CONNACK_WAIT;
        return;
    }
    ConnectionFailed(rc);
}

// The connection failed before the broker's CONNACK (or the connect itself failed).
void MqttChannel::ConnectionFailed(int rc)
{
    const int err = errno;
    if (rc == MOSQ_ERR_ERRNO && (err == ECONNREFUSED || err == EHOSTUNREACH || err == ENETUNREACH)) {
        AttemptEnded(std::string("broker not reachable: ") + std::strerror(err) + " (" + Host(settings_) + ")", false);
        return;
    }
    if (rc == MOSQ_ERR_EAI || rc == MOSQ_ERR_LOOKUP) {
        AttemptEnded("broker not reachable: the host name " + settings_.host + " is not known", false);
        return;
    }
    // A TLS failure, a closed connection, a reply that is not MQTT, no reply:
    // the library's word does not say which, a probe does.
    const bool closedEarly = rc == MOSQ_ERR_CONN_LOST || rc == MOSQ_ERR_PROTOCOL || (rc == MOSQ_ERR_ERRNO && err == 0);
    Diagnose(rc == MOSQ_ERR_ERRNO ? std::strerror(err) : mosquitto_strerror(rc), closedEarly);
}

bool MqttChannel::Takeable(int rc) const
{
    // Whether the library kept a QoS-1 message it was handed (it then sends it,
    // again after a reconnect, until the broker acknowledges it).
    return rc == MOSQ_ERR_SUCCESS || rc == MOSQ_ERR_NO_CONN || rc == MOSQ_ERR_CONN_LOST || rc == MOSQ_ERR_ERRNO;
}

int MqttChannel::PublishOne(int *mid, const std::string &topic, const std::string &payload, int qos, bool retain,
                            const char *contentType, const std::string &correlation)
{
    if (protocol_ != 5)
        return mosquitto_publish(client_, mid, topic.c_str(), static_cast<int>(payload.size()), payload.data(), qos,
                                 retain);
    // Made afresh for each message: the library sends only the first of a list
    // it did not make through its own add functions.
    mosquitto_property *props = nullptr;
    mosquitto_property_add_string(&props, MQTT_PROP_CONTENT_TYPE, contentType);
    if (!correlation.empty())
        mosquitto_property_add_binary(&props, MQTT_PROP_CORRELATION_DATA, correlation.data(),
                                      static_cast<uint16_t>(correlation.size()));
    const int rc = mosquitto_publish_v5(client_, mid, topic.c_str(), static_cast<int>(payload.size()), payload.data(),
                                        qos, retain, props);
    mosquitto_property_free_all(&props);
    return rc;
}

// One message from queued texts: a batch of readings, or one summary.
std::string MqttChannel::Batch(const std::string &session, std::vector<const char *> &texts,
                               std::vector<std::size_t> &sizes, bool reading)
{
    std::string payload;
    std::size_t total = 64 + session.size();
    for (const std::size_t s : sizes)
        total += s + 1;
    payload.reserve(total);
    payload += "{\"session\":\"";
    payload += session;
    payload += reading ? "\",\"readings\":[" : "\",";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0)
            payload += ',';
        payload.append(texts[i], sizes[i]);
    }
    payload += reading ? "]}" : "}";
    return payload;
}

// Whether the queued readings are to go now: the oldest waited its batch time,
// a batch is full, or the channel drains.
bool MqttChannel::Due(bool draining)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (count_ == 0)
        return false;
    return draining || count_ >= BATCH_MAX ||
           SteadySeconds() - ring_[head_].taken >= settings_.batchMs / 1000.0 - 0.0005;
}

// Moves what waits in memory to the spool, in order. Called by the client
// thread when readings are due, and by the measuring thread itself while the
// broker is away, so that a reading is on disk when its cycle ends.
void MqttChannel::SpoolRing()
{
    std::lock_guard<std::mutex> spooling(spoolLock_);
    std::vector<Slot> moving;
    {
        std::lock_guard<std::mutex> guard(lock_);
        moving.reserve(count_);
        while (count_ > 0) {
            moving.push_back(ring_[head_]);
            head_ = (head_ + 1) % ring_.size();
            --count_;
        }
    }
    // A record: its kind, the length of the session it was taken in, that
    // session, its text.
    const std::size_t head = 2 + settings_.session.size();
    char record[SLOT_SIZE + 2 + SESSION_MAX];
    record[1] = static_cast<char>(settings_.session.size());
    std::memcpy(record + 2, settings_.session.data(), settings_.session.size());
    for (const Slot &slot : moving) {
        record[0] = static_cast<char>(slot.kind);
        std::memcpy(record + head, slot.data, slot.size);
        std::size_t gone = 0;
        std::string error;
        if (!spool_->Append(record, slot.size + head, gone, error)) {
            dropped_.fetch_add(1);
            Say("spool " + settings_.spoolDir + ": " + error + "; the reading is lost");
        }
        dropped_.fetch_add(gone);
    }
}

void MqttChannel::SendQueued(bool draining)
{
    if (spool_) {
        // Due readings go to the spool first (whether the broker is there or
        // not), and are sent from there.
        if (Due(draining) || (state_ != State::Up && Due(true)))
            SpoolRing();
        if (state_ == State::Up)
            SendFromSpool();
        std::lock_guard<std::mutex> spooling(spoolLock_);
        spoolWaiting_ = static_cast<std::size_t>(spool_->End() - spoolSent_);
        return;
    }
    if (state_ != State::Up)
        return;
    // QoS 0 has no acknowledgement to wait for: while the library still has
    // bytes to write, nothing more is handed over (what waits stays in our bounded queue).
    while (sent_.size() < WINDOW && !mosquitto_want_write(client_) && Due(draining)) {
        std::vector<Slot> taking;
        {
            std::lock_guard<std::mutex> guard(lock_);
            const Kind kind = ring_[head_].kind;
            const uint8_t qos = ring_[head_].qos;
            while (count_ > 0 && taking.size() < BATCH_MAX && ring_[head_].kind == kind && ring_[head_].qos == qos &&
                   (kind == Kind::Reading || taking.empty())) {
                taking.push_back(ring_[head_]);
                head_ = (head_ + 1) % ring_.size();
                --count_;
            }
            if (qos > 0)
                libraryHeld_ += taking.size();
        }
        std::vector<const char *> texts;
        std::vector<std::size_t> sizes;
        for (const Slot &s : taking) {
            texts.push_back(s.data);
            sizes.push_back(s.size);
        }
        const bool reading = taking.front().kind == Kind::Reading;
        const int qos = taking.front().qos;
        int mid = 0;
        const int rc = PublishOne(&mid, settings_.topicPrefix + (reading ? "measurement" : "summary"),
                                  Batch(settings_.session, texts, sizes, reading), qos, false, "application/json");
        if (qos > 0 && Takeable(rc)) {
            sent_.push_back(Sent {mid, 0, taking.size(), false});
        } else {
            if (qos > 0) {
                std::lock_guard<std::mutex> guard(lock_);
                libraryHeld_ -= taking.size();
            }
            if (rc != MOSQ_ERR_SUCCESS)
                dropped_.fetch_add(taking.size());
        }
    }
}

void MqttChannel::SendFromSpool()
{
    std::lock_guard<std::mutex> spooling(spoolLock_);
    if (spoolSent_ < spool_->Begin())
        spoolSent_ = spool_->Begin();   // the bound let the oldest go
    std::vector<std::string> records;
    while (sent_.size() < WINDOW && spoolSent_ < spool_->End()) {
        std::string error;
        spool_->Read(spoolSent_, BATCH_MAX, records, error);
        if (records.empty()) {
            if (!error.empty()) {
                // A record the disk no longer gives back: said, counted, and passed over.
                Say("spool " + settings_.spoolDir + ": " + error + "; the record is passed over");
                dropped_.fetch_add(1);
                ++spoolSent_;
                continue;
            }
            break;
        }
        // One message: the readings of one session up to the first summary, or that summary.
        std::vector<const char *> texts;
        std::vector<std::size_t> sizes;
        const std::string &first = records.front();
        const std::size_t head = first.size() >= 2 ? 2 + static_cast<unsigned char>(first[1]) : first.size() + 1;
        const bool reading = !first.empty() && first[0] == static_cast<char>(Kind::Reading);
        const std::string session = first.size() > head ? first.substr(2, head - 2) : std::string();
        for (const std::string &r : records) {
            if (r.size() <= head || (r[0] == static_cast<char>(Kind::Reading)) != reading ||
                static_cast<unsigned char>(r[1]) != head - 2 || r.compare(2, head - 2, session) != 0 ||
                (!reading && !texts.empty()))
                break;
            texts.push_back(r.data() + head);
            sizes.push_back(r.size() - head);
        }
        if (texts.empty()) {
            ++spoolSent_;   // a record too short to hold a reading: nothing to send
            dropped_.fetch_add(1);
            continue;
        }
        int mid = 0;
        const int rc = PublishOne(&mid, settings_.topicPrefix + (reading ? "measurement" : "summary"),
                                  Batch(session, texts, sizes, reading), 1, false, "application/json");
        if (!Takeable(rc))
            break;   // tried again on the next pass
        spoolSent_ += texts.size();
        sent_.push_back(Sent {mid, spoolSent_, texts.size(), false});
        std::lock_guard<std::mutex> guard(lock_);
        libraryHeld_ += texts.size();
    }
}

// Acknowledged messages at the front of what was sent are off the queue (and
// with a spool, released from it).
void MqttChannel::Drained()
{
    uint64_t release = 0;
    while (!sent_.empty() && sent_.front().acked) {
        release = sent_.front().spoolEnd;
        {
            std::lock_guard<std::mutex> guard(lock_);
            libraryHeld_ -= sent_.front().readings;
        }
        sent_.pop_front();
    }
    std::unique_lock<std::mutex> spooling(spoolLock_, std::defer_lock);
    if (spool_)
        spooling.lock();
    if (spool_ && release > 0) {
        std::string error;
        if (!spool_->Release(release, error))
            Say("spool " + settings_.spoolDir + ": " + error);
    }
    if (spool_ && SteadySeconds() - lastSync_ >= 1.0) {
        lastSync_ = SteadySeconds();
        std::string error;
        if (!spool_->Sync(error))
            Say("spool " + settings_.spoolDir + ": " + error);
    }
}

void MqttChannel::Flush(bool draining)
{
    // Retained topics and command results first (a reconnect republishes the
    // retained ones), then the readings in order, while the window allows.
    // What is to go is taken out under the lock and handed to the library
    // outside it, so that the measuring loop never waits for the network.
    if (state_ == State::Up) {
        std::vector<std::pair<std::string, std::string>> retained;
        std::deque<Result> results;
        {
            std::lock_guard<std::mutex> guard(lock_);
            for (auto &[topic, r] : retained_) {
                if (r.dirty) {
                    retained.emplace_back(topic, r.payload);
                    r.dirty = false;
                }
            }
            results.swap(results_);
        }
        for (const auto &[topic, payload] : retained) {
            int mid = 0;
            const bool text = topic == "status";
            PublishOne(&mid, settings_.topicPrefix + topic, payload, 1, true, text ? "text/plain" : "application/json");
        }
        for (const Result &r : results) {
            int mid = 0;
            PublishOne(&mid, r.topic, r.payload, 1, false, "application/json", r.correlation);
        }
    }
    SendQueued(draining);
    Drained();
}

void MqttChannel::Run()
{
    for (;;) {
        {
            std::unique_lock<std::mutex> guard(lock_);
            if (stopping_)
                break;
            if (refused_.load())
                return;   // the publisher ends; nothing more to try
        }
        const double now = SteadySeconds();
        // A gap between two passes means the process was stopped: what is read
        // just after it may have waited in the socket since the gap began.
        if (now - lastPass_ > STALL) {
            stallStart_ = lastPass_;
            stallSeen_ = now;
        }
        lastPass_ = now;
        if (state_ == State::Down) {
            Flush(false);   // readings due go to the spool while the broker is away
            if (now >= next_) {
                Attempt();
            } else {
                std::unique_lock<std::mutex> guard(lock_);
                wake_.wait_for(guard, std::chrono::milliseconds(settings_.batchMs), [this] { return stopping_; });
            }
            continue;
        }
        if (state_ == State::Up || spool_)
            Flush(false);   // with a spool, due readings go to disk while a connection is being made too
        // Readings wait here at most their batch time: a sensor measuring every
        // 2 ms goes out in batches of about ten, not in a wake-up per reading.
        int timeout = settings_.batchMs;
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (count_ > 0) {
                const double left = ring_[head_].taken + settings_.batchMs / 1000.0 - SteadySeconds();
                timeout = left <= 0 ? 0 : std::min(settings_.batchMs, static_cast<int>(left * 1000) + 1);
            }
        }
        const int rc = mosquitto_loop(client_, timeout, 1);
        if (state_ == State::Down)
            continue;   // the connect callback ended the attempt
        if (rc != MOSQ_ERR_SUCCESS && state_ == State::Connecting) {
            ConnectionFailed(rc);
        } else if (state_ == State::Connecting && SteadySeconds() > next_) {
            mosquitto_disconnect(client_);
            Diagnose("no answer to the MQTT CONNECT within " + std::to_string(static_cast<int>(CONNACK_WAIT)) + " s",
                     false);
        } else if (rc != MOSQ_ERR_SUCCESS) {
            // A connection that was up is lost.
            connected_ = false;
            state_ = State::Down;
            const double lasted = SteadySeconds() - upSince_;
            quickLosses_ = lasted < QUICK_LOSS ? quickLosses_ + 1 : 0;
            std::string why = lostReason_ >= 128 ? std::string("the broker said: ") + mosquitto_reason_string(lostReason_) +
                                                       " (reason code " + std::to_string(lostReason_) + ")"
                              : rc == MOSQ_ERR_ERRNO ? std::string(std::strerror(errno))
                                                     : std::string(mosquitto_strerror(rc));
            if (lostReason_ == MQTT_RC_SESSION_TAKEN_OVER || quickLosses_ >= QUICK_LOSSES_FOR_CLASH)
                why += "; another client probably uses the client id " + settings_.clientId +
                       " (each connection knocks the other off: give each publisher its own --client-id)";
            lostReason_ = 0;
            {
                std::lock_guard<std::mutex> guard(lock_);
                lastLine_ = "broker connection lost: " + why;
            }
            char again[48];
            std::snprintf(again, sizeof again, "; reconnecting in %.0f s", backoff_);
            Say("broker connection lost: " + why + again);
            next_ = SteadySeconds() + backoff_;
            backoff_ = backoff_ * 2 > 30 ? 30 : backoff_ * 2;
        }
    }
    Finish();
}

void MqttChannel::Finish()
{
    // What waits is sent first (for a few seconds at most), then "offline" is
    // the last word and a clean disconnect (so the broker does not send the will too).
    const double drainEnd = SteadySeconds() + 3.0;
    while (state_ == State::Up) {
        Flush(true);
        bool empty = false;
        {
            std::lock_guard<std::mutex> guard(lock_);
            empty = count_ == 0 && results_.empty();
        }
        bool spoolSent = true;
        if (spool_) {
            std::lock_guard<std::mutex> spooling(spoolLock_);
            spoolSent = spoolSent_ >= spool_->End();
        }
        if ((empty && sent_.empty() && spoolSent) || SteadySeconds() > drainEnd)
            break;
        if (mosquitto_loop(client_, 20, 1) != MOSQ_ERR_SUCCESS)
            break;
    }
    if (!spool_)
        Flush(true);   // nothing more goes out, but what is left is counted
    else
        SendQueued(true);   // what was not sent stays in the spool for the next start
    {
        std::lock_guard<std::mutex> guard(lock_);
        undelivered_ = state_ != State::Up || count_ > 0 || libraryHeld_ > 0;
    }
    if (spool_) {
        std::lock_guard<std::mutex> spooling(spoolLock_);
        std::string error;
        if (!spool_->Sync(error))
            Say("spool " + settings_.spoolDir + ": " + error);
    }
    if (state_ != State::Up)
        return;
    int mid = 0;
    if (PublishOne(&mid, settings_.topicPrefix + "status", "offline", 1, true, "text/plain") == MOSQ_ERR_SUCCESS)
        offlineMid_ = mid;
    const double end = SteadySeconds() + 2.0;
    while (!offlineTaken_ && offlineMid_ >= 0 && SteadySeconds() < end) {
        if (mosquitto_loop(client_, 10, 1) != MOSQ_ERR_SUCCESS)
            break;
    }
    mosquitto_disconnect(client_);
    for (int i = 0; i < 5 && mosquitto_loop(client_, 10, 1) == MOSQ_ERR_SUCCESS; ++i) {
    }
    state_ = State::Down;
    connected_ = false;
}

void MqttChannel::OnConnect(mosquitto *m, void *self, int rc, int, const mqtt5__property *)
{
    auto *c = static_cast<MqttChannel *>(self);
    if (rc != 0) {
        // MQTT 5 reason codes from 128, MQTT 3.1.1 return codes 1..5.
        const bool v5 = c->protocol_ == 5;
        const std::string why = v5 && rc >= 128
                                    ? std::string(mosquitto_reason_string(rc)) + " (reason code " + std::to_string(rc) + ")"
                                    : std::string(mosquitto_connack_string(rc)) + " (CONNACK code " + std::to_string(rc) + ")";
        const bool oldProtocol = rc == MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION || (rc == 1 && v5);
        if (oldProtocol && v5 && c->settings_.fallback) {
            c->protocol_ = 311;
            mosquitto_int_option(m, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
            c->Say("the broker at " + Host(c->settings_) + " does not take MQTT 5; using MQTT 3.1.1");
            mosquitto_disconnect(m);
            c->state_ = State::Down;
            c->next_ = SteadySeconds();
            return;
        }
        const bool login = v5 ? rc == MQTT_RC_BAD_USERNAME_OR_PASSWORD || rc == MQTT_RC_NOT_AUTHORIZED
                              : rc == CONNACK_REFUSED_BAD_USERNAME_PASSWORD || rc == CONNACK_REFUSED_NOT_AUTHORIZED;
        mosquitto_disconnect(m);
        if (login) {
            std::lock_guard<std::mutex> guard(c->lock_);
            c->refusal_ = "broker refused: " + why + " (" + Host(c->settings_) + ")";
            c->lastLine_ = c->refusal_;
            c->refused_ = true;
            c->state_ = State::Down;
            WakeWaits();
            return;
        }
        c->AttemptEnded("broker refused: " + why + " (" + Host(c->settings_) + ")", false);
        return;
    }
    c->state_ = State::Up;
    c->connected_ = true;
    c->upSince_ = SteadySeconds();
    c->backoff_ = 1.0;
    const std::string line = std::string("broker connected (") + ProtocolName(c->protocol_) + ") at " + Host(c->settings_);
    {
        std::lock_guard<std::mutex> guard(c->lock_);
        c->lastLine_ = line;
        for (auto &[topic, r] : c->retained_)
            r.dirty = true;
    }
    c->Say(line);
    WakeWaits();
    if (c->settings_.subscribeCommands) {
        // Retained commands are delivered, marked as such, so that each one is
        // refused in words rather than run.
        const int options = MQTT_SUB_OPT_RETAIN_AS_PUBLISHED | MQTT_SUB_OPT_SEND_RETAIN_ALWAYS;
        for (const char *name : {"teach", "reset", "params"}) {
            const std::string topic = c->settings_.topicPrefix + "cmd/" + name;
            if (c->protocol_ == 5)
                mosquitto_subscribe_v5(m, nullptr, topic.c_str(), 1, options, nullptr);
            else
                mosquitto_subscribe(m, nullptr, topic.c_str(), 1);
        }
    }
}

void MqttChannel::OnDisconnect(mosquitto *, void *self, int rc, const mqtt5__property *)
{
    auto *c = static_cast<MqttChannel *>(self);
    c->connected_ = false;
    if (rc >= 128)
        c->lostReason_ = rc;
}

void MqttChannel::OnPublish(mosquitto *, void *self, int mid, int, const mqtt5__property *)
{
    auto *c = static_cast<MqttChannel *>(self);
    for (Sent &s : c->sent_) {
        if (s.mid == mid) {
            s.acked = true;
            break;
        }
    }
    if (mid == c->offlineMid_)
        c->offlineTaken_ = true;
}

void MqttChannel::OnMessage(mosquitto *, void *self, const mosquitto_message *message, const mqtt5__property *props)
{
    auto *c = static_cast<MqttChannel *>(self);
    const char *topic = message->topic ? message->topic : "";
    const char *slash = std::strrchr(topic, '/');
    MqttCommand command;
    command.name = slash ? slash + 1 : topic;
    command.retained = message->retain;
    // Bytes that waited in the socket while the process was stopped arrived no
    // later than the stall began.
    const double now = SteadySeconds();
    command.arrived = now - c->lastPass_ > STALL        ? c->lastPass_
                      : now - c->stallSeen_ < STALL_AFTER ? c->stallStart_
                                                          : now;
    if (message->payloadlen < 0 || static_cast<std::size_t>(message->payloadlen) > COMMAND_PAYLOAD_MAX)
        command.tooLarge = true;
    else if (message->payloadlen > 0)
        command.payload.assign(static_cast<const char *>(message->payload),
                               static_cast<std::size_t>(message->payloadlen));
    if (message->payloadlen == 0)
        return;   // how a retained command is deleted: nothing to answer
    uint32_t expiry = 0;
    if (mosquitto_property_read_int32(props, MQTT_PROP_MESSAGE_EXPIRY_INTERVAL, &expiry, false))
        command.expiryLeft = expiry;
    char *response = nullptr;
    if (mosquitto_property_read_string(props, MQTT_PROP_RESPONSE_TOPIC, &response, false) && response) {
        command.responseTopic = response;
        std::free(response);
    }
    void *correlation = nullptr;
    uint16_t correlationSize = 0;
    if (mosquitto_property_read_binary(props, MQTT_PROP_CORRELATION_DATA, &correlation, &correlationSize, false) &&
        correlation) {
        command.correlation.assign(static_cast<const char *>(correlation), correlationSize);
        std::free(correlation);
    }
    std::unique_lock<std::mutex> guard(c->lock_);
    if (c->commands_.size() >= COMMANDS_WAITING_MAX) {
        guard.unlock();
        const std::string id =
            command.tooLarge ? std::string() : PlantCommandId(command.payload.data(), command.payload.size());
        const std::string why = "busy: " + std::to_string(COMMANDS_WAITING_MAX) + " commands wait already";
        c->PublishResult(command, PlantResultJson(command.name, id, why));
        c->Say("command " + LogSafe(command.name) + (id.empty() ? "" : " " + LogSafe(id)) + " refused: " + why);
        return;
    }
    c->commands_.push_back(std::move(command));
    guard.unlock();
    WakeWaits();   // the publisher serves it when its wait under way ends
}
