// server.cpp — event loop of the simulated sensor (or a line of them): links,
// pacing, triggers, faults, request log, state file and signals.
#include "server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pty.h>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "state.h"

namespace mxsim {

namespace {

// Self-pipe for signals: the handler writes each signal number as one byte to the write end, and
// the event loop reads the bytes through epoll. Both ends are non-blocking, so when the pipe is
// full the handler's write fails at once instead of stalling. Both ends stay -1 until open()
// creates the pipe and again after the destructor closes it.
int gSignalPipe[2] = {-1, -1};

// Runs in signal context, so it only calls write(). It saves and restores errno so the interrupted
// code still sees its own value. Signal numbers fit in one byte.
extern "C" void onSignalHandler(int sig) {
    const int saved = errno;
    const unsigned char b = static_cast<unsigned char>(sig);
    if (gSignalPipe[1] >= 0) {
        const ssize_t w = ::write(gSignalPipe[1], &b, 1);
        (void)w;
    }
    errno = saved;
}

// Sets O_NONBLOCK and close-on-exec. The result is false if any of the three fcntl calls fails.
// F_SETFD replaces the descriptor flags with FD_CLOEXEC alone.
bool setNonBlocking(int fd) {
    const int fl = ::fcntl(fd, F_GETFL, 0);
    return fl >= 0 && ::fcntl(fd, F_SETFL, fl | O_NONBLOCK) == 0 && ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

constexpr std::size_t kMaxLinks = 8;  // TCP clients of one sensor
constexpr std::size_t kTriggerQueueLimit = 16 * 1024;  // unread triggered frames beyond this are dropped
// Request payloads and rejected raw bytes are cut to this many bytes before they are hex-dumped
// into a log line.
constexpr std::size_t kLogPayloadMax = 4096;
constexpr int kEventsPerWait = 64;
constexpr int kPortAttempts = 100;  // tries to find a run of free ports for a line

// A listening TCP socket on host:port (port 0: one the system picks), non-blocking.
int listenOn(const std::string& host, uint16_t port, std::string& err) {
    // AF_UNSPEC lets the host name yield both IPv4 and IPv6 addresses, and SOCK_STREAM limits the
    // results to TCP.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* res = nullptr;
    const std::string service = std::to_string(port);
    const int gai = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &res);
    if (gai != 0) {
        err = "tcp " + host + ": " + ::gai_strerror(gai);
        return -1;
    }
    int listenFd = -1;
    std::string lastErr = "no address";
    // Tries each resolved address in turn until one binds, listens with a backlog of 8 and goes
    // non-blocking. If none does, err carries the error of the last failed attempt.
    for (addrinfo* ai = res; ai && listenFd < 0; ai = ai->ai_next) {
        const int fd = ::socket(ai->ai_family, ai->ai_socktype, ai->ai_protocol);
        if (fd < 0) continue;
        const int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(fd, ai->ai_addr, ai->ai_addrlen) == 0 && ::listen(fd, 8) == 0 && setNonBlocking(fd)) {
            listenFd = fd;
        } else {
            lastErr = std::strerror(errno);
            ::close(fd);
        }
    }
    ::freeaddrinfo(res);
    // err is set only on failure; a successful call leaves it untouched.
    if (listenFd < 0) err = "tcp " + host + ":" + service + ": " + lastErr;
    return listenFd;
}

// The address a socket is bound to, as "HOST:PORT", and its port.
std::string boundAddress(int fd, unsigned& port) {
    // The getsockname result is not checked. If it fails, ss stays zeroed, neither family matches,
    // and the text comes out as "?:0" with port 0.
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
    char addr[INET6_ADDRSTRLEN] = "?";
    port = 0;
    if (ss.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&ss);
        ::inet_ntop(AF_INET, &in->sin_addr, addr, sizeof addr);
        port = ntohs(in->sin_port);
    } else if (ss.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&ss);
        ::inet_ntop(AF_INET6, &in6->sin6_addr, addr, sizeof addr);
        port = ntohs(in6->sin6_port);
    }
    return std::string(addr) + ":" + std::to_string(port);
}

