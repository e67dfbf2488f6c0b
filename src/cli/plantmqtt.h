// The publisher's side of the broker: one MQTT client (libmosquitto) on a
// thread of its own, so that the measuring loop never waits for the network.
// The loop hands readings over through bounded memory (and, with a spool
// folder, on disk) and takes the commands that arrived; the client thread
// connects (MQTT 5, or 3.1.1 when the broker speaks only that), says in one line
// how every attempt ended, reconnects (1 s, doubling to 30 s), republishes the
// retained topics after every connect, and sends the queued readings in order,
// in batches.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct mosquitto;
struct mosquitto_message;
struct mqtt5__property;
class PlantSpool;

struct MqttSettings {
    std::string host;
    int port = 1883;
    bool tls = false;
    std::string cafile, certfile, keyfile;
    std::string user, password;   // empty user: no credentials
    std::string clientId;
    std::string topicPrefix;      // "ROOT/ID/"
    std::string session;          // this start's session text, in every batch and summary
    bool subscribeCommands = false;
    int protocol = 5;             // 5 or 311
    bool fallback = true;         // 5 falls back to 3.1.1 when the broker does not speak 5
    std::size_t queue = 100000;   // QoS-1 readings kept while the broker is away
    int batchMs = 20;             // no reading waits longer before it is handed to the broker
    std::string spoolDir;         // non-empty: the QoS-1 queue is kept there as well
    int keepalive = 30;
};

// A command as it arrived: the last level of its topic and the payload.
struct MqttCommand {
    std::string name;
    std::string payload;
    bool tooLarge = false;        // the payload was longer than COMMAND_PAYLOAD_MAX and was not kept
    bool retained = false;
    double arrived = 0;           // steady seconds; the start of a stall it may have waited through
    double expiryLeft = -1;       // MQTT 5 message expiry left at arrival; -1: none
    std::string responseTopic;    // MQTT 5: where the result goes as well
    std::string correlation;      // MQTT 5: given back with the result
};
constexpr std::size_t COMMAND_PAYLOAD_MAX = 65536;
// Commands that may wait to be served; beyond, each is answered "busy".
constexpr std::size_t COMMANDS_WAITING_MAX = 64;

// Seconds on the steady clock, the same the channel stamps commands with.
double SteadySeconds();

class MqttChannel {
public:
    // The largest reading or summary text the queue holds.
    static constexpr std::size_t SLOT_SIZE = 320;
    // The longest session text.
    static constexpr std::size_t SESSION_MAX = 32;
    enum class Kind : uint8_t { Reading = 'r', Summary = 's' };

    MqttChannel();
    ~MqttChannel();
    MqttChannel(const MqttChannel &) = delete;
    MqttChannel &operator=(const MqttChannel &) = delete;

    // Sets the client up (last will: "offline" on ROOT/ID/status), opens the
    // spool and starts the thread, which connects. False, with the reason, when
    // the client cannot be made (bad TLS files, a spool folder that is refused).
    bool Start(const MqttSettings &settings, std::string &error);
    // Hands over what waits (a few seconds at most), publishes "offline" on the
    // status topic, disconnects and ends the thread.
    void Stop();

    // From the measuring loop. A reading is a JSON object ({"seq":…}); a summary
    // the members of one without the braces. With QoS 1 it is kept while the
    // broker is away (the oldest dropped and counted beyond the bound); with
    // QoS 0 it is dropped and counted while the broker is away. Allocates nothing.
    void Publish(Kind kind, const char *text, std::size_t size, int qos);
    // A retained topic (status, health, info, params: the last level): the
    // newest payload is published, now and after every reconnect.
    void SetRetained(const std::string &topic, const std::string &payload);
    // A command's result: on cmd/result and, under MQTT 5, on the command's
    // response topic with its correlation data. Kept until the broker takes it.
    void PublishResult(const MqttCommand &command, const std::string &payload);
    // The commands that arrived since the last call, in order.
    bool TakeCommand(MqttCommand &out);

