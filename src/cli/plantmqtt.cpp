// The MQTT client thread of the publisher.
#include "cli/plantmqtt.h"

#include <mosquitto.h>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

// Messages handed to the library and not yet acknowledged, at most: enough to
// keep a loopback or LAN broker busy, small enough that a broker that went away
// leaves few of them in the library rather than in our bounded queue.
constexpr std::size_t WINDOW = 100;

double Now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

struct LibraryInit {
    LibraryInit() { mosquitto_lib_init(); }
    ~LibraryInit() { mosquitto_lib_cleanup(); }
};

} // namespace

MqttChannel::MqttChannel() = default;

MqttChannel::~MqttChannel()
{
    Stop(0.0);
    if (client_)
        mosquitto_destroy(client_);
}

bool MqttChannel::Start(const MqttSettings &settings, std::string &error)
{
    static LibraryInit init;
    settings_ = settings;
    if (settings_.queue == 0)
        settings_.queue = 1;
    ring_.assign(settings_.queue, Slot {});
    client_ = mosquitto_new(settings_.clientId.c_str(), true, this);
    if (!client_) {
        error = "cannot make an MQTT client";
        return false;
    }
    mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_max_inflight_messages_set(client_, static_cast<unsigned>(WINDOW));
    mosquitto_connect_callback_set(client_, OnConnect);
    mosquitto_disconnect_callback_set(client_, OnDisconnect);
    mosquitto_publish_callback_set(client_, OnPublish);
    mosquitto_message_callback_set(client_, OnMessage);
    measurementTopic_ = settings_.topicPrefix + "measurement";
    const std::string will = settings_.topicPrefix + "status";
    int rc = mosquitto_will_set(client_, will.c_str(), 7, "offline", 1, true);
    if (rc == MOSQ_ERR_SUCCESS && !settings_.user.empty())
        rc = mosquitto_username_pw_set(client_, settings_.user.c_str(), settings_.password.c_str());
    if (rc == MOSQ_ERR_SUCCESS && settings_.tls) {
        rc = mosquitto_tls_set(client_, settings_.cafile.c_str(), nullptr,
                               settings_.certfile.empty() ? nullptr : settings_.certfile.c_str(),
                               settings_.keyfile.empty() ? nullptr : settings_.keyfile.c_str(), nullptr);
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        error = std::string("the MQTT client was not set up: ") + mosquitto_strerror(rc);
        return false;
    }
    thread_ = std::thread([this] { Run(); });
    return true;
}

void MqttChannel::Stop(double seconds)
{
    if (!thread_.joinable())
        return;
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
        retained_["status"] = Retained {"offline", true};
    }
    wake_.notify_all();
    // The thread publishes "offline" and disconnects within `seconds`.
    (void)seconds;
    thread_.join();
}

void MqttChannel::PublishMeasurement(const char *payload, std::size_t size, int qos)
{
    if (size > SLOT_SIZE)
        return;   // the payloads we make fit a slot; a longer one is a fault of ours, not sent cut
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
    slot.size = static_cast<uint16_t>(size);
    slot.qos = static_cast<uint8_t>(qos);
    std::memcpy(slot.data, payload, size);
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

void MqttChannel::PublishOnce(const std::string &topic, const std::string &payload)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (once_.size() >= 1000)
        once_.pop_front();
    once_.emplace_back(topic, payload);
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

std::size_t MqttChannel::Queued() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return count_;
}

void MqttChannel::Log(const std::string &line)
{
    std::fprintf(stderr, "mx-zelph-cli: broker %s:%d: %s\n", settings_.host.c_str(), settings_.port, line.c_str());
}

void MqttChannel::Connect(bool first, double &backoff, double &next)
{
    const int rc = first ? mosquitto_connect(client_, settings_.host.c_str(), settings_.port, settings_.keepalive)
                         : mosquitto_reconnect(client_);
    if (rc == MOSQ_ERR_SUCCESS) {
        session_ = Session::Connecting;
        next = Now() + backoff;   // a connect that gets no answer is given up then
        return;
    }
    const std::string why = rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc);
    char again[64];
    std::snprintf(again, sizeof again, "; trying again in %.0f s", backoff);
    Log("not reachable: " + why + again);
    next = Now() + backoff;
    backoff = backoff * 2 > 30 ? 30 : backoff * 2;
}

