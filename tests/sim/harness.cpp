// harness.cpp — process control and raw clients for the simulator's tests.
#include "harness.h"

#include "server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#ifndef MXSIM_BINARY
#error "MXSIM_BINARY must name the simulator executable"
#endif

namespace simtest {

namespace {
using Clock = std::chrono::steady_clock;

// Clamps at 0 because poll with a negative timeout would wait forever.
int msLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<Ms>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

// Only a started process that wait has not yet reaped gets SIGKILL. Reaping it keeps it from
// lingering as a zombie.
SimProcess::~SimProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
}

// Runs the simulator with stdout on a pipe and reads until "READY\n" or the timeout. It then
// parses "KIND VALUE" pairs: TCP host:port adds a port and PTY records a path. On a timeout or
// early EOF it returns false and leaves the child to the destructor.
bool SimProcess::start(const std::vector<std::string>& args, Ms timeout) {
    int pipeFd[2];
    if (::pipe(pipeFd) != 0) return false;
    std::vector<std::string> argv{MXSIM_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    // In the child, _exit(127) signals a failed exec without running the parent's exit handlers.
    if (pid == 0) {
        ::dup2(pipeFd[1], STDOUT_FILENO);
        ::close(pipeFd[0]);
        ::close(pipeFd[1]);
        std::vector<char*> av;
        // execv takes non-const char pointers. The strings stay alive until exec replaces the
        // process.
        for (auto& a : argv) av.push_back(const_cast<char*>(a.c_str()));
        av.push_back(nullptr);
        ::execv(av[0], av.data());
        ::_exit(127);
    }
    ::close(pipeFd[1]);
    pid_ = pid;
    out_ = pipeFd[0];

    const auto deadline = Clock::now() + timeout;
    std::string text;
    // READY can arrive split across reads, so the text is gathered until it shows up.
    while (text.find("READY\n") == std::string::npos) {
        pollfd p{out_, POLLIN, 0};
        if (::poll(&p, 1, msLeft(deadline)) <= 0) return false;
        char buf[256];
        const ssize_t n = ::read(out_, buf, sizeof buf);
        if (n <= 0) return false;
        text.append(buf, static_cast<std::size_t>(n));
    }
    std::istringstream lines(text);
    std::string kind, value;
    while (lines >> kind) {
        if (kind == "READY") break;
        // The value of any unknown kind is read and ignored.
        lines >> value;
        if (kind == "TCP") {
            // rfind splits at the last colon, so a host that contains colons keeps them.
            const auto colon = value.rfind(':');
            host_ = value.substr(0, colon);
            ports_.push_back(static_cast<uint16_t>(std::stoi(value.substr(colon + 1))));
        } else if (kind == "PTY") {
            pty_ = value;
        }
    }
    return true;
}

void SimProcess::signal(int sig) const {
    if (pid_ > 0) ::kill(pid_, sig);
}

// Polls with WNOHANG every 10 ms. It returns the exit code, or 128 plus the signal number, or -1
// on timeout or when there is no process. pid_ is cleared once the process is reaped.
int SimProcess::wait(Ms timeout) {
    if (pid_ <= 0) return -1;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            pid_ = -1;
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
            return -1;
        }
        if (Clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(Ms(10));
    }
}

RawClient::~RawClient() { close(); }

// Can be called repeatedly; fd_ is -1 afterwards.
void RawClient::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// Tries each resolved address until one connects.
bool RawClient::connectTcp(const std::string& host, uint16_t port) {
    close();
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &res) != 0) return false;
    for (addrinfo* ai = res; ai && fd_ < 0; ai = ai->ai_next) {
        const int fd = ::socket(ai->ai_family, ai->ai_socktype, ai->ai_protocol);
        if (fd < 0) continue;
        if (::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) {
            fd_ = fd;
        } else {
            ::close(fd);
        }
    }
    ::freeaddrinfo(res);
    if (fd_ < 0) return false;
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return true;
}

bool RawClient::openSerial(const std::string& path, int baud) {
    close();
    // O_NOCTTY keeps the terminal from becoming this process's controlling terminal.
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    if (fd_ < 0) return false;
    return setBaud(baud);
}

// Raw mode, with the same speed in both directions.
bool RawClient::setBaud(int baud) {
    termios tio{};
    if (::tcgetattr(fd_, &tio) != 0) return false;
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, mxsim::speedFor(baud));
    ::cfsetospeed(&tio, mxsim::speedFor(baud));
    return ::tcsetattr(fd_, TCSANOW, &tio) == 0;
}

// Loops over partial writes and gives up on an error or a zero-byte write.
bool RawClient::send(const Bytes& b) {
    std::size_t off = 0;
    while (off < b.size()) {
        const ssize_t n = ::write(fd_, b.data() + off, b.size() - off);
        if (n <= 0) return false;
        off += static_cast<std::size_t>(n);
    }
    return true;
}

// Never asks read for more than the bytes still wanted, so later data stays queued. It returns
// fewer than n bytes on timeout, EOF or error.
Bytes RawClient::readN(std::size_t n, Ms timeout) {
    Bytes out;
    const auto deadline = Clock::now() + timeout;
    while (out.size() < n) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, msLeft(deadline)) <= 0) break;
        uint8_t buf[4096];
        const std::size_t want = std::min(sizeof buf, n - out.size());
        const ssize_t r = ::read(fd_, buf, want);
        if (r <= 0) break;
        out.insert(out.end(), buf, buf + r);
    }
    return out;
}

