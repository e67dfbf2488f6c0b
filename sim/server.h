// server.h — the simulator's single-threaded event loop: the TCP server (one
// sensor, or a line of them on consecutive ports), the pseudo-terminal,
// pacing at the baud rate, triggers, faults, the request log, the state file
// and the signals that steer the process.
#pragma once

#include <termios.h>

#include <chrono>
#include <cstdio>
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
    // Serves the sensors: one sensor on the links of the options (TCP and/or
    // the pseudo-terminal), or a line of them (--line), each on its own TCP
    // port, all from this one thread.
    Server(const Options& opt, const std::vector<Sensor*>& sensors);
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

    // What an event of the poll set stands for.
    struct Source {
        enum class Kind { Signals, Listener, Link };
        explicit Source(Kind k) : kind(k) {}
        Kind kind;
    };
    // One sensor with its own listening socket, fault rules and clients.
    struct Unit : Source {
        Unit() : Source(Kind::Listener) {}
        Sensor* sensor = nullptr;
        std::string prefix;  // "" alone, "sK." in a line: names its links in the log
        int listenFd = -1;
        FaultSet faults;
        int nextLinkId = 1;
        std::size_t tcpLinks = 0;
    };
    struct OutItem {
        enum class Kind { Data, Close, SetBaud } kind = Kind::Data;
        std::vector<uint8_t> bytes;
        std::size_t pos = 0;
        TimePoint due{};
        int baudIndex = -1;
    };
    // What a link still has to send, first due first. Sent items keep their
    // buffers for the next ones, so a steady exchange allocates nothing.
    class OutQueue {
    public:
        bool empty() const { return head_ == tail_; }
        OutItem& front() { return items_[head_]; }
        const OutItem& front() const { return items_[head_]; }
        OutItem& back() { return items_[tail_ - 1]; }
        OutItem& push();  // a Data item due at once, with an empty buffer
        void pop() {
            if (++head_ == tail_) head_ = tail_ = 0;
        }
        void clear() { head_ = tail_ = 0; }

    private:
        std::vector<OutItem> items_;
        std::size_t head_ = 0, tail_ = 0;
    };
    struct Link : Source {
        Link() : Source(Kind::Link) {}
        Unit* unit = nullptr;
        int id = 0;
        bool pty = false;
        int fd = -1;
        bool watchingOut = false;  // the poll set waits for room to write
        std::string name;
        RequestParser parser;
        bool partial = false;
        TimePoint partialSince{};
        OutQueue out;
        std::size_t queued = 0;  // bytes waiting in out
        // pacing of a serial line
        TimePoint wireFree{};
        bool batchPlanned = false;
        std::size_t batch = 0;
        TimePoint batchDue{};
        bool closing = false;
    };

    const Options& opt_;
    std::vector<std::unique_ptr<Unit>> units_;
    Source signals_{Source::Kind::Signals};
    int epollFd_ = -1;
    int ptySlaveFd_ = -1;
    std::string ptyPath_;
    std::vector<std::unique_ptr<Link>> links_;
    std::FILE* log_ = nullptr;
    unsigned long logSeq_ = 0;
    TimePoint nextTrigger_{};
    // kept from one request to the next, so that answering allocates nothing
    RequestParser::Event event_;
    Reply reply_;

    Sensor& first() { return *units_.front()->sensor; }
    const Sensor& first() const { return *units_.front()->sensor; }
    bool logging() const { return log_ || opt_.verbose; }
    bool loadFaults(std::string& err);
    bool openTcp(std::string& err);
    bool watch(int fd, Source* src, std::string& err);
    void setWatchOut(Link& l, bool on);
    void acceptClients(Unit& u);
    void readLink(Link& l, TimePoint now);
    void handleEvents(Link& l, TimePoint now, std::size_t wireBytes);
    void enqueueReply(Link& l, const std::vector<Chunk>& chunks, TimePoint base);
    void enqueueFrame(Link& l, const Reply& reply, TimePoint due);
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
