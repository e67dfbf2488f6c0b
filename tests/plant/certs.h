// Set-ups for the ways a broker can be out of reach: certificates made with the
// `openssl` command (a CA, a second CA nobody trusts, a good server certificate,
// an expired one, one for another host, a self-signed one, a client
// certificate), the broker configuration that serves them, and peers on
// loopback that are no MQTT broker.
#pragma once

#include <atomic>
#include <string>
#include <thread>

struct TestCerts {
    // Makes every file in `dir` (an existing folder). False, with the reason in error.
    bool Make(const std::string &dir);

    std::string ca, caKey;                 // the CA the clients trust
    std::string otherCa, otherCaKey;       // a CA no client is given
    std::string server, serverKey;         // by ca, for IP 127.0.0.1 and DNS localhost, valid for 2 days
    std::string expired, expiredKey;       // by ca, for 127.0.0.1, valid only on 2020-01-01
    std::string wrongHost, wrongHostKey;   // by ca, for DNS other.invalid only
    std::string selfSigned, selfSignedKey; // by itself, for 127.0.0.1
    std::string client, clientKey;         // by ca, a client's certificate (CN test-client)
    std::string strangerClient, strangerClientKey;   // by otherCa, a client's certificate no broker trusts
    std::string error;
};

// mosquitto configuration lines for a TLS listener (to follow the listener
// line that Broker::Start writes) serving `cert` with `key`; `ca` is the CA for
// client certificates, which the broker demands with `requireClientCert`.
std::string TlsBrokerConfig(const std::string &ca, const std::string &cert, const std::string &key,
                            bool requireClientCert = false);

// A peer on 127.0.0.1 that is no MQTT broker, on a thread of its own. Each
// connection, once the client has sent something, gets `reply` and is closed;
// with an empty reply it gets nothing and stays open until the client closes it
// or the server stops.
class GarbageServer {
public:
    explicit GarbageServer(std::string reply);
    ~GarbageServer();
    GarbageServer(const GarbageServer &) = delete;
    GarbageServer &operator=(const GarbageServer &) = delete;
    // Listens on a free loopback port. False when it cannot.
    bool Start();
    int port() const { return port_; }
    int connections() const { return connections_.load(); }

private:
    void Run();
    std::string reply_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_ {false};
    std::atomic<int> connections_ {0};
    std::thread thread_;
};

// A loopback port that takes no more connections: its listener's queue is full
// (one connection made and never accepted), so a further connection attempt
// gets no answer at all, as from a host that drops the packets.
class FullPort {
public:
    FullPort();
    ~FullPort();
    FullPort(const FullPort &) = delete;
    FullPort &operator=(const FullPort &) = delete;
    int port() const { return port_; }   // 0 when the set-up failed

private:
    int listener_ = -1;
    int filler_ = -1;
    int port_ = 0;
};
