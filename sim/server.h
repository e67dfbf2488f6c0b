// server.h — the simulator's single-threaded event loop: the TCP server, the
// pseudo-terminal, pacing at the baud rate, triggers, faults, the request
// log, the state file and the signals that steer the process.
#pragma once

#include <termios.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "faults.h"
#include "frame.h"
#include "options.h"
#include "sensor.h"

namespace mxsim {

// The termios speed of a baud rate (115200 for any rate not listed).
speed_t speedFor(int baud);

class Server {
public:
    Server(const Options& opt, Sensor& sensor);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Opens the links and prints their addresses on stdout. False with a
    // message in err when a link cannot be opened.
    bool open(std::string& err);
    // Runs until SIGINT/SIGTERM or the run-time limit; returns the exit status.
    int run();

private:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;

    struct OutItem {
        enum class Kind { Data, Close, SetBaud } kind = Kind::Data;
        std::vector<uint8_t> bytes;
        std::size_t pos = 0;
        TimePoint due{};
        int baudIndex = -1;
    };
    struct Link {
        int id = 0;
        bool pty = false;
        int fd = -1;
        std::string name;
        RequestParser parser;
        bool partial = false;
        TimePoint partialSince{};
        std::deque<OutItem> out;
        std::size_t queued = 0;  // bytes waiting in out
        // pacing of a serial line
        TimePoint wireFree{};
        bool batchPlanned = false;
        std::size_t batch = 0;
        TimePoint batchDue{};
        bool closing = false;
    };

    const Options& opt_;
    Sensor& sensor_;
    FaultSet faults_;
    int listenFd_ = -1;
    int ptySlaveFd_ = -1;
    std::string ptyPath_;
    std::vector<std::unique_ptr<Link>> links_;
    int nextLinkId_ = 1;
    std::FILE* log_ = nullptr;
    unsigned long logSeq_ = 0;
    TimePoint nextTrigger_{};

    bool loadFaults(std::string& err);
    void acceptClients();
    void readLink(Link& l, TimePoint now);
    void handleEvents(Link& l, TimePoint now, std::size_t wireBytes);
    void enqueueReply(Link& l, const std::vector<Chunk>& chunks, TimePoint base);
    void writeLink(Link& l, TimePoint now);
    void closeLink(Link& l);
    void fireTrigger(TimePoint now);
    void logLine(const std::string& s);
    double byteSeconds() const;
    bool paced(const Link& l) const { return l.pty && opt_.baudPacing; }
    bool lineRateMatches() const;
    void saveIfDirty();
    void onSignal(int sig, TimePoint now, bool& stop);
};

}  // namespace mxsim