// Waits for events up to `wait`, to the nanosecond where the system can.
int waitEvents(int epfd, epoll_event* events, int max, std::chrono::nanoseconds wait) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 35))
    // Static, so after one ENOSYS every later call goes straight to epoll_wait.
    static bool noPwait2 = false;
    if (!noPwait2) {
        timespec ts{};
        // Splits the wait into seconds and nanoseconds; for example, 1.5 s (1500000000 ns) becomes
        // tv_sec 1 and tv_nsec 500000000.
        ts.tv_sec = static_cast<time_t>(wait.count() / 1000000000);
        ts.tv_nsec = static_cast<long>(wait.count() % 1000000000);
        const int r = ::epoll_pwait2(epfd, events, max, &ts, nullptr);
        if (r >= 0 || errno != ENOSYS) return r;
        noPwait2 = true;  // an older kernel: milliseconds, rounded up so that nothing is early
    }
#endif
    // Rounds up to whole milliseconds, so 1 ns becomes 1 ms and 1.2 ms becomes 2 ms. The result is
    // capped at 1000 ms, which run() never exceeds because it wakes at least once a second.
    const long long ms = (wait.count() + 999999) / 1000000;
    return ::epoll_wait(epfd, events, max, static_cast<int>(std::min<long long>(ms, 1000)));
}

}  // namespace

// The queue lives in a vector with items_[head_, tail_) still waiting. Slots before head_ are
// already sent and are recycled here, so a link that is steady state allocates nothing.
Server::OutItem& Server::OutQueue::push() {
    // Compacts only when the end is reached and sent slots exist. For example, with size 4, head_
    // 3 and tail_ 4, the rotate moves the one waiting item to index 0, leaving head_ 0 and tail_ 1
    // with three free slots behind it.
    if (tail_ == items_.size() && head_ > 0) {
        // Move what is still waiting to the front; the buffers of sent items
        // go behind it for reuse (vectors swap, nothing is copied).
        std::rotate(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(head_),
                    items_.begin() + static_cast<std::ptrdiff_t>(tail_));
        tail_ -= head_;
        head_ = 0;
    }
    if (tail_ == items_.size()) items_.emplace_back();
    OutItem& it = items_[tail_++];
    // A recycled slot still holds the fields of an earlier item, so every field is reset here.
    // bytes.clear() keeps the buffer's capacity.
    it.kind = OutItem::Kind::Data;
    it.bytes.clear();
    it.pos = 0;
    it.due = TimePoint{};
    it.baudIndex = -1;
    return it;
}

// Each sensor gets its own Unit, held through unique_ptr so that its address stays fixed for the
// Links and epoll entries that point at it. The prefixes "s1.", "s2." and so on are set only for a
// line of several sensors.
Server::Server(const Options& opt, const std::vector<Sensor*>& sensors) : opt_(opt) {
    for (std::size_t i = 0; i < sensors.size(); ++i) {
        auto u = std::make_unique<Unit>();
        u->sensor = sensors[i];
        if (sensors.size() > 1) u->prefix = "s" + std::to_string(i + 1) + ".";
        units_.push_back(std::move(u));
    }
}

// The symlink is removed only when a pty was actually opened, because ptyPath_ is set just before
// the link is made.
Server::~Server() {
    for (auto& l : links_)
        if (l->fd >= 0) ::close(l->fd);
    for (auto& u : units_)
        if (u->listenFd >= 0) ::close(u->listenFd);
    if (epollFd_ >= 0) ::close(epollFd_);
    if (ptySlaveFd_ >= 0) ::close(ptySlaveFd_);
    if (!opt_.ptyLink.empty() && !ptyPath_.empty()) ::unlink(opt_.ptyLink.c_str());
    if (log_) std::fclose(log_);
    // Setting the ends back to -1 makes a signal that arrives after destruction write nothing.
    for (int& fd : gSignalPipe) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

// File rules come first and command-line rules are appended after them. An error returns before
// any unit is touched, so the rules already in force stay active, which the SIGHUP reload relies
// on.
bool Server::loadFaults(std::string& err) {
    std::vector<FaultRule> rules;
    if (!opt_.faultFile.empty() && !loadFaultFile(opt_.faultFile, rules, err)) return false;
    for (const auto& r : opt_.faultRules) rules.push_back(r);
    // every sensor counts the requests it gets on its own
    for (auto& u : units_) u->faults.replace(rules);
    return true;
}

// Level-triggered, with the Source pointer as the event data; run() casts it back according to
// Source::kind.
bool Server::watch(int fd, Source* src, std::string& err) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.ptr = src;
    if (::epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &ev) == 0) return true;
    err = std::string("epoll: ") + std::strerror(errno);
    return false;
}

