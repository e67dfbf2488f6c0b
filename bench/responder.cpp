/*
 * Provides loopback test peers that answer framed requests with canned replies, plus helpers for
 * building and checking frames, blocking socket I/O and timing statistics. Frame lays out an
 * 8-byte header (sync, order, little-endian payload length, payload CRC, header CRC) followed by
 * the payload. MeasurementReply and VideoReply build the order-8 and order-9 replies, which
 * Responder and PacedPty each build once at construction. Responder listens on a kernel-chosen
 * loopback TCP port, runs a thread per accepted connection, can delay each reply, and can forward
 * other orders to an upstream port. PacedPty serves the same replies over a pseudo-terminal,
 * releasing bytes on a clock that mimics a serial line at the given baud rate.
 */
#include "responder.h"

#include "link/frame.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace bench {
namespace {
// Bytes 2 and 3 stay zero from value-initialisation. Byte 6 must be filled before byte 7, because
// the header CRC covers bytes 0 to 6. An empty payload gets CRC8_START instead of a computed CRC,
// the same rule MakeRequest follows.
std::vector<uint8_t> Frame(uint8_t order, std::vector<uint8_t> payload)
{
    std::vector<uint8_t> r(8 + payload.size());
    std::copy(payload.begin(), payload.end(), r.begin() + 8);
    r[0] = SYNC_BYTE;
    r[1] = order;
    r[4] = static_cast<uint8_t>(payload.size() & 0xFF);
    r[5] = static_cast<uint8_t>(payload.size() >> 8);
    r[6] = payload.empty() ? CRC8_START : crc8Update(r.data(), 8, static_cast<int>(payload.size()), crc8Array);
    r[7] = crc8Update(r.data(), 0, 7, crc8Array);
    return r;
}

// Stores v little-endian. Bits above 16 are dropped, so callers split wider values into two calls.
void Put16(std::vector<uint8_t> &p, std::size_t at, unsigned v)
{
    p[at] = static_cast<uint8_t>(v & 0xFF);
    p[at + 1] = static_cast<uint8_t>(v >> 8);
}
} // namespace

std::vector<uint8_t> MeasurementReply()
{
    // A plausible reading of a 6144-pixel line: an object between two edges.
    std::vector<uint8_t> p(36, 0);
    Put16(p, 0, 2000);    // E-LEFT
    Put16(p, 2, 4000);    // E-RIGHT
    Put16(p, 4, 3000);    // M-VALUE
    Put16(p, 6, 2);       // EDGES
    // This 32-bit value is written as two 16-bit words, low word first. For 24414 that gives 24414
    // at offset 8 and 0 at offset 10. Bytes 24-25 and 30-31 stay zero.
    const unsigned um = 24414;
    Put16(p, 8, um & 0xFFFF);
    Put16(p, 10, um >> 16);
    Put16(p, 12, 3000);   // TEACH-VAL
    Put16(p, 14, 800);    // LEVEL-LEFT
    Put16(p, 16, 100);    // LEVEL-RIGHT
    Put16(p, 18, 3100);   // MAX-VAL
    Put16(p, 20, 2900);   // MIN-VAL
    Put16(p, 22, 1);      // LAMP-STATE-1
    Put16(p, 26, 2000);   // DARK-PIX-COUNT
    Put16(p, 28, 1000);   // CYCLE-TIME, microseconds
    Put16(p, 32, 2);      // LAMP-STATE-2
    Put16(p, 34, 512);    // VTHD-LEVEL
    return Frame(8, p);
}

// Produces 256 little-endian 16-bit samples under order 9. Samples 81 to 169 (89 of them) read 100
// and the rest read 900, forming a single low band.
std::vector<uint8_t> VideoReply()
{
    std::vector<uint8_t> p(512, 0);
    for (std::size_t i = 0; i < 256; ++i)
        Put16(p, 2 * i, i > 80 && i < 170 ? 100 : 900);
    return Frame(9, p);
}

void MakeRequest(uint8_t order, uint8_t out[8])
{
    // The length bytes are zero, so byte 6 takes CRC8_START, and byte 7 is then computed over
    // bytes 0 to 6.
    const uint8_t req[8] = {SYNC_BYTE, order, 0, 0, 0, 0, CRC8_START, 0};
    std::copy(req, req + 8, out);
    out[7] = crc8Update(out, 0, 7, crc8Array);
}

