// The panel's request/reply exchange against a bare client, side by side:
// both send the same measurement request (order 8) over loopback TCP to a
// responder thread inside this program, which answers every 8-byte request at
// once with a canned valid reply (8-byte header, 36-byte payload), so the
// responder is never what limits the rate. Rounds alternate between the bare
// client and the panel; prints exchanges per second of each, their ratio and
// the processor time each spends per exchange (this thread only, getrusage),
// per round and as the median over the rounds.
//
//   exchange_bench [N] [ROUNDS]      (default 5000 exchanges per round, 21 rounds)
#include "link/exchange.h"
#include "link/frame.h"
#include "link/status.h"
#include "rt/rt.h"

#include <QCoreApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {
bool ReadFull(int fd, uint8_t *buf, std::size_t n)
{
    std::size_t got = 0;
    while (got < n) {
        ssize_t r = ::read(fd, buf + got, n - got);
        if (r <= 0)
            return false;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

void NoDelay(int fd)
{
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// The measurement reply: header with order 8 and length 36, then 36 bytes.
std::vector<uint8_t> CannedReply()
{
    std::vector<uint8_t> r(8 + 36);
    for (int i = 0; i < 36; ++i)
        r[8 + i] = static_cast<uint8_t>(i * 7 + 3);
    r[0] = SYNC_BYTE;
    r[1] = 8;
    r[4] = 36;
    r[6] = crc8Update(r.data(), 8, 36, crc8Array);
    r[7] = crc8Update(r.data(), 0, 7, crc8Array);
    return r;
}

// Accepts connections one after the other and answers each 8-byte request
// with the canned reply in one write, until the peer closes.
void Responder(int listener)
{
    const std::vector<uint8_t> reply = CannedReply();
    for (;;) {
        int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0)
            return;
        NoDelay(fd);
        uint8_t req[8];
        while (ReadFull(fd, req, sizeof req)) {
            if (::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(reply.size()))
                break;
        }
        ::close(fd);
    }
}

double ThreadCpuSeconds()
{
    rusage ru{};
    ::getrusage(RUSAGE_THREAD, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
}

struct Run {
    double rate = 0.0;       // exchanges per second
    double cpuUs = 0.0;      // processor time of this thread per exchange, microseconds
};

int Connect(int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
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

// A client that only sends the request and reads the reply, nothing else.
Run BareClient(int fd, int n)
{
    uint8_t req[8] = {SYNC_BYTE, 0x08, 0, 0, 0, 0, CRC8_START, 0};
    req[7] = crc8Update(req, 0, 7, crc8Array);
    uint8_t reply[64];
    const double cpu0 = ThreadCpuSeconds();
    const double t0 = Timer();
    for (int i = 0; i < n; ++i) {
        if (::write(fd, req, 8) != 8 || !ReadFull(fd, reply, 8)) {
            std::fprintf(stderr, "bare client: link failed\n");
            std::exit(1);
        }
        const std::size_t len = reply[4] | (reply[5] << 8);
        if (len > sizeof reply - 8 || !ReadFull(fd, reply + 8, len)) {
            std::fprintf(stderr, "bare client: bad reply\n");
            std::exit(1);
        }
    }
    const double took = Timer() - t0;
    return Run{n / took, (ThreadCpuSeconds() - cpu0) / n * 1e6};
}

Run PanelExchange(int n)
{
    const double cpu0 = ThreadCpuSeconds();
    const double t0 = Timer();
    for (int i = 0; i < n; ++i) {
        FillTxBuf(8, 0, nullptr, 0);
        if (DataExchange(8) != 1 || head.order != 8 || head.len != 36) {
            std::fprintf(stderr, "exchange failed: %s\n", szStatus.c_str());
            std::exit(1);
        }
    }
    const double took = Timer() - t0;
    return Run{n / took, (ThreadCpuSeconds() - cpu0) / n * 1e6};
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 21;

    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t alen = sizeof addr;
    if (::bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(listener, 4) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &alen) != 0) {
        std::perror("listen");
        return 1;
    }
    const int port = ntohs(addr.sin_port);
    // Two responder threads, one for each connection (bare client, panel).
    std::thread responder(Responder, listener);
    std::thread responder2(Responder, listener);
    const int bareFd = Connect(port);

    comtype = COMTYPE_TCP;
    szIPhostName = "127.0.0.1";
    tcpport = port;
    if (InitTCP_IP() != 1) {
        std::fprintf(stderr, "connect: %s", szStatus.c_str());
        return 1;
    }

    // A short warm-up of both, then alternating rounds.
    BareClient(bareFd, std::min(n, 2000));
    PanelExchange(std::min(n, 2000));
    std::printf("exchanges (order 8, 44-byte reply) over TCP loopback, responder thread in process, %d per round\n", n);
    std::printf("round    bare /s  cpu us    panel /s  cpu us   ratio\n");
    std::vector<Run> bares, panels;
    std::vector<double> ratios;
    for (int r = 0; r < rounds; ++r) {
        const Run bare = BareClient(bareFd, n);
        const Run panel = PanelExchange(n);
        ratios.push_back(panel.rate / bare.rate);
        std::printf("%5d %10.0f %7.1f  %10.0f %7.1f  %6.2f\n", r + 1, bare.rate, bare.cpuUs, panel.rate, panel.cpuUs,
                    ratios.back());
        bares.push_back(bare);
        panels.push_back(panel);
    }
    // Other programs on the machine slow single rounds down; the median and
    // the best rounds show what the exchange itself costs.
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    };
    auto column = [](const std::vector<Run> &runs, double Run::*field) {
        std::vector<double> v;
        for (const Run &run : runs)
            v.push_back(run.*field);
        return v;
    };
    const double bareRate = median(column(bares, &Run::rate)), panelRate = median(column(panels, &Run::rate));
    auto best = [](const std::vector<double> &v) { return *std::max_element(v.begin(), v.end()); };
    const double bareBest = best(column(bares, &Run::rate)), panelBest = best(column(panels, &Run::rate));
    std::printf("median of %d rounds:\n", rounds);
    std::printf("  bare client      %9.0f /s   (%.1f us processor time each)\n", bareRate,
                median(column(bares, &Run::cpuUs)));
    std::printf("  panel exchange   %9.0f /s   (%.1f us processor time each)\n", panelRate,
                median(column(panels, &Run::cpuUs)));
    std::printf("  ratio panel/bare %9.2f   (median of the rounds' ratios; lowest %.2f, highest %.2f)\n", median(ratios),
                *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
    std::printf("  best rounds      bare %.0f /s, panel %.0f /s, ratio %.2f\n", bareBest, panelBest, panelBest / bareBest);

    DisconnectFromTCPServer(g_hconversation);
    ::close(bareFd);
    ::shutdown(listener, SHUT_RDWR);
    ::close(listener);
    responder.join();
    responder2.join();
    return 0;
}