// Calls epoll_ctl only when the wanted state differs. watchingOut changes only on success, so a
// failed change is tried again in the next round. Closed links (fd -1) are skipped.
void Server::setWatchOut(Link& l, bool on) {
    if (l.watchingOut == on || l.fd < 0) return;
    epoll_event ev{};
    ev.events = on ? (EPOLLIN | EPOLLOUT) : EPOLLIN;
    ev.data.ptr = &l;
    if (::epoll_ctl(epollFd_, EPOLL_CTL_MOD, l.fd, &ev) == 0) l.watchingOut = on;
}

bool Server::openTcp(std::string& err) {
    std::string host = opt_.tcpHost;
    // Strips IPv6 brackets, so "[::1]" becomes "::1" for getaddrinfo.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    const std::size_t n = units_.size();
    if (opt_.tcpPort != 0 || n == 1) {
        // the ports given (the range was checked with the options)
        for (std::size_t i = 0; i < n; ++i) {
            // With a given port, unit i gets tcpPort + i; for example, port 5000 with three
            // sensors gives 5000, 5001 and 5002. A single sensor with port 0 gets a port the
            // system picks.
            const auto port = static_cast<uint16_t>(opt_.tcpPort == 0 ? 0 : opt_.tcpPort + i);
            units_[i]->listenFd = listenOn(host, port, err);
            if (units_[i]->listenFd < 0) return false;
        }
    } else {
        // Port 0 for a line: the system picks the first port, the others
        // follow it; where one of them is taken, try again elsewhere.
        bool found = false;
        for (int attempt = 0; attempt < kPortAttempts && !found; ++attempt) {
            const int fd0 = listenOn(host, 0, err);
            if (fd0 < 0) return false;
            unsigned base = 0;
            boundAddress(fd0, base);
            units_[0]->listenFd = fd0;
            // The whole run must fit below 65536; for example, a base of 65534 with n = 3 would
            // need port 65536 and fails.
            found = base + n - 1 <= 65535;
            for (std::size_t i = 1; i < n && found; ++i) {
                std::string ignored;
                // Failures of the follower ports only trigger a retry. Only a failure to get the
                // first socket ends openTcp.
                units_[i]->listenFd = listenOn(host, static_cast<uint16_t>(base + i), ignored);
                found = units_[i]->listenFd >= 0;
            }
            if (found) break;
            // Releases every socket of the failed attempt before the next one.
            for (auto& u : units_) {
                if (u->listenFd >= 0) ::close(u->listenFd);
                u->listenFd = -1;
            }
        }
        if (!found) {
            err = "tcp " + host + ": found no " + std::to_string(n) + " consecutive free ports in " +
                  std::to_string(kPortAttempts) + " tries";
            return false;
        }
    }
    for (auto& u : units_) {
        if (!watch(u->listenFd, u.get(), err)) return false;
        unsigned port = 0;
        // Prints one "TCP HOST:PORT" line per unit on stdout. open() flushes stdout after the
        // final READY line.
        std::printf("TCP %s\n", boundAddress(u->listenFd, port).c_str());
    }
    return true;
}

