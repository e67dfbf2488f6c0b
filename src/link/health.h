// How the link to the sensor is doing: when the last good reply came, what the
// last failed exchange really met (the status texts say "TIMEOUT!" or
// "Timeout..." for several causes), and which sensor the handshake identified.
// The exchange fills it; the window's link indicator and the command line read it.
#pragma once

#include "link/session.h"

#include <cstdint>
#include <string>

// A link was opened: the good reply, the failure and the identification of the
// previous one are forgotten.
void NoteLinkOpened();
// A link could not be opened: no link is open, and the sensor identified on the
// previous one is forgotten with its replies and failures.
void NoteOpenFailed();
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
inline void NoteReading() { ++Session().linkState.health.readings; }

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