// Whether the library kept a QoS-1 message it was handed (it then sends it,
// again after a reconnect, until the broker acknowledges it).
static bool LibraryKept(int rc)
{
    return rc == MOSQ_ERR_SUCCESS || rc == MOSQ_ERR_NO_CONN || rc == MOSQ_ERR_CONN_LOST || rc == MOSQ_ERR_ERRNO;
}

void MqttChannel::Flush()
{
    // Retained topics and command results first (a reconnect republishes them),
    // then the measurements in order, while the window allows. What is to go is
    // taken out under the lock and handed to the library outside it, so that the
    // measuring loop never waits for the network.
    std::vector<std::pair<std::string, std::string>> retained;
    std::deque<std::pair<std::string, std::string>> once;
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (auto &[topic, r] : retained_) {
            if (r.dirty) {
                retained.emplace_back(topic, r.payload);
                r.dirty = false;
            }
        }
        once.swap(once_);
    }
    for (const auto &[topic, payload] : retained) {
        int mid = 0;
        const int rc = mosquitto_publish(client_, &mid, (settings_.topicPrefix + topic).c_str(),
                                         static_cast<int>(payload.size()), payload.data(), 1, true);
        if (LibraryKept(rc))
            inFlight_.insert(mid);
    }
    for (const auto &[topic, payload] : once) {
        int mid = 0;
        const int rc = mosquitto_publish(client_, &mid, (settings_.topicPrefix + topic).c_str(),
                                         static_cast<int>(payload.size()), payload.data(), 1, false);
        if (LibraryKept(rc))
            inFlight_.insert(mid);
    }
    // QoS 0 has no acknowledgement to wait for: while the library still has
    // bytes to write, nothing more is handed over (what waits stays in our bounded queue).
    while (session_ == Session::Up && inFlight_.size() < WINDOW && !mosquitto_want_write(client_)) {
        Slot slot;
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (count_ == 0)
                return;
            slot.size = ring_[head_].size;
            slot.qos = ring_[head_].qos;
            std::memcpy(slot.data, ring_[head_].data, slot.size);
            head_ = (head_ + 1) % ring_.size();
            --count_;
        }
        int mid = 0;
        const int rc = mosquitto_publish(client_, &mid, measurementTopic_.c_str(), slot.size, slot.data, slot.qos,
                                         false);
        if (slot.qos > 0 && LibraryKept(rc))
            inFlight_.insert(mid);
        else if (rc != MOSQ_ERR_SUCCESS)
            dropped_.fetch_add(1);
    }
}

void MqttChannel::Run()
{
    double backoff = 1.0;
    double next = 0.0;
    bool first = true;
    bool wasUp = false;
    for (;;) {
        {
            std::unique_lock<std::mutex> guard(lock_);
            if (stopping_)
                break;
            if (refused_.load())
                return;   // the publisher ends; nothing more to try
        }
        if (session_ == Session::Down) {
            if (Now() >= next) {
                Connect(first, backoff, next);
                first = false;
            } else {
                std::unique_lock<std::mutex> guard(lock_);
                wake_.wait_for(guard, std::chrono::milliseconds(50), [this] { return stopping_; });
            }
            continue;
        }
        if (session_ == Session::Up) {
            wasUp = true;
            Flush();
        }
        // Readings wait here at most this long: a sensor measuring every 2 ms
        // goes out in batches of about ten, not in a wake-up per reading.
        const int rc = mosquitto_loop(client_, 20, 1);
        if (rc != MOSQ_ERR_SUCCESS || (session_ == Session::Connecting && Now() > next + 10)) {
            const bool up = session_ == Session::Up;
            session_ = Session::Down;
            connected_ = false;
            if (up || wasUp) {
                const std::string why = rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc);
                Log("connection lost: " + why + "; reconnecting");
                wasUp = false;
            }
            next = Now() + backoff;
            backoff = backoff * 2 > 30 ? 30 : backoff * 2;
        }
        if (session_ == Session::Up)
            backoff = 1.0;
    }
    Finish(2.0);
}