// Fault rules, log file, signal pipe and handlers, parent watch, epoll, TCP and then the pty are
// set up in that order. READY is printed only when every step succeeded.
bool Server::open(std::string& err) {
    if (!loadFaults(err)) return false;

    if (!opt_.logFile.empty()) {
        log_ = std::fopen(opt_.logFile.c_str(), "w");
        if (!log_) {
            err = opt_.logFile + ": " + std::strerror(errno);
            return false;
        }
    }

    // The pipe exists before the handlers are installed, and the handler checks for -1, so an
    // early signal writes nothing.
    if (::pipe(gSignalPipe) != 0 || !setNonBlocking(gSignalPipe[0]) || !setNonBlocking(gSignalPipe[1])) {
        err = std::string("signal pipe: ") + std::strerror(errno);
        return false;
    }
    struct sigaction sa {};
    sa.sa_handler = onSignalHandler;
    sigemptyset(&sa.sa_mask);
    // Calls interrupted by these signals restart where the system allows. epoll waits are never
    // restarted and return EINTR, which run() treats as a reason to go round again.
    sa.sa_flags = SA_RESTART;
    for (int s : {SIGINT, SIGTERM, SIGUSR1, SIGHUP}) ::sigaction(s, &sa, nullptr);
    // A write to a peer that has gone away then fails with EPIPE instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    if (opt_.dieWithParent) {
        const pid_t parent = ::getppid();
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The parent may have died before prctl took effect. A changed parent id catches that
        // race, which the death signal alone would miss.
        if (::getppid() != parent) {
            err = "parent already gone";
            return false;
        }
    }

    epollFd_ = ::epoll_create1(EPOLL_CLOEXEC);
    if (epollFd_ < 0) {
        err = std::string("epoll: ") + std::strerror(errno);
        return false;
    }
    if (!watch(gSignalPipe[0], &signals_, err)) return false;

    if (opt_.tcp && !openTcp(err)) return false;

    if (opt_.pty) {
        int master = -1, slave = -1;
        char name[256] = {0};
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
            err = std::string("openpty: ") + std::strerror(errno);
            return false;
        }
        // Raw line at the sensor's rate, so that a client that configures
        // nothing still talks to it; the simulator keeps the slave open so the
        // master survives clients coming and going.
        termios tio{};
        ::tcgetattr(slave, &tio);
        ::cfmakeraw(&tio);
        // The line starts at the sensor's current rate. speedFor maps any rate it does not list to
        // B115200.
        const speed_t sp = speedFor(baudForIndex(first().baudIndex()));
        ::cfsetispeed(&tio, sp);
        ::cfsetospeed(&tio, sp);
        ::tcsetattr(slave, TCSANOW, &tio);
        if (!setNonBlocking(master)) {
            err = std::string("pty: ") + std::strerror(errno);
            ::close(master);
            ::close(slave);
            return false;
        }
        ::fcntl(slave, F_SETFD, FD_CLOEXEC);
        // Keeping the slave open means a client closing its end does not leave the master reading
        // hang-ups.
        ptySlaveFd_ = slave;
        ptyPath_ = name;
        auto l = std::make_unique<Link>();
        // The pty always belongs to the first sensor of a line, with link id 0.
        l->unit = units_.front().get();
        l->id = 0;
        l->pty = true;
        l->fd = master;
        l->name = "pty";
        if (!watch(master, l.get(), err)) return false;
        links_.push_back(std::move(l));
        if (!opt_.ptyLink.empty()) {
            ::unlink(opt_.ptyLink.c_str());
            if (::symlink(ptyPath_.c_str(), opt_.ptyLink.c_str()) != 0) {
                err = opt_.ptyLink + ": " + std::strerror(errno);
                return false;
            }
        }
        std::printf("PTY %s\n", ptyPath_.c_str());
    }
    std::printf("READY\n");
    std::fflush(stdout);
    return true;
}

// Verbose mode copies each line to stderr. The log file is flushed after every line, so it is
// complete even if the process is killed.
void Server::logLine(const std::string& s) {
    if (opt_.verbose) std::fprintf(stderr, "sim: %s\n", s.c_str());
    if (!log_) return;
    std::fprintf(log_, "%s\n", s.c_str());
    std::fflush(log_);
}

// Worked examples: at 115200 a byte takes about 86.8 µs, and at 9600 about 1.04 ms.
double Server::byteSeconds() const {
    // 8 data bits, no parity, 1 stop bit and the start bit
    return 10.0 / baudForIndex(first().baudIndex());
}

bool Server::lineRateMatches() const {
    // The check applies only to the pty with strict baud checking on. A failed tcgetattr is also
    // treated as a match.
    if (!opt_.strictBaud || ptySlaveFd_ < 0) return true;
    termios tio{};
    if (::tcgetattr(ptySlaveFd_, &tio) != 0) return true;
    speed_t sp = cfgetispeed(&tio);
    // An input speed of B0 means the input runs at the output speed, so the output speed is used
    // instead.
    if (sp == B0) sp = cfgetospeed(&tio);
    // Only a line set to another of the usual rates is out of step; a rate
    // the simulator cannot read (a custom divisor) is given the benefit.
    static const speed_t known[] = {B1200, B2400, B4800, B9600, B19200, B38400, B57600, B115200, B230400};
    if (std::find(std::begin(known), std::end(known), sp) == std::end(known)) return true;
    return sp == speedFor(baudForIndex(first().baudIndex()));
}

// takeDirty() runs first and clears the flag even when no state file is configured. Only the first
// sensor's state is ever saved.
void Server::saveIfDirty() {
    // The state file belongs to a sensor alone; a line keeps none.
    if (!first().takeDirty() || opt_.stateFile.empty()) return;
    std::string err;
    if (!saveState(opt_.stateFile, first().persistent(), err)) std::fprintf(stderr, "sim: %s\n", err.c_str());
}

