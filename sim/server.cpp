// server.cpp — event loop of the simulated sensor: links, pacing, triggers,
// faults, request log, state file and signals.
#include "server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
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

int gSignalPipe[2] = {-1, -1};

extern "C" void onSignalHandler(int sig) {
    const int saved = errno;
    const unsigned char b = static_cast<unsigned char>(sig);
    if (gSignalPipe[1] >= 0) {
        const ssize_t w = ::write(gSignalPipe[1], &b, 1);
        (void)w;
    }
    errno = saved;
}

bool setNonBlocking(int fd) {
    const int fl = ::fcntl(fd, F_GETFL, 0);
    return fl >= 0 && ::fcntl(fd, F_SETFL, fl | O_NONBLOCK) == 0 && ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

constexpr std::size_t kMaxLinks = 8;
constexpr std::size_t kTriggerQueueLimit = 16 * 1024;  // unread triggered frames beyond this are dropped
constexpr std::size_t kLogPayloadMax = 4096;

}  // namespace

Server::Server(const Options& opt, Sensor& sensor) : opt_(opt), sensor_(sensor) {}

Server::~Server() {
    for (auto& l : links_)
        if (l->fd >= 0) ::close(l->fd);
    if (listenFd_ >= 0) ::close(listenFd_);
    if (ptySlaveFd_ >= 0) ::close(ptySlaveFd_);
    if (!opt_.ptyLink.empty() && !ptyPath_.empty()) ::unlink(opt_.ptyLink.c_str());
    if (log_) std::fclose(log_);
    for (int& fd : gSignalPipe) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

bool Server::loadFaults(std::string& err) {
    std::vector<FaultRule> rules;
    if (!opt_.faultFile.empty() && !loadFaultFile(opt_.faultFile, rules, err)) return false;
    for (const auto& r : opt_.faultRules) rules.push_back(r);
    faults_.replace(std::move(rules));
    return true;
}

bool Server::open(std::string& err) {
    if (!loadFaults(err)) return false;

    if (!opt_.logFile.empty()) {
        log_ = std::fopen(opt_.logFile.c_str(), "w");
        if (!log_) {
            err = opt_.logFile + ": " + std::strerror(errno);
            return false;
        }
    }

    if (::pipe(gSignalPipe) != 0 || !setNonBlocking(gSignalPipe[0]) || !setNonBlocking(gSignalPipe[1])) {
        err = std::string("signal pipe: ") + std::strerror(errno);
        return false;
    }
    struct sigaction sa {};
    sa.sa_handler = onSignalHandler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int s : {SIGINT, SIGTERM, SIGUSR1, SIGHUP}) ::sigaction(s, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    if (opt_.dieWithParent) {
        const pid_t parent = ::getppid();
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) {
            err = "parent already gone";
            return false;
        }
    }

    if (opt_.tcp) {
        std::string host = opt_.tcpHost;
        if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_PASSIVE;
        addrinfo* res = nullptr;
        const std::string port = std::to_string(opt_.tcpPort);
        const int gai = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &res);
        if (gai != 0) {
            err = "tcp " + host + ": " + ::gai_strerror(gai);
            return false;
        }
        std::string lastErr = "no address";
        for (addrinfo* ai = res; ai && listenFd_ < 0; ai = ai->ai_next) {
            const int fd = ::socket(ai->ai_family, ai->ai_socktype, ai->ai_protocol);
            if (fd < 0) continue;
            const int one = 1;
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            if (::bind(fd, ai->ai_addr, ai->ai_addrlen) == 0 && ::listen(fd, 8) == 0 && setNonBlocking(fd)) {
                listenFd_ = fd;
            } else {
                lastErr = std::strerror(errno);
                ::close(fd);
            }
        }
        ::freeaddrinfo(res);
        if (listenFd_ < 0) {
            err = "tcp " + host + ":" + port + ": " + lastErr;
            return false;
        }
        sockaddr_storage ss{};
        socklen_t len = sizeof ss;
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&ss), &len);
        char addr[INET6_ADDRSTRLEN] = "?";
        unsigned port2 = 0;
        if (ss.ss_family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(&ss);
            ::inet_ntop(AF_INET, &in->sin_addr, addr, sizeof addr);
            port2 = ntohs(in->sin_port);
        } else if (ss.ss_family == AF_INET6) {
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&ss);
            ::inet_ntop(AF_INET6, &in6->sin6_addr, addr, sizeof addr);
            port2 = ntohs(in6->sin6_port);
        }
        std::printf("TCP %s:%u\n", addr, port2);
    }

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
        const speed_t sp = speedFor(baudForIndex(sensor_.baudIndex()));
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
        ptySlaveFd_ = slave;
        ptyPath_ = name;
        auto l = std::make_unique<Link>();
        l->id = 0;
        l->pty = true;
        l->fd = master;
        l->name = "pty";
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

