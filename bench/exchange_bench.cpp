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
#include "link/session.h"
#include "responder.h"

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
using bench::ReadFull;
using bench::ThreadCpuSeconds;

struct Run {
    double rate = 0.0;       // exchanges per second
    double cpuUs = 0.0;      // processor time of this thread per exchange, microseconds
};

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
        if (DataExchange(8) != 1 || Session().linkState.head.order != 8 || Session().linkState.head.len != 36) {
            std::fprintf(stderr, "exchange failed: %s\n", Session().szStatus.c_str());
            std::exit(1);
        }
    }
    const double took = Timer() - t0;
    return Run{n / took, (ThreadCpuSeconds() - cpu0) / n * 1e6};
}
} // namespace

int main(int argc, char **argv)
{
    LinkState &linkState = Session().linkState;
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 21;

    // The responder serves each connection (bare client, panel) on its own thread.
    bench::Responder responder;
    const int port = responder.port();
    const int bareFd = bench::ConnectLoopback(port);

    linkState.comtype = COMTYPE_TCP;
    linkState.szIPhostName = "127.0.0.1";
    linkState.tcpport = port;
    if (InitTCP_IP() != 1) {
        std::fprintf(stderr, "connect: %s", Session().szStatus.c_str());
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

    DisconnectFromTCPServer(linkState.g_hconversation);
    ::close(bareFd);
    return 0;
}