// Accepts until accept fails, because a level-triggered listener must be drained. Connections
// beyond kMaxLinks are closed right away. Link ids count up per unit and are never reused.
void Server::acceptClients(Unit& u) {
    for (;;) {
        const int fd = ::accept(u.listenFd, nullptr, nullptr);
        if (fd < 0) return;  // EAGAIN or a transient error: try again on the next readiness
        if (u.tcpLinks >= kMaxLinks || !setNonBlocking(fd)) {
            ::close(fd);
            continue;
        }
        // Turns off Nagle's algorithm so small reply frames leave without delay.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto l = std::make_unique<Link>();
        l->unit = &u;
        l->id = u.nextLinkId++;
        l->fd = fd;
        l->name = u.prefix + "tcp" + std::to_string(l->id);
        std::string err;
        if (!watch(fd, l.get(), err)) {
            std::fprintf(stderr, "sim: %s: %s\n", l->name.c_str(), err.c_str());
            ::close(fd);
            continue;
        }
        ++u.tcpLinks;
        if (opt_.verbose) std::fprintf(stderr, "sim: %s connected\n", l->name.c_str());
        links_.push_back(std::move(l));
    }
}

// A TCP link is removed from epoll, closed and marked closing; run() erases it from links_ after
// its write round. Until then its fd is -1 so other code skips it.
void Server::closeLink(Link& l) {
    if (l.pty) {
        // A serial line cannot be hung up: forget what is pending instead.
        l.parser.clear();
        l.partial = false;
        l.out.clear();
        l.queued = 0;
        l.batchPlanned = false;
        return;
    }
    if (opt_.verbose) std::fprintf(stderr, "sim: %s closed\n", l.name.c_str());
    if (l.fd >= 0) {
        ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, l.fd, nullptr);
        ::close(l.fd);
        --l.unit->tcpLinks;
    }
    l.fd = -1;
    l.closing = true;
}

// Delays add up from base: chunks with delays of 10, 0 and 5 ms from T fall due at T+10, T+10 and
// T+15 ms. A close chunk becomes a Close item that ends the link when writeLink reaches it.
void Server::enqueueReply(Link& l, const std::vector<Chunk>& chunks, TimePoint base) {
    TimePoint due = base;
    for (const auto& c : chunks) {
        due += std::chrono::milliseconds(c.delayMs);
        OutItem& it = l.out.push();
        it.kind = c.close ? OutItem::Kind::Close : OutItem::Kind::Data;
        it.bytes.assign(c.bytes.begin(), c.bytes.end());
        it.due = due;
        l.queued += it.bytes.size();
    }
}

void Server::enqueueFrame(Link& l, const Reply& reply, TimePoint due) {
    OutItem& it = l.out.push();
    // Encodes straight into the recycled slot's buffer, so its capacity is reused.
    encodeFrameInto(reply.order, reply.param, reply.payload, it.bytes);
    it.due = due;
    l.queued += it.bytes.size();
}

// Every reply from this call shares one base. On a paced line the base also includes the wire time
// of the bytes fed; for example, 12 bytes at 9600 add 12.5 ms.
void Server::handleEvents(Link& l, TimePoint now, std::size_t wireBytes) {
    // On a paced serial line the request took its own time on the wire.
    TimePoint base = now + std::chrono::milliseconds(opt_.replyDelayMs);
    if (paced(l))
        base += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(static_cast<double>(wireBytes) * byteSeconds()));

    // The common request costs no allocation and, without --log or -v, no text.
    Unit& u = *l.unit;
    // event_ and reply_ are members reused across calls, so their buffers keep their capacity.
    RequestParser::Event& ev = event_;
    while (l.parser.next(ev)) {
        // The sequence number advances for every event whether or not it is logged.
        const unsigned long seq = ++logSeq_;
        // A damaged or oversized frame gets an error reply carrying kErrComm. It never reaches the
        // sensor or the fault rules.
        if (ev.kind != RequestParser::Kind::Request) {
            if (logging())
                logLine(std::to_string(seq) + " " + l.name + " reject=" + rejectName(ev.kind) +
                        " bytes=" + toHex(ev.raw.data(), std::min(ev.raw.size(), kLogPayloadMax)));
            Reply rep;
            rep.order = 0;
            rep.param = kErrComm;
            enqueueFrame(l, rep, base);
            continue;
        }
        const Request& rq = ev.request;
        // The fault rule is looked up before the sensor handles the request, so the log line can
        // name its action.
        const FaultRule* fault = u.faults.match(rq.order, rq.param);
        if (logging()) {
            std::string line = std::to_string(seq) + " " + l.name + " order=" + std::to_string(rq.order) +
                               " param=" + std::to_string(rq.param) + " len=" + std::to_string(rq.payload.size()) +
                               " payload=" + toHex(rq.payload.data(), std::min(rq.payload.size(), kLogPayloadMax));
            if (fault) line += std::string(" fault=") + faultActionName(fault->action);
            logLine(line);
        }

        Reply& rep = reply_;
        u.sensor->handle(rq, rep);
        if (fault)
            enqueueReply(l, planReply(rep, fault), base);
        else
            enqueueFrame(l, rep, base);
        // The rate switch is queued behind the reply's last item with that item's due time.
        // writeLink handles items in order, so the rate changes only after the reply's bytes have
        // been written. A fault that turns the reply into an error leaves the rate unchanged.
        if (rep.newBaudIndex >= 0 && !(fault && fault->action == FaultAction::Error)) {
            const TimePoint due = l.out.empty() ? base : l.out.back().due;
            OutItem& it = l.out.push();
            it.kind = OutItem::Kind::SetBaud;
            it.baudIndex = rep.newBaudIndex;
            it.due = due;
        }
        // Saves after each request so the state file follows EEPROM changes as they happen.
        saveIfDirty();
    }
    // partialSince is set only when leftover bytes first appear. The frame timeout therefore
    // counts from the start of the incomplete frame, not from its latest bytes.
    if (l.parser.buffered() > 0) {
        if (!l.partial) {
            l.partial = true;
            l.partialSince = now;
        }
    } else {
        l.partial = false;
    }
}

