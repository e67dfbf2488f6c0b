// A real MQTT broker (mosquitto) for the publisher's tests, started on a free
// loopback port with a configuration written into a temporary folder and
// stopped by its PID, and a subscriber that records what the broker delivers.
#pragma once

#include <QProcess>
#include <QTemporaryDir>

#include <memory>

#include <mutex>
#include <string>
#include <vector>

struct mosquitto;

class Broker {
public:
    Broker();
    ~Broker();
    // Starts mosquitto listening on 127.0.0.1 with `extra` configuration lines
    // (a listener line is written first; port 0 picks a free port, later
    // starts keep the port). Sessions and queued messages persist in the
    // temporary folder across a Stop and Start. False, with the reason in error().
    bool Start(const std::string &extra = "");
    // SIGTERM (the broker saves its sessions) or SIGKILL; waits for the end.
    void Stop(bool kill = false);
    int port() const { return port_; }
    std::string dir() const { return dir_.path().toStdString(); }
    std::string url() const { return "mqtt://127.0.0.1:" + std::to_string(port_); }
    const std::string &error() const { return error_; }

private:
    QTemporaryDir dir_;
    int port_ = 0;
    std::unique_ptr<QProcess> proc_;
    std::string error_;
};

struct Received {
    std::string topic;
    std::string payload;
    bool retained;
};

// A client on its own thread (libmosquitto's), reconnecting by itself.
class Subscriber {
public:
    // clean = false keeps a persistent session under `id` across reconnects and broker restarts.
    Subscriber(const std::string &id, bool clean = true);
    ~Subscriber();
    bool Connect(int port, const std::string &user = "", const std::string &password = "",
                 const std::string &cafile = "");
    bool Subscribe(const std::string &pattern, int qos = 1);
    bool Publish(const std::string &topic, const std::string &payload, int qos = 1, bool retain = false);
    std::vector<Received> Messages() const;
    // Waits (at most ms) until a message on a topic ending with `suffix` whose
    // payload holds `part` has arrived after the first `from` messages; its index or -1.
    int WaitFor(const std::string &suffix, const std::string &part, int ms, std::size_t from = 0) const;
    void Clear();

private:
    static void OnMessage(mosquitto *, void *, const struct mosquitto_message *);
    static void OnConnect(mosquitto *, void *, int);
    mosquitto *client_ = nullptr;
    mutable std::mutex lock_;
    std::vector<std::pair<std::string, int>> patterns_;   // subscribed again after every reconnect
    std::vector<Received> messages_;
};

// The readings' "seq" numbers in the order they arrived (every reading of every batch).
std::vector<long> Seqs(const std::vector<Received> &messages);
