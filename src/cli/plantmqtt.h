// The publisher's side of the broker: one MQTT client (libmosquitto) on a
// thread of its own, so that the measuring loop never waits for the network.
// The loop hands messages over through bounded memory and takes the commands
// that arrived; the client thread connects, reconnects (1 s, doubling to 30 s),
// republishes the retained topics after every connect, and sends the queued
// measurements in order.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

struct mosquitto;
struct mosquitto_message;

struct MqttSettings {
    std::string host;
    int port = 1883;
    bool tls = false;
    std::string cafile, certfile, keyfile;
    std::string user, password;   // empty user: no credentials
    std::string clientId;
    std::string topicPrefix;      // "ROOT/ID/"
    bool subscribeCommands = false;
    std::size_t queue = 10000;    // measurements kept while the broker is away
    int keepalive = 30;
};

// A command as it arrived: the last level of its topic and the payload.
struct MqttCommand {
    std::string name;
    std::string payload;
    bool tooLarge = false;   // the payload was longer than COMMAND_PAYLOAD_MAX and was not kept
};
constexpr std::size_t COMMAND_PAYLOAD_MAX = 65536;

class MqttChannel {
public:
    // The largest measurement payload the queue holds.
    static constexpr std::size_t SLOT_SIZE = 384;

    MqttChannel();
    ~MqttChannel();
    MqttChannel(const MqttChannel &) = delete;
    MqttChannel &operator=(const MqttChannel &) = delete;

    // Sets the client up (last will: "offline" on ROOT/ID/status) and starts its
    // thread, which connects. False, with the reason, when the client cannot be
    // made (bad TLS files, say).
    bool Start(const MqttSettings &settings, std::string &error);
    // Publishes "offline" on the status topic, waits for the broker to take it
    // (at most `seconds`), disconnects and ends the thread.
    void Stop(double seconds = 2.0);

    // From the measuring loop. A measurement goes to the queue; with QoS 1 it is
    // kept while the broker is away (the oldest dropped and counted beyond the
    // bound); with QoS 0 it is dropped and counted while the broker is away.
    // Allocates nothing.
    void PublishMeasurement(const char *payload, std::size_t size, int qos);
    // A retained topic (status, health, info, params: the last level): the
    // newest payload is published, now and after every reconnect.
    void SetRetained(const std::string &topic, const std::string &payload);
    // A QoS-1 message that is not retained (cmd/result), kept until the broker takes it.
    void PublishOnce(const std::string &topic, const std::string &payload);
    // The commands that arrived since the last call, in order.
    bool TakeCommand(MqttCommand &out);

    bool Connected() const { return connected_.load(); }
    // Messages handed to the broker's client and not yet taken by the broker.
    std::size_t Queued() const;
    // Measurements dropped so far (queue bound, or QoS 0 while away).
    uint64_t Dropped() const { return dropped_.load(); }
    // Set when the broker refused the credentials: the publisher cannot go on.
    bool Refused(std::string &why) const;

private:
    struct Slot {
        uint16_t size;
        uint8_t qos;
        char data[SLOT_SIZE];
    };

    void Run();
    void Connect(bool first, double &backoff, double &next);
    void Finish(double seconds);
    void Flush();
    void Log(const std::string &line);

    static void OnConnect(mosquitto *m, void *self, int rc);
    static void OnDisconnect(mosquitto *m, void *self, int rc);
    static void OnPublish(mosquitto *m, void *self, int mid);
    static void OnMessage(mosquitto *m, void *self, const mosquitto_message *message);

    MqttSettings settings_;
    mosquitto *client_ = nullptr;
    std::thread thread_;
    std::string measurementTopic_;

    mutable std::mutex lock_;   // guards what follows up to the atomics
    std::vector<Slot> ring_;
    std::size_t head_ = 0;      // oldest
    std::size_t count_ = 0;
    struct Retained {
        std::string payload;
        bool dirty = false;
    };
    std::map<std::string, Retained> retained_;
    std::deque<std::pair<std::string, std::string>> once_;
    std::deque<MqttCommand> commands_;
    std::string refusal_;
    bool stopping_ = false;

    std::atomic<bool> connected_ {false};
    std::atomic<uint64_t> dropped_ {0};
    std::atomic<bool> refused_ {false};

    // The client thread's own.
    enum class Session { Down, Connecting, Up };
    Session session_ = Session::Down;
    std::unordered_set<int> inFlight_;   // QoS-1 messages the broker has not acknowledged
    int offlineMid_ = -1;
    bool offlineTaken_ = false;
    std::condition_variable wake_;
};