void Server::readLink(Link& l, TimePoint now) {
    uint8_t buf[kRxBufferSize];
    const ssize_t n = ::read(l.fd, buf, sizeof buf);
    // End of file closes a TCP link. The pty simply stays open.
    if (n == 0) {
        if (!l.pty) closeLink(l);
        return;
    }
    if (n < 0) {
        if (errno == EAGAIN || errno == EINTR) return;
        if (!l.pty) closeLink(l);
        return;
    }
    const std::size_t got = static_cast<std::size_t>(n);
    // A request sent at the wrong rate is thrown away entirely and only logged.
    if (l.pty && !lineRateMatches()) {
        const unsigned long seq = ++logSeq_;
        if (logging()) logLine(std::to_string(seq) + " " + l.name + " reject=baud-mismatch bytes=" + toHex(buf, got));
        return;
    }
    std::size_t pos = 0;
    // The parser may take only part of the buffer. Each part is handled at once, and its length is
    // passed on as the wire time of that part.
    while (pos < got) {
        const std::size_t took = l.parser.feed(buf + pos, got - pos);
        pos += took;
        handleEvents(l, now, took);
        // Guards the loop against spinning when the parser takes nothing while holding a full
        // buffer.
        if (took == 0 && l.parser.buffered() >= kRxBufferSize) {
            l.parser.clear();  // cannot happen with frames of at most 520 bytes; never spin
        }
    }
}

