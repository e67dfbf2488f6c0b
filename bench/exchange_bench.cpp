// The panel's request/reply exchange against a bare client, side by side:
// both send the same measurement request (order 8) to the simulator on
// loopback and read the 44-byte reply, back to back. Prints exchanges per
// second of each and their ratio, and the processor time the panel spends.
//
//   exchange_bench [N]      (default 3000 exchanges each)
#include "link/exchange.h"
#include "link/frame.h"
#include "link/status.h"
#include "rt/rt.h"

#include <QCoreApplication>
#include <QProcess>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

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

// A client that only sends the request and reads the reply, nothing else.
double BareClient(int port, int n)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        std::perror("connect");
        std::exit(1);
    }
    const uint8_t request[8] = {0x55, 0x08, 0, 0, 0, 0, 0xAA, 0};
    uint8_t req[8];
    std::copy(request, request + 8, req);
    req[7] = crc8Update(req, 0, 7, crc8Array);
    uint8_t reply[64];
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
    ::close(fd);
    return n / took;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? std::atoi(argv[1]) : 3000;

    QProcess sim;
    sim.start(MXZ_SIM_PATH, {"--tcp", "127.0.0.1:0", "--max-runtime", "300"});
    if (!sim.waitForStarted(5000) || !sim.waitForReadyRead(5000)) {
        std::fprintf(stderr, "the simulator did not start\n");
        return 1;
    }
    const std::string line = sim.readLine().trimmed().toStdString();   // "TCP 127.0.0.1:PORT"
    const int port = std::atoi(line.substr(line.rfind(':') + 1).c_str());

    comtype = COMTYPE_TCP;
    szIPhostName = "127.0.0.1";
    tcpport = port;
    if (InitTCP_IP() != 1) {
        std::fprintf(stderr, "connect: %s", szStatus.c_str());
        return 1;
    }
    const double bare = BareClient(port, n);

    const std::clock_t cpu0 = std::clock();
    const double t0 = Timer();
    for (int i = 0; i < n; ++i) {
        FillTxBuf(8, 0, nullptr, 0);
        if (DataExchange(8) != 1) {
            std::fprintf(stderr, "exchange failed: %s\n", szStatus.c_str());
            return 1;
        }
    }
    const double took = Timer() - t0;
    const double cpu = double(std::clock() - cpu0) / CLOCKS_PER_SEC;
    const double panel = n / took;

    std::printf("exchanges (order 8, 44-byte reply) over TCP loopback, %d each\n", n);
    std::printf("  bare client      %9.0f /s\n", bare);
    std::printf("  panel exchange   %9.0f /s   (%.1f us processor time each)\n", panel, cpu / n * 1e6);
    std::printf("  ratio panel/bare %9.2f\n", panel / bare);
    DisconnectFromTCPServer(g_hconversation);
    sim.terminate();
    sim.waitForFinished(3000);
    return 0;
}
