// A responder for the benchmarks: a thread inside the benchmark that serves
// loopback TCP and answers each 8-byte request with a canned valid reply, at
// once or after a fixed delay, so that the sensor side is never what limits
// a rate unless a delay is asked for. Also the pieces a bare client needs.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bench {

// The measurement reply (order 8): 8-byte header, 36-byte record.
std::vector<uint8_t> MeasurementReply();
// The video reply (order 9): 8-byte header, 256 little-endian words.
std::vector<uint8_t> VideoReply();
// An 8-byte request of an order without payload.
void MakeRequest(uint8_t order, uint8_t out[8]);

// Checks a reply as the panel does: sync byte, header CRC, order, length and payload CRC.
bool ReplyValid(const uint8_t *reply, std::size_t size, uint8_t order, std::size_t payloadLength);

bool ReadFull(int fd, uint8_t *buf, std::size_t n);
bool WriteFull(int fd, const uint8_t *buf, std::size_t n);
void NoDelay(int fd);
// A blocking TCP connection to 127.0.0.1:port; exits the program when it fails.
int ConnectLoopback(int port);
// Processor time of the calling thread, seconds (user + system).
double ThreadCpuSeconds();
double Median(std::vector<double> v);

// Serves 127.0.0.1 on a free port, one thread per connection. Each request of
// order 9 gets the video reply, every other request the measurement reply,
// `delayUs` microseconds after the request has arrived (a blocking sleep).
// With an upstream port (a simulator on 127.0.0.1), every request of an order
// other than 8 and 9 is passed to it on a connection of its own and its reply
// passed back, so that a client's start-up handshake succeeds; orders 8 and 9
// are still answered here.
class Responder {
public:
    explicit Responder(int delayUs = 0, int upstreamPort = 0);
    ~Responder();
    Responder(const Responder &) = delete;
    Responder &operator=(const Responder &) = delete;
    int port() const { return port_; }

private:
    void acceptLoop();
    void serve(int fd);
    // Passes one request (header and payload) upstream and its reply back.
    bool relay(int &upstream, int fd, const uint8_t *request, std::size_t size);

    int delayUs_;
    int upstreamPort_;
    int listener_ = -1;
    int port_ = 0;
    std::thread acceptor_;
    std::mutex m_;
    std::vector<std::thread> connections_;
    std::vector<int> fds_;
    std::vector<uint8_t> measurement_, video_;
};

} // namespace bench

namespace bench {

// A pseudo-terminal whose far end answers like a sensor on a serial line at
// `baud`: each 8-byte request is taken as having arrived after its own time
// on the wire, and the reply leaves in pieces of about a millisecond, each
// written when its last byte would have crossed the line (10 bits a byte).
// The times are counted from the request's arrival, so a late wake-up does
// not push the later pieces back. The thread sleeps until each piece is due.
class PacedPty {
public:
    explicit PacedPty(long baud);
    ~PacedPty();
    PacedPty(const PacedPty &) = delete;
    PacedPty &operator=(const PacedPty &) = delete;
    bool ok() const { return master_ >= 0; }
    const std::string &path() const { return path_; }

private:
    void serve();

    long baud_;
    std::atomic<bool> stop_{false};
    int master_ = -1;
    int slave_ = -1;   // kept open, so that the line stays up between clients
    std::string path_;
    std::thread thread_;
    std::vector<uint8_t> measurement_, video_;
};

} // namespace bench