// Sends the due items from the front in order. It stops at the first item that is not due yet, at
// a paced batch still in transit, or at a full peer buffer.
void Server::writeLink(Link& l, TimePoint now) {
    while (!l.out.empty() && l.fd >= 0) {
        OutItem& it = l.out.front();
        if (it.due > now) return;
        if (it.kind == OutItem::Kind::SetBaud) {
            // Applied only when reached, that is after every item queued before it has been
            // written.
            l.unit->sensor->setBaudIndex(it.baudIndex);
            if (opt_.verbose) std::fprintf(stderr, "sim: serial rate now %d\n", baudForIndex(it.baudIndex));
            l.out.pop();
            continue;
        }
        if (it.kind == OutItem::Kind::Close) {
            closeLink(l);
            return;
        }
        const std::size_t left = it.bytes.size() - it.pos;
        if (left == 0) {
            l.out.pop();
            continue;
        }
        if (l.pty && !lineRateMatches()) {
            // sent at a rate the other end is not listening at: nothing usable arrives
            if (opt_.verbose) std::fprintf(stderr, "sim: pty: %zu byte(s) lost to a baud-rate mismatch\n", left);
            // queued never drops below zero, even if the bytes were counted differently.
            l.queued -= std::min(l.queued, left);
            l.batchPlanned = false;
            l.out.pop();
            continue;
        }
        std::size_t n = left;
        if (paced(l)) {
            if (!l.batchPlanned) {
                const double c = byteSeconds();
                // A batch is as many bytes as fit in 2 ms, with at least one: about 23 bytes at
                // 115200, and 1 byte at 9600 (1.04 ms each).
                const std::size_t perBatch = std::max<std::size_t>(1, static_cast<std::size_t>(0.002 / c));
                l.batch = std::min(left, perBatch);
                // The line sends a reply's bytes back to back from when it is ready
                // (or the line is free): a late wake-up of this loop does not
                // stretch the reply, the next batch just goes out at once.
                const TimePoint start = std::max(it.due, l.wireFree);
                // The batch is held until its last byte would have left the wire, measured from
                // the later of the item's due time and the end of the previous batch.
                l.batchDue = start + std::chrono::duration_cast<Clock::duration>(
                                         std::chrono::duration<double>(static_cast<double>(l.batch) * c));
                l.batchPlanned = true;
            }
            if (l.batchDue > now) return;
            n = l.batch;
        }
        const ssize_t w = l.pty ? ::write(l.fd, it.bytes.data() + it.pos, n)
                                : ::send(l.fd, it.bytes.data() + it.pos, n, MSG_NOSIGNAL);
        if (w < 0) {
            if (errno == EAGAIN || errno == EINTR) return;
            closeLink(l);
            return;
        }
        const std::size_t wrote = static_cast<std::size_t>(w);
        it.pos += wrote;
        l.queued -= std::min(l.queued, wrote);
        if (paced(l)) {
            // A partial write shrinks the rest of the batch but keeps batchDue, so the remainder
            // goes out as soon as the peer accepts more.
            if (wrote == l.batch) {
                l.wireFree = l.batchDue;
                l.batchPlanned = false;
            } else {
                l.batch -= wrote;
            }
        }
        if (it.pos >= it.bytes.size()) l.out.pop();
        // A short write means the peer's buffer is full; the loop then waits for EPOLLOUT.
        if (wrote < n) return;  // the peer's buffer is full
    }
}

void Server::fireTrigger(TimePoint now) {
    for (auto& u : units_) {
        Sensor& sensor = *u->sensor;
        // "s2: " before the messages of a sensor of a line
        const std::string who = u->prefix.empty() ? "" : u->prefix.substr(0, u->prefix.size() - 1) + ": ";
        // Only a sensor whose RAM serial output mode is 1 answers a trigger.
        if (sensor.serialOutputMode() != 1) {
            if (opt_.verbose)
                std::fprintf(stderr, "sim: %strigger ignored (RS-232-Mode %u)\n", who.c_str(), sensor.serialOutputMode());
            continue;
        }
        reply_.order = 18;
        reply_.param = 0;
        reply_.payload = sensor.triggerPayload();
        // Read after triggerPayload(), so the frame carries the count as it stands after this
        // scan.
        reply_.param = sensor.triggerCount();
        for (auto& l : links_) {
            // Skips closed links and links with more than 16 KiB unsent, so a client that never
            // reads does not grow memory without bound.
            if (l->unit != u.get() || l->fd < 0 || l->queued > kTriggerQueueLimit) continue;
            enqueueFrame(*l, reply_, now);
        }
        if (opt_.verbose) std::fprintf(stderr, "sim: %strigger %u sent\n", who.c_str(), sensor.triggerCount());
    }
}

// SIGINT and SIGTERM stop the loop, SIGUSR1 fires a trigger, and SIGHUP reloads the fault rules. A
// failed reload keeps the old rules, and every unit holds the same list, so the first unit's size
// stands for all.
void Server::onSignal(int sig, TimePoint now, bool& stop) {
    if (sig == SIGINT || sig == SIGTERM) {
        stop = true;
    } else if (sig == SIGUSR1) {
        fireTrigger(now);
    } else if (sig == SIGHUP) {
        std::string err;
        if (!loadFaults(err))
            std::fprintf(stderr, "sim: fault rules kept: %s\n", err.c_str());
        else if (opt_.verbose)
            std::fprintf(stderr, "sim: %zu fault rule(s) loaded\n", units_.front()->faults.size());
    }
}