void Server::logLine(const std::string& s) {
    if (opt_.verbose) std::fprintf(stderr, "sim: %s\n", s.c_str());
    if (!log_) return;
    std::fprintf(log_, "%s\n", s.c_str());
    std::fflush(log_);
}

double Server::byteSeconds() const {
    // 8 data bits, no parity, 1 stop bit and the start bit
    return 10.0 / baudForIndex(sensor_.baudIndex());
}

bool Server::lineRateMatches() const {
    if (!opt_.strictBaud || ptySlaveFd_ < 0) return true;
    termios tio{};
    if (::tcgetattr(ptySlaveFd_, &tio) != 0) return true;
    speed_t sp = cfgetispeed(&tio);
    if (sp == B0) sp = cfgetospeed(&tio);
    // Only a line set to another of the usual rates is out of step; a rate
    // the simulator cannot read (a custom divisor) is given the benefit.
    static const speed_t known[] = {B1200, B2400, B4800, B9600, B19200, B38400, B57600, B115200, B230400};
    if (std::find(std::begin(known), std::end(known), sp) == std::end(known)) return true;
    return sp == speedFor(baudForIndex(sensor_.baudIndex()));
}

void Server::saveIfDirty() {
    if (!sensor_.takeDirty() || opt_.stateFile.empty()) return;
    std::string err;
    if (!saveState(opt_.stateFile, sensor_.persistent(), err)) std::fprintf(stderr, "sim: %s\n", err.c_str());
}

void Server::acceptClients() {
    for (;;) {
        const int fd = ::accept(listenFd_, nullptr, nullptr);
        if (fd < 0) return;  // EAGAIN or a transient error: try again on the next readiness
        std::size_t tcpLinks = 0;
        for (const auto& l : links_)
            if (!l->pty) ++tcpLinks;
        if (tcpLinks >= kMaxLinks || !setNonBlocking(fd)) {
            ::close(fd);
            continue;
        }
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto l = std::make_unique<Link>();
        l->id = nextLinkId_++;
        l->fd = fd;
        l->name = "tcp" + std::to_string(l->id);
        if (opt_.verbose) std::fprintf(stderr, "sim: %s connected\n", l->name.c_str());
        links_.push_back(std::move(l));
    }
}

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
    if (l.fd >= 0) ::close(l.fd);
    l.fd = -1;
    l.closing = true;
}

void Server::enqueueReply(Link& l, const std::vector<Chunk>& chunks, TimePoint base) {
    TimePoint due = base;
    for (const auto& c : chunks) {
        due += std::chrono::milliseconds(c.delayMs);
        OutItem it;
        it.kind = c.close ? OutItem::Kind::Close : OutItem::Kind::Data;
        it.bytes = c.bytes;
        it.due = due;
        l.queued += it.bytes.size();
        l.out.push_back(std::move(it));
    }
}

