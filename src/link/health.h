// How the link to the sensor is doing: when the last good reply came, what the
// last failed exchange really met (the status texts say "TIMEOUT!" or
// "Timeout..." for several causes), and which sensor the handshake identified.
// The exchange fills it; the window's link indicator and the command line read it.
#pragma once

#include <cstdint>
#include <string>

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

// The health of the program's link: the link's state owns it (linkState.health).
extern LinkHealth &linkHealth;

// A link was opened: the good reply, the failure and the identification of the
// previous one are forgotten.
void NoteLinkOpened();
// The sensor closed the TCP connection.
void NotePeerClosed();
// The operator closed the link: no failure is left to report.
void NoteLinkClosed();
// The exchange sent its request / received a validated reply / failed.
void NoteExchangeStart();
void NoteGoodReply();
void NoteFailure(LinkFault cause, int code = 0, int received = 0, int expected = 0, double timeout = 0.0);
// The end of an exchange: its good reply or its failure (an abandoned one says nothing).
void NoteResult(const LinkResult &result);
// A reply that was valid as a frame but shorter than the record it carries: the
// caller treats the exchange as failed. Nothing is noted when the exchange itself failed.
void NoteReplyTooShort(int length, int needed);
// The handshake identified the sensor.
void NoteSensorIdentified(const std::string &model, int modelCode, int serialNo);

// A reading arrived (a loop cycle or a recorded sample): one count, nothing else.
inline void NoteReading() { ++linkHealth.readings; }

enum class LinkCondition { Disconnected, NotAnswering, Connected };
// The words for a state, naming the kind of failure: "connected"; for a link
// that fails, "no reply", "bad replies" or "error reply"; for no link, "closed
// by the sensor" (the sensor closed the connection) or "no link".
const char *LinkStateWord(LinkCondition state);
// The word for a failure's cause: "no reply", "bad replies", "error reply",
// "closed by the sensor", "no link"; "connected" for None.
const char *LinkFaultWord(LinkFault cause);

// Readings a second, measured over windows of at least a second. Called a few
// times a second by whoever shows it; Restart() begins a new measurement (a
// loop started). `known` stays false until the first window has closed.
class ReadingRateMeter {
public:
    struct Rate {
        double perSecond = 0.0;
        bool known = false;
    };
    Rate Sample(double now);
    void Restart(double now);

private:
    double windowStart_ = -1.0;
    uint64_t windowReadings_ = 0;
    Rate rate_;
};

// A sentence naming what the last failed exchange met, e.g. "error reply 1 from the
// sensor (invalid order number)"; empty when the last exchange did not fail.
std::string LinkFailureText();