int Server::run() {
    const TimePoint start = Clock::now();
    const bool limited = opt_.maxRuntime > 0.0;
    // Computed even without a limit, but only used when limited is true.
    const TimePoint deadline =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(opt_.maxRuntime));
    const auto period = std::chrono::milliseconds(opt_.triggerPeriodMs);
    // The first trigger fires one period after start.
    nextTrigger_ = start + period;

    bool stop = false;
    epoll_event events[kEventsPerWait];
    while (!stop) {
        TimePoint now = Clock::now();
        if (limited && now >= deadline) {
            std::fprintf(stderr, "sim: run-time limit reached\n");
            break;
        }
        if (opt_.triggerPeriodMs > 0 && now >= nextTrigger_) {
            fireTrigger(now);
            // Adding the period keeps a steady cadence. If the loop fell behind by more than a
            // period, the next trigger goes one period after now instead of firing a burst; for
            // example, at 100 ms and 350 ms late, it becomes now + 100 ms.
            nextTrigger_ += period;
            if (nextTrigger_ < now) nextTrigger_ = now + period;
        }
        for (auto& l : links_) {
            // A frame left incomplete for frameTimeoutMs is dropped, so later bytes start a fresh
            // frame.
            if (l->partial && now - l->partialSince >= std::chrono::milliseconds(opt_.frameTimeoutMs)) {
                const unsigned long seq = ++logSeq_;
                if (logging())
                    logLine(std::to_string(seq) + " " + l->name + " reject=incomplete held=" +
                            std::to_string(l->parser.buffered()));
                l->parser.clear();
                l->partial = false;
            }
            writeLink(*l, now);
        }
        // Closed links are erased only here, after the round. Their epoll entries were already
        // removed, so no later event points at them.
        links_.erase(std::remove_if(links_.begin(), links_.end(), [](const auto& l) { return l->closing; }),
                     links_.end());

        // Wake-up time: the earliest of every timer in play.
        TimePoint wake = now + std::chrono::seconds(1);
        // The loop wakes at least once a second even when no timer is set.
        if (limited) wake = std::min(wake, deadline);
        if (opt_.triggerPeriodMs > 0) wake = std::min(wake, nextTrigger_);
        for (auto& l : links_) {
            bool wantOut = false;
            if (!l->out.empty()) {
                // writeLink has just run with this `now`: what is still queued
                // is either not yet due, waiting for its paced batch, or
                // blocked by a full peer buffer.
                const OutItem& it = l->out.front();
                if (it.due > now)
                    wake = std::min(wake, it.due);
                else if (paced(*l) && l->batchPlanned && l->batchDue > now)
                    wake = std::min(wake, l->batchDue);
                else
                    wantOut = true;
            }
            // EPOLLOUT is watched only while due data is blocked by a full peer buffer. A socket
            // that is always writable would otherwise wake the loop without end.
            setWatchOut(*l, wantOut);
            if (l->partial) wake = std::min(wake, l->partialSince + std::chrono::milliseconds(opt_.frameTimeoutMs));
        }
        // A wake time already past becomes a zero wait.
        const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(std::max(wake - now, Clock::duration(0)));
        const int r = waitEvents(epollFd_, events, kEventsPerWait, wait);
        if (r < 0) {
            // A signal interrupts the wait with EINTR. Its byte is then read from the pipe in the
            // next round.
            if (errno == EINTR) continue;
            std::fprintf(stderr, "sim: poll: %s\n", std::strerror(errno));
            return 1;
        }
        now = Clock::now();
        for (int i = 0; i < r; ++i) {
            auto* src = static_cast<Source*>(events[i].data.ptr);
            const uint32_t got = events[i].events;
            if (src->kind == Source::Kind::Signals) {
                unsigned char sigs[32];
                ssize_t n;
                // Drains every byte waiting in the pipe, handling the signals in the order they
                // arrived.
                while ((n = ::read(gSignalPipe[0], sigs, sizeof sigs)) > 0)
                    for (ssize_t k = 0; k < n; ++k) onSignal(sigs[k], now, stop);
            } else if (src->kind == Source::Kind::Listener) {
                acceptClients(*static_cast<Unit*>(src));
            } else {
                // A link closed earlier in this batch still exists until the
                // next round; its fd is -1 then.
                Link& l = *static_cast<Link*>(src);
                if (l.fd < 0) continue;
                // A hang-up or error is routed to readLink, whose failed read or end of file
                // closes a TCP link.
                if (got & (EPOLLIN | EPOLLHUP | EPOLLERR)) readLink(l, now);
                if (l.fd >= 0 && (got & EPOLLOUT)) writeLink(l, now);
            }
        }
    }
    // A final save covers EEPROM changes made just before the loop ended.
    saveIfDirty();
    return 0;
}

// Any rate other than the four listed, 115200 included, gives B115200.
speed_t speedFor(int baud) {
    switch (baud) {
        case 9600: return B9600;
        case 19200: return B19200;
        case 38400: return B38400;
        case 57600: return B57600;
        default: return B115200;
    }
}

}  // namespace mxsim