void Server::handleEvents(Link& l, TimePoint now, std::size_t wireBytes) {
    // On a paced serial line the request took its own time on the wire.
    TimePoint base = now + std::chrono::milliseconds(opt_.replyDelayMs);
    if (paced(l))
        base += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(static_cast<double>(wireBytes) * byteSeconds()));

    RequestParser::Event ev;
    while (l.parser.next(ev)) {
        const unsigned long seq = ++logSeq_;
        if (ev.kind != RequestParser::Kind::Request) {
            logLine(std::to_string(seq) + " " + l.name + " reject=" + rejectName(ev.kind) +
                    " bytes=" + toHex(ev.raw.data(), std::min(ev.raw.size(), kLogPayloadMax)));
            Reply rep;
            rep.order = 0;
            rep.param = kErrComm;
            enqueueReply(l, planReply(rep, nullptr), base);
            continue;
        }
        const Request& rq = ev.request;
        const FaultRule* fault = faults_.match(rq.order, rq.param);
        std::string line = std::to_string(seq) + " " + l.name + " order=" + std::to_string(rq.order) +
                           " param=" + std::to_string(rq.param) + " len=" + std::to_string(rq.payload.size()) +
                           " payload=" + toHex(rq.payload.data(), std::min(rq.payload.size(), kLogPayloadMax));
        if (fault) line += std::string(" fault=") + faultActionName(fault->action);
        logLine(line);

        const Reply rep = sensor_.handle(rq);
        enqueueReply(l, planReply(rep, fault), base);
        if (rep.newBaudIndex >= 0 && !(fault && fault->action == FaultAction::Error)) {
            OutItem it;
            it.kind = OutItem::Kind::SetBaud;
            it.baudIndex = rep.newBaudIndex;
            it.due = l.out.empty() ? base : l.out.back().due;
            l.out.push_back(std::move(it));
        }
        saveIfDirty();
    }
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
    if (l.pty && !lineRateMatches()) {
        logLine(std::to_string(++logSeq_) + " " + l.name + " reject=baud-mismatch bytes=" + toHex(buf, got));
        return;
    }
    std::size_t pos = 0;
    while (pos < got) {
        const std::size_t took = l.parser.feed(buf + pos, got - pos);
        pos += took;
        handleEvents(l, now, took);
        if (took == 0 && l.parser.buffered() >= kRxBufferSize) {
            l.parser.clear();  // cannot happen with frames of at most 520 bytes; never spin
        }
    }
}

void Server::writeLink(Link& l, TimePoint now) {
    while (!l.out.empty() && l.fd >= 0) {
        OutItem& it = l.out.front();
        if (it.due > now) return;
        if (it.kind == OutItem::Kind::SetBaud) {
            sensor_.setBaudIndex(it.baudIndex);
            if (opt_.verbose) std::fprintf(stderr, "sim: serial rate now %d\n", baudForIndex(it.baudIndex));
            l.out.pop_front();
            continue;
        }
        if (it.kind == OutItem::Kind::Close) {
            closeLink(l);
            return;
        }
        const std::size_t left = it.bytes.size() - it.pos;
        if (left == 0) {
            l.out.pop_front();
            continue;
        }
        if (l.pty && !lineRateMatches()) {
            // sent at a rate the other end is not listening at: nothing usable arrives
            if (opt_.verbose) std::fprintf(stderr, "sim: pty: %zu byte(s) lost to a baud-rate mismatch\n", left);
            l.queued -= std::min(l.queued, left);
            l.batchPlanned = false;
            l.out.pop_front();
            continue;
        }
        std::size_t n = left;
        if (paced(l)) {
            if (!l.batchPlanned) {
                const double c = byteSeconds();
                const std::size_t perBatch = std::max<std::size_t>(1, static_cast<std::size_t>(0.002 / c));
                l.batch = std::min(left, perBatch);
                // The line sends a reply's bytes back to back from when it is ready
                // (or the line is free): a late wake-up of this loop does not
                // stretch the reply, the next batch just goes out at once.
                const TimePoint start = std::max(it.due, l.wireFree);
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
            if (wrote == l.batch) {
                l.wireFree = l.batchDue;
                l.batchPlanned = false;
            } else {
                l.batch -= wrote;
            }
        }
        if (it.pos >= it.bytes.size()) l.out.pop_front();
        if (wrote < n) return;  // the peer's buffer is full
    }
}

void Server::fireTrigger(TimePoint now) {
    if (sensor_.serialOutputMode() != 1) {
        if (opt_.verbose) std::fprintf(stderr, "sim: trigger ignored (RS-232-Mode %u)\n", sensor_.serialOutputMode());
        return;
    }
    const auto payload = sensor_.triggerPayload();
    const auto frame = encodeFrame(18, sensor_.triggerCount(), payload);
    for (auto& l : links_) {
        if (l->fd < 0 || l->queued > kTriggerQueueLimit) continue;
        enqueueReply(*l, {Chunk{frame, 0, false}}, now);
    }
    if (opt_.verbose) std::fprintf(stderr, "sim: trigger %u sent\n", sensor_.triggerCount());
}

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
            std::fprintf(stderr, "sim: %zu fault rule(s) loaded\n", faults_.size());
    }
}