void MqttChannel::Finish(double seconds)
{
    if (session_ != Session::Up)
        return;
    // What waits is sent first (for a few seconds at most), then "offline" is
    // the last word and a clean disconnect (so the broker does not send the will too).
    const double drainEnd = Now() + 3.0;
    for (;;) {
        Flush();
        bool empty = false;
        {
            std::lock_guard<std::mutex> guard(lock_);
            empty = count_ == 0;
        }
        if ((empty && inFlight_.empty()) || Now() > drainEnd || session_ != Session::Up)
            break;
        if (mosquitto_loop(client_, 20, 1) != MOSQ_ERR_SUCCESS)
            return;
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        int mid = 0;
        if (mosquitto_publish(client_, &mid, (settings_.topicPrefix + "status").c_str(), 7, "offline", 1, true) ==
            MOSQ_ERR_SUCCESS)
            offlineMid_ = mid;
    }
    const double end = Now() + seconds;
    while (!offlineTaken_ && offlineMid_ >= 0 && Now() < end) {
        if (mosquitto_loop(client_, 10, 1) != MOSQ_ERR_SUCCESS)
            break;
    }
    mosquitto_disconnect(client_);
    for (int i = 0; i < 5 && mosquitto_loop(client_, 10, 1) == MOSQ_ERR_SUCCESS; ++i) {
    }
    session_ = Session::Down;
    connected_ = false;
}

void MqttChannel::OnConnect(mosquitto *m, void *self, int rc)
{
    auto *c = static_cast<MqttChannel *>(self);
    if (rc != 0) {
        // 4: bad user name or password; 5: not authorised. Neither passes by waiting.
        if (rc == 4 || rc == 5) {
            std::lock_guard<std::mutex> guard(c->lock_);
            c->refusal_ = std::string("the broker refused the connection: ") + mosquitto_connack_string(rc);
            c->refused_ = true;
        } else {
            c->Log(std::string("connection refused: ") + mosquitto_connack_string(rc));
        }
        return;
    }
    c->session_ = Session::Up;
    c->connected_ = true;
    {
        std::lock_guard<std::mutex> guard(c->lock_);
        for (auto &[topic, r] : c->retained_)
            r.dirty = true;
    }
    if (c->settings_.subscribeCommands) {
        for (const char *name : {"teach", "reset", "params"}) {
            const std::string topic = c->settings_.topicPrefix + "cmd/" + name;
            mosquitto_subscribe(m, nullptr, topic.c_str(), 1);
        }
    }
}

void MqttChannel::OnDisconnect(mosquitto *, void *self, int)
{
    auto *c = static_cast<MqttChannel *>(self);
    c->connected_ = false;
}

void MqttChannel::OnPublish(mosquitto *, void *self, int mid)
{
    auto *c = static_cast<MqttChannel *>(self);
    c->inFlight_.erase(mid);
    if (mid == c->offlineMid_)
        c->offlineTaken_ = true;
}

void MqttChannel::OnMessage(mosquitto *, void *self, const mosquitto_message *message)
{
    auto *c = static_cast<MqttChannel *>(self);
    const char *topic = message->topic ? message->topic : "";
    const char *slash = std::strrchr(topic, '/');
    MqttCommand command;
    command.name = slash ? slash + 1 : topic;
    if (message->payloadlen < 0 || static_cast<std::size_t>(message->payloadlen) > COMMAND_PAYLOAD_MAX)
        command.tooLarge = true;
    else if (message->payloadlen > 0)
        command.payload.assign(static_cast<const char *>(message->payload),
                               static_cast<std::size_t>(message->payloadlen));
    std::lock_guard<std::mutex> guard(c->lock_);
    if (c->commands_.size() >= 64) {
        c->Log("a command on " + std::string(topic) + " was dropped: 64 commands wait already");
        return;
    }
    c->commands_.push_back(std::move(command));
}
