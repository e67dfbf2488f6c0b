// The link's state (which transport, the serial port, the TCP conversation) and
// the link in use: the table of its transport, which port or conversation, and
// the time-outs the exchange keeps on it. `comtype` picks the transport here;
// the exchange and the recorder only call the table.
#pragma once

#include "rt/rt.h"

#include <chrono>
#include <cstdint>
#include <string>

extern const double TIMEOUT;       // seconds
extern const int32_t TCP_TIMEOUT;  // milliseconds

constexpr int COMTYPE_RS232 = 0;
constexpr int COMTYPE_TCP = 1;
constexpr int IP_HOSTNAME_SIZE = 260;

// The link's state: which transport, the serial port, the TCP conversation and
// the count of reply bytes received. One for the whole program (`linkState`);
// Reset() gives the start-up values.
struct LinkState {
    int comtype = COMTYPE_RS232;   // 0 RS-232, 1 TCP/IP
    int rs232port = 1;             // 1..256
    int rs232baudrate = 4;         // baud-rate index 0..4
    int32_t rs232con = 0;          // 1 open; 0 or a negative open error: not open
    std::string szIPhostName;
    int32_t tcpport = 5000;         // DEFAULT_TCP_PORT
    int32_t tcpcon = 0;            // 1 connected
    unsigned g_hconversation = 0;
    int32_t dataSizeRec = 0;       // reply bytes available so far

    void Reset() { *this = LinkState{}; }
};
extern LinkState linkState;

struct Link {
    const LinkOps *ops;
    unsigned id;                // the serial port number or the conversation handle
    bool open;                  // rs232con > 0, or a conversation
    double headerTimeout;       // seconds for the reply's header
    double payloadTimeout;      // seconds for its payload, from the end of the header wait
    // A wait's passes skip processing events for this long after a round (see
    // ProcessPendingEvents in exchange.cpp): on TCP a sensor can answer within
    // microseconds; on the serial line every pass processes events.
    std::chrono::microseconds eventRoundGap;
};

inline Link CurrentLink()
{
    if (linkState.comtype == COMTYPE_TCP)
        return Link{&TCP_LINK_OPS, linkState.g_hconversation, linkState.g_hconversation != 0, TIMEOUT + 0.5, TCP_TIMEOUT / 1000.0,
                    std::chrono::microseconds(1000)};
    return Link{&SERIAL_LINK_OPS, static_cast<unsigned>(linkState.rs232port), linkState.rs232con > 0, TIMEOUT, TIMEOUT,
                std::chrono::microseconds(0)};
}
