// harness.h — drives mx-sensor-sim from a test: starts the process, reads the
// addresses it prints, talks to it as a raw TCP or serial client, stops it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace simtest {

using Bytes = std::vector<uint8_t>;
using Ms = std::chrono::milliseconds;

// A running simulator. The destructor kills it if it still runs.
class SimProcess {
public:
    SimProcess() = default;
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // Starts the simulator with args (always add --max-runtime yourself) and
    // reads its banner up to "READY". False when it did not come up in time.
    bool start(const std::vector<std::string>& args, Ms timeout = Ms(5000));
    const std::string& tcpHost() const { return host_; }
    uint16_t tcpPort() const { return ports_.empty() ? 0 : ports_.front(); }
    const std::vector<uint16_t>& tcpPorts() const { return ports_; }  // one per sensor of a line
    const std::string& ptyPath() const { return pty_; }
    pid_t pid() const { return pid_; }

    void signal(int sig) const;
    // Waits for the process to end; returns its exit status, or -1 when it
    // is still running at the deadline, or 128+signal when killed.
    int wait(Ms timeout);

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string host_, pty_;
    std::vector<uint16_t> ports_;
};

// A connected client on a TCP socket or a serial device.
class RawClient {
public:
    RawClient() = default;
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connectTcp(const std::string& host, uint16_t port);
    // Opens a serial device raw at the given rate.
    bool openSerial(const std::string& path, int baud);
    bool setBaud(int baud);
    void close();

    bool send(const Bytes& b);
    // Reads until n bytes arrived or the time is up; returns what arrived.
    Bytes readN(std::size_t n, Ms timeout);
    // Reads whatever arrives within the time.
    Bytes readFor(Ms duration);
    // True when the peer closed the connection within the time.
    bool closedWithin(Ms timeout);

private:
    int fd_ = -1;
};

// A request frame built byte by byte here, independent of the simulator's code.
Bytes request(uint8_t order, uint16_t param = 0, const Bytes& payload = {});
uint8_t refCrc8(const uint8_t* data, std::size_t n);

struct Frame {
    bool headerOk = false;  // CRC of the 8 bytes is 0 and sync is 0x55
    uint8_t order = 0;
    uint16_t param = 0;
    uint16_t length = 0;
    bool payloadOk = false;  // all announced bytes present and their CRC matches
    Bytes payload;
};
// Reads one frame (header, then the announced payload, at most maxPayload).
Frame readFrame(RawClient& c, Ms timeout, std::size_t maxPayload = 4096);
Frame transact(RawClient& c, const Bytes& req, Ms timeout = Ms(2000));

uint16_t u16(const Bytes& b, std::size_t off);
uint32_t u32(const Bytes& b, std::size_t off);

std::string tempPath(const std::string& stem);
std::string readFile(const std::string& path);
std::vector<std::string> readLines(const std::string& path);

}  // namespace simtest