// Accepts only an exact frame. The size must equal 8 plus the declared length, and that length
// must equal payloadLength. The payload CRC is checked only when the payload is non-empty.
bool ReplyValid(const uint8_t *reply, std::size_t size, uint8_t order, std::size_t payloadLength)
{
    if (size < 8 || reply[0] != SYNC_BYTE || reply[1] != order)
        return false;
    if (crc8Update(reply, 0, 7, crc8Array) != reply[7])
        return false;
    const std::size_t len = reply[4] | (reply[5] << 8);
    if (len != payloadLength || size != 8 + len)
        return false;
    return len == 0 || crc8Update(reply, 8, static_cast<int>(len), crc8Array) == reply[6];
}

// Returns false on end of stream (read returns 0) or any error other than EINTR. Bytes already
// read stay in buf.
bool ReadFull(int fd, uint8_t *buf, std::size_t n)
{
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::read(fd, buf + got, n - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

bool WriteFull(int fd, const uint8_t *buf, std::size_t n)
{
    std::size_t put = 0;
    while (put < n) {
        // MSG_NOSIGNAL makes a write to a closed peer fail with an error instead of raising
        // SIGPIPE and ending the process.
        const ssize_t r = ::send(fd, buf + put, n - put, MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        put += static_cast<std::size_t>(r);
    }
    return true;
}

// Disabling Nagle's algorithm sends short frames at once, so measured round trips are not held
// back waiting to coalesce.
void NoDelay(int fd)
{
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

int ConnectLoopback(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    NoDelay(fd);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        std::perror("connect");
        std::exit(1);
    }
    return fd;
}

// RUSAGE_THREAD returns only the calling thread's user plus system CPU time, converted here to
// seconds.
double ThreadCpuSeconds()
{
    rusage ru{};
    ::getrusage(RUSAGE_THREAD, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
}

// Takes v by value, so sorting leaves the caller's vector untouched. With an even count it
// averages the middle pair, e.g. {3,1,2,4} sorts to 1,2,3,4 and gives 2.5.
double Median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

Responder::Responder(int delayUs, int upstreamPort)
    : delayUs_(delayUs), upstreamPort_(upstreamPort), measurement_(MeasurementReply()), video_(VideoReply())
{
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // sin_port stays zero, so bind picks a free port. getsockname then reads that port back into
    // port_.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t alen = sizeof addr;
    if (::bind(listener_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(listener_, 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr *>(&addr), &alen) != 0) {
        std::perror("responder: listen");
        std::exit(1);
    }
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread(&Responder::acceptLoop, this);
}

// Closing the listener makes accept fail, which ends acceptLoop. The acceptor is joined first so
// connections_ cannot grow while being joined. Shutting down each live socket then makes its
// ReadFull return false, so every serve thread exits.
Responder::~Responder()
{
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    acceptor_.join();
    {
        std::lock_guard<std::mutex> lock(m_);
        for (int fd : fds_)
            ::shutdown(fd, SHUT_RDWR);   // ends a connection the client left open
    }
    for (std::thread &t : connections_)
        t.join();
}

void Responder::acceptLoop()
{
    for (;;) {
        const int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0)
            return;
        NoDelay(fd);
        std::lock_guard<std::mutex> lock(m_);
        fds_.push_back(fd);
        // The thread starts while the lock is held. This cannot deadlock, because serve takes m_
        // only after its loop ends.
        connections_.emplace_back(&Responder::serve, this, fd);
    }
}

void Responder::serve(int fd)
{
    uint8_t req[8 + 4096];
    int upstream = -1;
    while (ReadFull(fd, req, 8)) {
        // Only when an upstream port is set do orders other than 8 and 9 go upstream, along with
        // their payload. A payload longer than 4096 bytes ends the connection.
        if (upstreamPort_ > 0 && req[1] != 8 && req[1] != 9) {
            const std::size_t len = req[4] | (req[5] << 8);
            if (len > sizeof req - 8 || !ReadFull(fd, req + 8, len) || !relay(upstream, fd, req, 8 + len))
                break;
            continue;
        }
        if (delayUs_ > 0) {
            timespec ts{delayUs_ / 1000000, (delayUs_ % 1000000) * 1000L};
            // clock_nanosleep returns the error code directly. It writes the remaining time back
            // into ts, so each retry after EINTR sleeps only what is left.
            while (::clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, &ts) == EINTR) {
            }
        }
        // Order 9 gets the video reply, and every other order that reaches this line gets the
        // measurement reply.
        const std::vector<uint8_t> &reply = req[1] == 9 ? video_ : measurement_;
        if (!WriteFull(fd, reply.data(), reply.size()))
            break;
    }
    if (upstream >= 0)
        ::close(upstream);
    // The descriptor is closed by nobody else; shutdown in the destructor only wakes the read.
    std::lock_guard<std::mutex> lock(m_);
    // The descriptor is removed under the lock before closing, so the destructor never shuts down
    // a number the kernel has already reused.
    fds_.erase(std::remove(fds_.begin(), fds_.end(), fd), fds_.end());
    ::close(fd);
}

// upstream is passed by reference, so one upstream connection is opened lazily and then reused for
// the life of the client connection. Reply bytes are passed through without any CRC check.
bool Responder::relay(int &upstream, int fd, const uint8_t *request, std::size_t size)
{
    if (upstream < 0)
        upstream = ConnectLoopback(upstreamPort_);
    uint8_t reply[8 + 4096];
    if (!WriteFull(upstream, request, size) || !ReadFull(upstream, reply, 8))
        return false;
    const std::size_t len = reply[4] | (reply[5] << 8);
    return len <= sizeof reply - 8 && ReadFull(upstream, reply + 8, len) && WriteFull(fd, reply, 8 + len);
}

} // namespace bench

#include <fcntl.h>
#include <poll.h>
#include <termios.h>

namespace bench {

PacedPty::PacedPty(long baud) : baud_(baud), measurement_(MeasurementReply()), video_(VideoReply())
{
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        if (master_ >= 0)
            ::close(master_);
        master_ = -1;
        return;
    }
    const char *name = ::ptsname(master_);
    path_ = name ? name : "";
    // Raw mode on the slave keeps the terminal line discipline from echoing or translating frame
    // bytes. The pacing itself comes from baud_, not from the B115200 setting.
    slave_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY);
    if (slave_ >= 0) {
        termios t{};
        ::tcgetattr(slave_, &t);
        ::cfmakeraw(&t);
        ::cfsetispeed(&t, B115200);
        ::cfsetospeed(&t, B115200);
        ::tcsetattr(slave_, TCSANOW, &t);
    }
    thread_ = std::thread(&PacedPty::serve, this);
}

PacedPty::~PacedPty()
{
    if (master_ < 0)
        return;
    stop_ = true;   // the serving thread sees it within one poll timeout
    thread_.join();
    if (slave_ >= 0)
        ::close(slave_);
    ::close(master_);
}

void PacedPty::serve()
{
    // Ten bit times per byte covers a start bit, eight data bits and a stop bit. At 115200 baud
    // this gives 86805 ns per byte.
    const long byteNs = 10L * 1000000000L / baud_;
    const int fd = master_;
    uint8_t req[8];
    std::size_t have = 0;
    for (;;) {
        if (stop_)
            return;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, 200);   // wakes now and then to see whether to end
        if (ready <= 0 || !(p.revents & POLLIN))
            continue;
        // Request bytes may arrive in several reads, so they accumulate until all 8 are present.
        // Only byte 1 is then used, to pick the reply.
        const ssize_t r = ::read(fd, req + have, sizeof req - have);
        if (r <= 0)
            continue;
        have += static_cast<std::size_t>(r);
        if (have < sizeof req)
            continue;
        have = 0;
        timespec start{};
        ::clock_gettime(CLOCK_MONOTONIC, &start);
        const std::vector<uint8_t> &reply = req[1] == 9 ? video_ : measurement_;
        // About a millisecond of bytes a piece.
        const std::size_t piece = std::max<std::size_t>(1, static_cast<std::size_t>(1000000L / byteNs));
        std::size_t sent = 0;
        while (sent < reply.size()) {
            const std::size_t n = std::min(piece, reply.size() - sent);
            // Deadlines are absolute from the moment the request completed and include the 8
            // request bytes. For the 44-byte measurement frame at 115200 baud, the first piece is
            // due at 19 × 86805 ns and the last at 52 × 86805 ≈ 4.5 ms. Slow writes therefore do
            // not accumulate drift.
            const long dueNs = static_cast<long>(sizeof req + sent + n) * byteNs;
            timespec due = start;
            due.tv_sec += dueNs / 1000000000L;
            due.tv_nsec += dueNs % 1000000000L;
            // Both nanosecond parts are below one second, so a single carry is enough to
            // normalise.
            if (due.tv_nsec >= 1000000000L) {
                due.tv_sec += 1;
                due.tv_nsec -= 1000000000L;
            }
            while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
            }
            const ssize_t w = ::write(fd, reply.data() + sent, n);
            // A failed write drops the rest of this reply, and the loop goes back to waiting for
            // the next request.
            if (w <= 0)
                break;
            sent += static_cast<std::size_t>(w);
        }
    }
}

} // namespace bench
