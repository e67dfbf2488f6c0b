// Fuzz target: the acceptance of a reply (header, announced length, payload)
// on both receive paths. Byte 0 picks the path: even = TCP (the bytes stand in
// the receive buffer as the client callback leaves them), odd = serial (the
// bytes wait in the port's input queue). Every look at the clock moves it past
// every time-out, so each wait ends in its first pass: a short reply times out
// at once, a complete one wins over the clock. No event loop, no sleep, and
// nothing is allocated per input.
#include "link/exchange.h"
#include "link/frame.h"
#include "link/session.h"
#include "link/status.h"
#include "pieceport.h"
#include "rt/rt.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {
// The serial port: the input's bytes wait in its input queue (owned by the serial layer).
PiecePort *g_port = nullptr;

double g_clock = 0.0;

void Setup()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    SetComPortFactory([]() { return g_port = new PiecePort(false); });   // the reply is queued before anything could flush
    SetTimerHook([]() { return g_clock += 10.0; });
    SetWaitHook([](int) {});   // never reached: each wait ends in its first pass
    if (OpenComConfig(1, "", 115200, 0, 8, 1, 4096, 4096) < 0)
        std::abort();
    Session().szStatus.reserve(256);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    LinkState &linkState = Session().linkState;
    Setup();
    if (size < 1)
        return 0;
    const bool serial = (data[0] & 1) != 0;
    ++data;
    --size;
    Session().loopFlags.exit_flag = 0;
    Session().szStatus.clear();
    std::memset(linkState.szReadBuf, 0, sizeof linkState.szReadBuf);
    ClearReply();   // a new reply, as a request starts one
    if (serial) {
        linkState.comtype = COMTYPE_RS232;
        linkState.rs232port = 1;
        linkState.rs232con = 1;
        g_port->clear();
        g_port->arrive(data, std::min(size, std::size_t{2 * FRAME_BUF_SIZE}));
    } else {
        linkState.comtype = COMTYPE_TCP;
        const std::size_t n = size < sizeof linkState.szReadBuf ? size : sizeof linkState.szReadBuf;
        std::memcpy(linkState.szReadBuf, data, n);
        linkState.dataSizeRec = static_cast<int32_t>(n);
    }
    int rc = GetHeaderFrame(&linkState.head.order, &linkState.head.param, &linkState.head.len, &linkState.head.dcrc);
    if (rc == 1 && linkState.head.len > 0)
        rc = GetDataFrame(linkState.head.len);
    if (rc == 1 && linkState.head.len > MAX_REPLY_PAYLOAD)
        __builtin_trap();   // an accepted reply never announces more than the buffer holds
    if (rc == 1 && linkState.head.order == 0)
        __builtin_trap();   // an error reply always fails
    return 0;
}
