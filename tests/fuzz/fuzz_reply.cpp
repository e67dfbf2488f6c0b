// Fuzz target: the acceptance of a reply (header, announced length, payload)
// on both receive paths. Byte 0 picks the path: even = TCP (the bytes stand in
// the receive buffer as the client callback leaves them), odd = serial (the
// bytes wait in the port's input queue). The clock jumps so that a short
// reply ends in a time-out at once.
#include "link/exchange.h"
#include "link/frame.h"
#include "link/status.h"
#include "rt/rt.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>

namespace {
std::deque<uint8_t> g_input;

class QueuePort : public ComPortOps {
public:
    int open(const std::string &, long) override { return 0; }
    void close() override {}
    void setTimeout(double) override {}
    int inQLen() override { return static_cast<int>(g_input.size()); }
    int outQLen() override { return 0; }
    int read(uint8_t *buf, int n) override
    {
        int k = 0;
        while (k < n && !g_input.empty()) {
            buf[k++] = g_input.front();
            g_input.pop_front();
        }
        return k;
    }
    int write(const uint8_t *, int n) override { return n; }
    void flushIn() override {}
    void flushOut() override {}
    int comStat() override { return 0; }
};

double g_clock = 0.0;

void Setup()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    SetComPortFactory([]() { return new QueuePort; });
    SetTimerHook([]() { return g_clock += 0.75; });
    OpenComConfig(1, "", 115200, 0, 8, 1, 4096, 4096);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    Setup();
    if (size < 1)
        return 0;
    const bool serial = (data[0] & 1) != 0;
    ++data;
    --size;
    exit_flag = 0;
    std::memset(szReadBuf, 0, sizeof szReadBuf);
    if (serial) {
        comtype = COMTYPE_RS232;
        rs232port = 1;
        rs232con = 1;
        g_input.assign(data, data + size);
    } else {
        comtype = COMTYPE_TCP;
        const std::size_t n = size < sizeof szReadBuf ? size : sizeof szReadBuf;
        std::memcpy(szReadBuf, data, n);
        dataSizeRec = static_cast<int32_t>(n);
    }
    int rc = GetHeaderFrame(&head.order, &head.param, &head.len, &head.dcrc);
    if (rc == 1 && head.len > 0)
        rc = GetDataFrame(head.len);
    if (rc == 1 && head.len > MAX_REPLY_PAYLOAD)
        __builtin_trap();   // an accepted reply never announces more than the buffer holds
    return 0;
}
