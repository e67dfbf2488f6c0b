// Fuzz target: a whole exchange (FillTxBuf, DataExchange) whose reply arrives
// in pieces through the real receive paths: over TCP the pieces go out on a
// loopback connection and reach szReadBuf through the client callback
// CC_ClientTCP and the TCP client's read; over the serial line they arrive in
// the input queue of the port behind the serial calls (GetInQLen, ComRd,
// GetComStat), replaced through SetComPortFactory.
//
// Input: byte 0 bit 0 picks the path (0 TCP, 1 serial), bits 1..3 raise the
// line errors input lost, parity and framing on the serial port; bytes 1 and 2
// give two piece sizes (1..256) used in turn, and the twelfth piece carries
// the rest; the rest of the input is what the sensor sends.
//
// Each look at the clock lets the next piece arrive and moves the clock 1 ms;
// once all pieces are out and the wait has seen them, it jumps past every
// time-out. So a wait never blocks on an empty link: the TCP wait finds its
// piece at once, the serial wait's block is replaced (SetWaitHook). No event
// loop, no sleep, and nothing grows per input.
#include "link/exchange.h"
#include "link/frame.h"
#include "link/session.h"
#include "link/status.h"
#include "pieceport.h"
#include "rt/rt.h"

#include <QCoreApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
constexpr std::size_t MAX_INPUT_BYTES = 3 * FRAME_BUF_SIZE;
constexpr int MAX_PIECES = 12;

// The input of the running exchange, cut into pieces.
const uint8_t *g_bytes = nullptr;
std::size_t g_size = 0;
std::size_t g_sent = 0;          // bytes let out so far
std::size_t g_pieceSize[2] = {1, 1};
int g_pieces = 0;                // pieces let out so far
double g_clock = 0.0;

// Serial: the port whose input queue the pieces arrive in (owned by the serial layer).
PiecePort *g_port = nullptr;

// TCP: the sensor's end of the loopback connection, and the panel's end (the
// client's own socket, only asked how many bytes wait in it).
int g_server = -1;
int g_client = -1;

// Received bytes that wait in the panel's end, not yet taken by the client.
int TcpWaiting()
{
    int n = 0;
    if (g_client < 0 || ::ioctl(g_client, FIONREAD, &n) != 0)
        return 0;
    return n + ClientTCPInQLen(Session().linkState.g_hconversation);
}

// Lets the next piece out on the running link. Returns false when none is left.
bool NextPiece()
{
    if (g_sent >= g_size)
        return false;
    // The last piece carries all that is left, so an input costs a bounded
    // number of sends however small its pieces are.
    const std::size_t left = g_size - g_sent;
    const std::size_t n = g_pieces + 1 < MAX_PIECES ? std::min(g_pieceSize[g_pieces & 1], left) : left;
    ++g_pieces;
    if (Session().linkState.comtype == COMTYPE_RS232) {
        g_port->arrive(g_bytes + g_sent, n);
    } else if (::send(g_server, g_bytes + g_sent, n, MSG_NOSIGNAL) != static_cast<ssize_t>(n)) {
        std::fprintf(stderr, "fuzz_receive: loopback send failed\n");
        std::abort();
    }
    g_sent += n;
    return true;
}

// Bytes out on the link that the running wait has not seen yet: over TCP not
// yet taken by the client callback, on the serial line not yet counted by the
// pass's look at the input queue.
bool LinkHoldsUnseenBytes()
{
    LinkState &linkState = Session().linkState;
    if (linkState.comtype == COMTYPE_RS232)
        return g_port->waiting() != static_cast<std::size_t>(std::max(linkState.dataSizeRec, 0));
    // Over TCP what the client has taken from its socket has been handed over
    // (the receive count alone does not tell: dropping a frame the sensor sent
    // unasked takes its bytes off the count). A full buffer takes no more.
    return linkState.dataSizeRec < FRAME_BUF_SIZE && TcpWaiting() > 0;
}

double Clock()
{
    g_clock += NextPiece() || LinkHoldsUnseenBytes() ? 0.001 : 10.0;
    return g_clock;
}