    bool Connected() const { return connected_.load(); }
    // QoS-1 readings not yet acknowledged by the broker (memory, library and spool).
    std::size_t Queued() const;
    // Readings dropped so far (queue bound, QoS 0 while away, the spool's failures).
    uint64_t Dropped() const { return dropped_.load(); }
    // Set when the broker refused the credentials: the publisher cannot go on.
    bool Refused(std::string &why) const;
    // How the last attempt to reach the broker ended ("" before the first ended).
    std::string LastBrokerLine() const;
    // After Stop: whether everything handed over was taken by the broker
    // (QoS 1 acknowledged, QoS 0 written), and nothing was dropped.
    bool AllDelivered() const;

private:
    struct Slot {
        double taken;
        uint16_t size;
        uint8_t qos;
        Kind kind;
        char data[SLOT_SIZE];
    };
    struct Result {
        std::string topic;          // full topic
        std::string payload;
        std::string correlation;    // non-empty: sent with it
    };
    struct Sent {
        int mid;
        uint64_t spoolEnd;          // with a spool: the records up to here are in this message
        std::size_t readings;
        bool acked;
    };

    void Run();
    void Attempt();
    void AttemptEnded(const std::string &line, bool permanent);
    void ConnectionFailed(int rc);
    void Diagnose(const std::string &what, bool closedEarly);
    void Flush(bool draining);
    bool Due(bool draining);
    void Queue(Kind kind, const char *text, std::size_t size, int qos);
    void SpoolRing();
    void SendQueued(bool draining);
    void SendFromSpool();
    void Drained();
    void Finish();
    void Say(const std::string &line);
    int PublishOne(int *mid, const std::string &topic, const std::string &payload, int qos, bool retain,
                   const char *contentType, const std::string &correlation = "");
    std::string Batch(const std::string &session, std::vector<const char *> &texts, std::vector<std::size_t> &sizes,
                      bool reading);
    bool Takeable(int rc) const;

    static void OnConnect(mosquitto *m, void *self, int rc, int flags, const mqtt5__property *props);
    static void OnDisconnect(mosquitto *m, void *self, int rc, const mqtt5__property *props);
    static void OnPublish(mosquitto *m, void *self, int mid, int reason, const mqtt5__property *props);
    static void OnMessage(mosquitto *m, void *self, const mosquitto_message *message, const mqtt5__property *props);

    MqttSettings settings_;
    mosquitto *client_ = nullptr;
    std::thread thread_;
    std::unique_ptr<PlantSpool> spool_;

    std::mutex spoolLock_;      // guards the spool (taken before lock_ where both are)
    mutable std::mutex lock_;   // guards what follows up to the atomics
    std::vector<Slot> ring_;
    std::size_t head_ = 0;      // oldest
    std::size_t count_ = 0;
    struct Retained {
        std::string payload;
        bool dirty = false;
    };
    std::map<std::string, Retained> retained_;
    std::deque<Result> results_;
    std::deque<MqttCommand> commands_;
    std::string refusal_;
    std::string lastLine_;
    bool stopping_ = false;
    std::size_t libraryHeld_ = 0;   // readings in messages the broker has not acknowledged

    std::atomic<bool> connected_ {false};
    std::atomic<uint64_t> dropped_ {0};
    std::atomic<bool> refused_ {false};
    std::atomic<std::size_t> spoolWaiting_ {0};   // spooled readings not yet handed to the library

    // The client thread's own.
    enum class State { Down, Connecting, Up };
    State state_ = State::Down;
    int protocol_ = 5;
    double backoff_ = 1.0;
    double next_ = 0;               // the next attempt, or the give-up time of one under way
    double upSince_ = 0;
    int quickLosses_ = 0;           // connections lost right after they were made, in a row
    int lostReason_ = 0;            // the broker's reason for the last disconnect (MQTT 5), 0: none
    double lastPass_ = 0;           // when the loop last came round
    double stallStart_ = 0;         // the last stall between two passes: when it began
    double stallSeen_ = -1e9;       // ... and when the loop came round after it
    double lastSync_ = 0;
    std::deque<Sent> sent_;         // QoS-1 messages the broker has not acknowledged, in order
    uint64_t spoolSent_ = 0;        // with a spool: the first record not yet handed to the library
    int offlineMid_ = -1;
    bool offlineTaken_ = false;
    bool undelivered_ = false;      // set when Finish gave up on something
    std::mutex sayLock_;            // Say is called from both threads
    std::string sayLine_;
    double sayTime_ = -1e9;
    int sayRepeats_ = 0;
    std::condition_variable wake_;
};