int Server::run() {
    const TimePoint start = Clock::now();
    const bool limited = opt_.maxRuntime > 0.0;
    const TimePoint deadline =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(opt_.maxRuntime));
    const auto period = std::chrono::milliseconds(opt_.triggerPeriodMs);
    nextTrigger_ = start + period;

    bool stop = false;
    std::vector<pollfd> fds;
    std::vector<Link*> fdLinks;
    while (!stop) {
        TimePoint now = Clock::now();
        if (limited && now >= deadline) {
            std::fprintf(stderr, "sim: run-time limit reached\n");
            break;
        }
        if (opt_.triggerPeriodMs > 0 && now >= nextTrigger_) {
            fireTrigger(now);
            nextTrigger_ += period;
            if (nextTrigger_ < now) nextTrigger_ = now + period;
        }
        for (auto& l : links_) {
            if (l->partial && now - l->partialSince >= std::chrono::milliseconds(opt_.frameTimeoutMs)) {
                logLine(std::to_string(++logSeq_) + " " + l->name + " reject=incomplete held=" +
                        std::to_string(l->parser.buffered()));
                l->parser.clear();
                l->partial = false;
            }
            writeLink(*l, now);
        }
        links_.erase(std::remove_if(links_.begin(), links_.end(), [](const auto& l) { return l->closing; }),
                     links_.end());

        // Wake-up time: the earliest of every timer in play.
        TimePoint wake = now + std::chrono::seconds(1);
        if (limited) wake = std::min(wake, deadline);
        if (opt_.triggerPeriodMs > 0) wake = std::min(wake, nextTrigger_);
        fds.clear();
        fdLinks.clear();
        fds.push_back({gSignalPipe[0], POLLIN, 0});
        fdLinks.push_back(nullptr);
        if (listenFd_ >= 0) {
            fds.push_back({listenFd_, POLLIN, 0});
            fdLinks.push_back(nullptr);
        }
        for (auto& l : links_) {
            short events = POLLIN;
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
                    events = static_cast<short>(events | POLLOUT);
            }
            if (l->partial) wake = std::min(wake, l->partialSince + std::chrono::milliseconds(opt_.frameTimeoutMs));
            fds.push_back({l->fd, events, 0});
            fdLinks.push_back(l.get());
        }
        const auto waitNs = std::chrono::duration_cast<std::chrono::nanoseconds>(std::max(wake - now, Clock::duration(0)));
        timespec ts{};
        ts.tv_sec = static_cast<time_t>(waitNs.count() / 1000000000);
        ts.tv_nsec = static_cast<long>(waitNs.count() % 1000000000);
        const int r = ::ppoll(fds.data(), fds.size(), &ts, nullptr);
        if (r < 0) {
            if (errno == EINTR) continue;
            std::fprintf(stderr, "sim: poll: %s\n", std::strerror(errno));
            return 1;
        }
        now = Clock::now();
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].revents == 0) continue;
            if (fds[i].fd == gSignalPipe[0]) {
                unsigned char sigs[32];
                ssize_t n;
                while ((n = ::read(gSignalPipe[0], sigs, sizeof sigs)) > 0)
                    for (ssize_t k = 0; k < n; ++k) onSignal(sigs[k], now, stop);
            } else if (fds[i].fd == listenFd_ && fdLinks[i] == nullptr) {
                acceptClients();
            } else if (Link* l = fdLinks[i]) {
                if (l->fd < 0) continue;
                if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) readLink(*l, now);
                if (l->fd >= 0 && (fds[i].revents & POLLOUT)) writeLink(*l, now);
            }
        }
    }
    saveIfDirty();
    return 0;
}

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