void ConnectLoopback()
{
    LinkState &linkState = Session().linkState;
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
        std::perror("fuzz_receive: listen");
        std::abort();
    }
    linkState.comtype = COMTYPE_TCP;
    linkState.szIPhostName = "127.0.0.1";
    linkState.tcpport = ntohs(addr.sin_port);
    if (InitTCP_IP() != 1) {
        std::fprintf(stderr, "fuzz_receive: connect: %s\n", Session().szStatus.c_str());
        std::abort();
    }
    g_server = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    if (g_server < 0) {
        std::perror("fuzz_receive: accept");
        std::abort();
    }
    // Each piece goes out at once, not held back until the last one is acknowledged.
    int one = 1;
    ::setsockopt(g_server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // The panel's end: the socket of this process whose own address is the sensor's peer.
    sockaddr_in peer{};
    socklen_t peerLen = sizeof peer;
    if (::getpeername(g_server, reinterpret_cast<sockaddr *>(&peer), &peerLen) == 0) {
        for (int fd = 0; fd < 1024 && g_client < 0; ++fd) {
            sockaddr_in own{};
            socklen_t ownLen = sizeof own;
            if (fd != g_server && ::getsockname(fd, reinterpret_cast<sockaddr *>(&own), &ownLen) == 0 &&
                own.sin_family == AF_INET && own.sin_port == peer.sin_port && own.sin_addr.s_addr == peer.sin_addr.s_addr)
                g_client = fd;
        }
    }
    if (g_client < 0) {
        std::fprintf(stderr, "fuzz_receive: the client's socket was not found\n");
        std::abort();
    }
}

// At exit: the conversation closed and its socket deleted (there is no event
// loop to run the deferred delete), the sensor's end closed.
void CloseLoopback()
{
    CloseLink();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ::close(g_server);
    g_server = -1;
}

void Setup()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    SetComPortFactory([]() { return g_port = new PiecePort; });
    if (OpenComConfig(1, "", 115200, 0, 8, 1, 4096, 4096) < 0)
        std::abort();
    SetTimerHook(Clock);
    SetWaitHook([](int) {});   // the clock lets the bytes arrive; nothing to wait for
    ConnectLoopback();
    std::atexit(CloseLoopback);
    Session().szStatus.reserve(256);
}

// The requests the panel sent: read and dropped at the sensor's end.
void DropRequests()
{
    uint8_t scratch[256];
    while (::recv(g_server, scratch, sizeof scratch, MSG_DONTWAIT) > 0) {
    }
}

// Takes the bytes that went out but were not taken by the exchange, so the
// next input starts on an empty link: as long as any wait in the client's
// socket, they go to the client callback (no wait: they are there).
void DrainTcp()
{
    LinkState &linkState = Session().linkState;
    while (linkState.g_hconversation != 0 && TcpWaiting() > 0) {
        linkState.dataSizeRec = 0;
        CC_ClientTCP(linkState.g_hconversation, TCP_DATAREADY, 0, nullptr);
        if (linkState.dataSizeRec <= 0)
            break;
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    LinkState &linkState = Session().linkState;
    Setup();
    if (size < 3 || size > MAX_INPUT_BYTES + 3 || linkState.g_hconversation == 0)
        return 0;
    const bool serial = (data[0] & 1) != 0;
    g_port->clear();
    g_port->raiseLineErrors(((data[0] & 2) ? COM_ERR_INPUT_LOST : 0) | ((data[0] & 4) ? COM_ERR_PARITY : 0) |
                            ((data[0] & 8) ? COM_ERR_FRAMING : 0));
    g_pieceSize[0] = std::size_t{data[1]} + 1;
    g_pieceSize[1] = std::size_t{data[2]} + 1;
    g_pieces = 0;
    g_bytes = data + 3;
    g_size = size - 3;
    g_sent = 0;
    Session().loopFlags.exit_flag = 0;
    Session().szStatus.clear();
    if (serial) {
        linkState.comtype = COMTYPE_RS232;
        linkState.rs232port = 1;
        linkState.rs232con = 1;
    } else {
        linkState.comtype = COMTYPE_TCP;
        linkState.tcpcon = 1;
    }

    FillTxBuf(8, 0, nullptr, 0);
    const int rc = DataExchange(8);
    if (rc == 1) {
        // What was accepted is what the sensor sent, header first, after the
        // recorder frames it sent unasked (which the exchange drops).
        std::size_t at = 0;
        while (at + HEADER_SIZE <= g_size && g_bytes[at] == SYNC_BYTE && g_bytes[at + 1] == REC_FRAME_ORDER)
            at += HEADER_SIZE + (g_bytes[at + 4] | (std::size_t{g_bytes[at + 5]} << 8));
        if (linkState.head.len > MAX_REPLY_PAYLOAD || linkState.head.order == 0 || g_size < at + HEADER_SIZE + std::size_t{linkState.head.len} ||
            std::memcmp(linkState.szReadBuf, g_bytes + at, HEADER_SIZE + linkState.head.len) != 0)
            __builtin_trap();
    }
    if (linkState.dataSizeRec < 0 || linkState.dataSizeRec > FRAME_BUF_SIZE)
        __builtin_trap();   // the receive count stays an offset into the buffer

    if (!serial) {
        DropRequests();
        DrainTcp();
    }
    g_bytes = nullptr;
    g_size = g_sent = 0;
    return 0;
}