// Gathers everything that arrives until the duration ends or the peer closes.
Bytes RawClient::readFor(Ms duration) {
    Bytes out;
    const auto deadline = Clock::now() + duration;
    for (;;) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, msLeft(deadline)) <= 0) break;
        uint8_t buf[4096];
        const ssize_t r = ::read(fd_, buf, sizeof buf);
        if (r <= 0) break;
        out.insert(out.end(), buf, buf + r);
    }
    return out;
}

// Throws away any data that arrives. It returns true on EOF or a connection reset and false on
// timeout or any other error.
bool RawClient::closedWithin(Ms timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, msLeft(deadline)) <= 0) return false;
        uint8_t buf[256];
        const ssize_t r = ::read(fd_, buf, sizeof buf);
        if (r == 0) return true;
        if (r < 0) return errno == ECONNRESET;
    }
}

uint8_t refCrc8(const uint8_t* data, std::size_t n) {
    // The same CRC as the sensor's, written out differently (table made at
    // first use from the polynomial), so that the tests do not echo the code.
    static uint8_t table[256];
    static bool made = false;
    if (!made) {
        for (int i = 0; i < 256; ++i) {
            uint8_t c = static_cast<uint8_t>(i);
            // Shifts right and XORs 0x8C when the low bit was set, so bits are taken low bit
            // first.
            for (int k = 0; k < 8; ++k) c = static_cast<uint8_t>((c & 1) ? (c >> 1) ^ 0x8C : c >> 1);
            table[i] = c;
        }
        made = true;
    }
    // Starts from 0xAA, the same start value as crc8's default.
    uint8_t crc = 0xAA;
    for (std::size_t i = 0; i < n; ++i) crc = table[crc ^ data[i]];
    return crc;
}

// Builds a request from refCrc8 alone: byte 6 is the payload CRC and byte 7 the CRC of bytes 0 to
// 6.
Bytes request(uint8_t order, uint16_t param, const Bytes& payload) {
    Bytes b = {0x55,
               order,
               static_cast<uint8_t>(param & 0xFF),
               static_cast<uint8_t>(param >> 8),
               static_cast<uint8_t>(payload.size() & 0xFF),
               static_cast<uint8_t>(payload.size() >> 8),
               refCrc8(payload.data(), payload.size()),
               0};
    b[7] = refCrc8(b.data(), 7);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

// The header and the payload share one deadline. The payload is read only when the header is valid
// and its length is between 1 and maxPayload; otherwise those bytes are left unread.
Frame readFrame(RawClient& c, Ms timeout, std::size_t maxPayload) {
    Frame f;
    const auto deadline = Clock::now() + timeout;
    const Bytes h = c.readN(8, timeout);
    if (h.size() < 8) return f;
    f.headerOk = refCrc8(h.data(), 8) == 0 && h[0] == 0x55;
    f.order = h[1];
    f.param = static_cast<uint16_t>(h[2] | (h[3] << 8));
    f.length = static_cast<uint16_t>(h[4] | (h[5] << 8));
    if (!f.headerOk || f.length == 0 || f.length > maxPayload) {
        // A valid header with length 0 counts as a complete frame.
        f.payloadOk = f.headerOk && f.length == 0;
        return f;
    }
    // The added millisecond makes up for rounding down to whole milliseconds.
    f.payload = c.readN(f.length, std::chrono::duration_cast<Ms>(deadline - Clock::now()) + Ms(1));
    f.payloadOk = f.payload.size() == f.length && refCrc8(f.payload.data(), f.payload.size()) == h[6];
    return f;
}

Frame transact(RawClient& c, const Bytes& req, Ms timeout) {
    // If the send fails, the result is a default Frame with nothing read.
    if (!c.send(req)) return Frame{};
    return readFrame(c, timeout);
}

uint16_t u16(const Bytes& b, std::size_t off) {
    // Returns 0 unless both bytes exist. The value is read low byte first.
    if (off + 1 >= b.size()) return 0;
    return static_cast<uint16_t>(b[off] | (b[off + 1] << 8));
}
uint32_t u32(const Bytes& b, std::size_t off) {
    if (off + 3 >= b.size()) return 0;
    return static_cast<uint32_t>(b[off]) | (static_cast<uint32_t>(b[off + 1]) << 8) |
           (static_cast<uint32_t>(b[off + 2]) << 16) | (static_cast<uint32_t>(b[off + 3]) << 24);
}

// The pid and a clock count keep paths apart across processes and calls. TMPDIR is used only when
// it is set and not empty.
std::string tempPath(const std::string& stem) {
    const char* dir = std::getenv("TMPDIR");
    std::string base = dir && *dir ? dir : "/tmp";
    return base + "/mxsim-" + stem + "-" + std::to_string(::getpid()) + "-" +
           std::to_string(Clock::now().time_since_epoch().count());
}

std::string readFile(const std::string& path) {
    // A file that cannot be opened yields an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> readLines(const std::string& path) {
    std::vector<std::string> out;
    std::istringstream in(readFile(path));
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

}  // namespace simtest
