// The state of one link to a sensor, as types only: its settings, the open
// link, the frame buffers and `head`, and how the link is doing. A sensor
// session holds one (link/session.h); the exchange, the transports and the
// health notes work on it.
#pragma once

#include "link/frame.h"

#include <cstdint>
#include <string>

constexpr int COMTYPE_RS232 = 0;
constexpr int COMTYPE_TCP = 1;
constexpr int IP_HOSTNAME_SIZE = 260;

enum class LinkFault {
    None,
    NoReply,         // nothing arrived within the time-out
    ReplyCut,        // the reply stopped part-way (bytes received / expected)
    ErrorReply,      // the sensor answered with an error reply (code)
    BadHeaderCheck,  // a header whose check byte is wrong
    BadDataCheck,    // a payload whose check byte is wrong
    NotAFrame,       // bytes that do not start with the sync byte
    TooLong,         // a header announcing more than a reply can hold (expected)
    TooShort,        // a valid reply too short for the record it should carry
    LineError,       // serial line errors (code: the line-status bits)
    PeerClosed,      // the sensor closed the TCP connection
    NotOpen,         // no link was open
};

// What one exchange with the sensor met: a validated reply (ok), a wait given
// up through exit_flag (abandoned), or the fault with its cause. The exchange
// hands it out; its status texts and the health record are made from it.
struct LinkResult {
    LinkFault fault = LinkFault::None;
    int code = 0;              // ErrorReply: its parameter; LineError: the line-status bits
    int received = 0;          // ReplyCut: bytes of the frame that arrived
    int expected = 0;          // ReplyCut, TooLong: bytes the frame needed
    double timeout = 0.0;      // NoReply, ReplyCut: seconds waited
    bool timedOut = false;     // the wait ran out (`fault` says what it met)
    int lineStatus = 0;        // line-status bits the link reported with it
    bool abandoned = false;    // given up through exit_flag: nothing is said of the link
    bool refused = false;      // another exchange waits for its reply: nothing was sent

    bool ok() const { return fault == LinkFault::None && !abandoned && !refused; }
};

struct LinkHealth {
    double lastGoodReply = -1.0;   // Timer() of the last validated reply on this link, -1 none
    double lastFailure = -1.0;     // Timer() of the last failed exchange, -1 none
    double exchangeStart = -1.0;   // Timer() when the exchange under way sent its request, -1 none
    LinkFault cause = LinkFault::None;   // of the last failed exchange; None after a good reply
    int code = 0;                  // error-reply parameter, or line-status bits
    int received = 0;              // ReplyCut: bytes of the frame that arrived
    int expected = 0;              // ReplyCut, TooLong, TooShort: bytes the frame needed
    double timeout = 0.0;          // NoReply, ReplyCut: seconds waited
    bool lastExchangeOk = false;   // the last exchange that started ended with a validated reply
    bool peerClosed = false;       // the sensor closed the TCP connection since it was opened
    bool identified = false;       // the handshake identified a sensor since the link opened
    // Readings (measurement records) taken since the start: each loop cycle and
    // each recorded sample counts one; readers take the difference over time.
    uint64_t readings = 0;
    // Failed cycles a loop rode through (the ride-through setting): this run's
    // count, and how many of the last cycles failed in a row.
    int failedCycles = 0;
    int failedInRow = 0;
    std::string model;             // its model name ("" when the catalogue does not know it)
    int modelCode = 0;
    int serialNo = 0;

    // Forgets everything (start-up, tests).
    void Reset() { *this = LinkHealth(); }
};

// The link's settings and state: a session's `linkState`. Reset() gives the
// start-up values.
struct LinkState {
    // What OpenLink opens. The connection page and the command line set them.
    int comtype = COMTYPE_RS232;   // 0 RS-232, 1 TCP/IP
    int rs232port = 1;             // 1..256
    int rs232baudrate = 4;         // baud-rate index 0..4
    std::string szIPhostName;
    int32_t tcpport = 5000;         // DEFAULT_TCP_PORT
    std::string szPortNum = "5000"; // the TCP port number as text, as typed and stored

    // The link that is open: the serial port (rs232port), or the TCP conversation.
    int32_t rs232con = 0;          // 1 open; 0 or a negative open error: not open
    int32_t tcpcon = 0;            // 1 connected
    unsigned g_hconversation = 0;
    int32_t dataSizeRec = 0;       // reply bytes available so far
    // Serial: the bytes of the frame being read that have been taken from the
    // port into szReadBuf (on TCP the receive handler appends them and counts
    // them in dataSizeRec).
    int32_t serialHeld = 0;
    uint8_t awaitedOrder = 0;      // the order whose reply the exchange awaits; 0 outside one
    std::string lostText;          // the device the link lost since a link was last opened

    // The frame buffers: the request being sent and the reply being read, and
    // the last request's header (after a validated reply: the reply's).
    uint8_t szWriteBuf[FRAME_BUF_SIZE] = {};
    uint8_t szReadBuf[FRAME_BUF_SIZE] = {};
    HEAD head;
    bool exchangeBusy = false;     // an exchange waits for its reply and holds them
    bool waitGivenUp = false;      // the last exchange's wait was given up (WaitGivenUp), not failed
    LinkHealth health;             // how the link is doing

    void Reset() { *this = LinkState{}; }
};
