// The link's health record: filled by the exchange, the link opening and the
// handshake; read by the link indicator and the command line.
#include "link/health.h"

#include "link/session.h"
#include "rt/rt.h"

#include <cstdio>

namespace {
// Seconds with one decimal, the dot whatever the locale.
std::string Seconds(double s)
{
    const long tenths = static_cast<long>(s * 10.0 + 0.5);
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
}

} // namespace

void NoteLinkOpened()
{
    LinkHealth &health = Session().linkState.health;
    // The counts of the readings and of a running loop go on over a new link
    // (a loop that reconnects keeps its run's figures).
    const LinkHealth before = health;
    health.Reset();
    health.readings = before.readings;
    health.failedCycles = before.failedCycles;
    health.failedInRow = before.failedInRow;
}

void NoteOpenFailed()
{
    // What the previous link met belongs to it: the counts go on, as over a new link.
    NoteLinkOpened();
}

void NotePeerClosed()
{
    NoteFailure(LinkFault::PeerClosed);
    Session().linkState.health.peerClosed = true;
}

void NoteLinkClosed()
{
    LinkHealth &health = Session().linkState.health;
    health.peerClosed = false;
    health.cause = LinkFault::None;
    health.exchangeStart = -1.0;
    health.lastExchangeOk = false;
}

void NoteExchangeStart()
{
    Session().linkState.health.exchangeStart = Timer();
    Session().linkState.health.lastExchangeOk = false;
}

void NoteGoodReply()
{
    LinkHealth &health = Session().linkState.health;
    health.lastGoodReply = Timer();
    health.exchangeStart = -1.0;
    health.lastExchangeOk = true;
    health.cause = LinkFault::None;
    health.code = health.received = health.expected = 0;
}

void NoteFailure(LinkFault cause, int code, int received, int expected, double timeout)
{
    LinkHealth &health = Session().linkState.health;
    health.lastFailure = Timer();
    health.exchangeStart = -1.0;
    health.cause = cause;
    health.code = code;
    health.received = received;
    health.expected = expected;
    health.timeout = timeout;
}

void NoteResult(const LinkResult &r)
{
    if (r.refused)
        return;
    if (r.ok())
        NoteGoodReply();
    else if (r.abandoned)
        Session().linkState.health.exchangeStart = -1.0;
    else
        NoteFailure(r.fault, r.code, r.received, r.expected, r.timeout);
}

void NoteReplyTooShort(int length, int needed)
{
    if (!Session().linkState.health.lastExchangeOk || length >= needed)
        return;
    Session().linkState.health.lastExchangeOk = false;
    NoteFailure(LinkFault::TooShort, 0, length, needed);
}

void NoteSensorIdentified(const std::string &model, int modelCode, int serialNo)
{
    LinkHealth &health = Session().linkState.health;
    health.identified = true;
    health.model = model;
    health.modelCode = modelCode;
    health.serialNo = serialNo;
}


const char *LinkFaultWord(LinkFault cause)
{
    switch (cause) {
    case LinkFault::None: return "connected";
    case LinkFault::NoReply: return "no reply";
    case LinkFault::ErrorReply: return "error reply";
    // Something came, but not a reply that holds: a reply cut short, a bad
    // check byte, bytes that are no frame, an impossible length, a record too
    // short, line errors.
    case LinkFault::ReplyCut:
    case LinkFault::BadHeaderCheck:
    case LinkFault::BadDataCheck:
    case LinkFault::NotAFrame:
    case LinkFault::TooLong:
    case LinkFault::TooShort:
    case LinkFault::LineError: return "bad replies";
    case LinkFault::PeerClosed: return "closed by the sensor";
    case LinkFault::NotOpen: break;
    }
    return "no link";
}

const char *LinkStateWord(LinkCondition state)
{
    LinkHealth &health = Session().linkState.health;
    switch (state) {
    case LinkCondition::Connected: return "connected";
    case LinkCondition::NotAnswering:
        // No failure noted yet: the exchange under way has waited past its time-out.
        return health.cause == LinkFault::None ? "no reply" : LinkFaultWord(health.cause);
    case LinkCondition::Disconnected: break;
    }
    return health.peerClosed ? LinkFaultWord(LinkFault::PeerClosed) : LinkFaultWord(LinkFault::NotOpen);
}

ReadingRateMeter::Rate ReadingRateMeter::Sample(double now)
{
    const uint64_t readings = Session().linkState.health.readings;
    if (windowStart_ < 0.0 || readings < windowReadings_) {
        Restart(now);
        return rate_;
    }
    const double span = now - windowStart_;
    const uint64_t taken = readings - windowReadings_;
    // A window closes after a second with readings in it, so that a reading every
    // 1.5 s gives 0.67 a second, not 0 and 1 by turns; one without any after 5 s.
    if ((span >= 1.0 && taken > 0) || span >= 5.0) {
        rate_.perSecond = static_cast<double>(taken) / span;
        rate_.known = true;
        windowStart_ = now;
        windowReadings_ = readings;
    }
    return rate_;
}

void ReadingRateMeter::Restart(double now)
{
    windowStart_ = now;
    windowReadings_ = Session().linkState.health.readings;
    rate_ = Rate{};
}

std::string LinkFailureText()
{
    const LinkHealth &h = Session().linkState.health;
    switch (h.cause) {
    case LinkFault::None:
        return {};
    case LinkFault::NoReply:
        // A wait that ended because the sensor closed the connection is no time-out.
        if (h.peerClosed)
            return "the sensor closed the connection";
        return "no reply within " + Seconds(h.timeout);
    case LinkFault::ReplyCut:
        return "the reply stopped after " + std::to_string(h.received) + " of " + std::to_string(h.expected) +
               " bytes (nothing more within " + Seconds(h.timeout) + ")";
    case LinkFault::ErrorReply: {
        std::string text = "error reply " + std::to_string(h.code) + " from the sensor";
        if (h.code == 1)
            text += " (invalid order code)";
        else if (h.code == 2)
            text += " (communication error at the sensor)";
        return text;
    }
    case LinkFault::BadHeaderCheck:
        return "a reply header with a bad check byte (CRC)";
    case LinkFault::BadDataCheck:
        return "a reply whose data failed its check (CRC)";
    case LinkFault::NotAFrame:
        return "bytes that are not a frame (no sync byte 0x55)";
    case LinkFault::TooLong:
        return "a reply header announcing " + std::to_string(h.expected) + " bytes, more than a reply can hold";
    case LinkFault::TooShort:
        return "a reply of " + std::to_string(h.received) + " bytes, too short for the " +
               std::to_string(h.expected) + "-byte record";
    case LinkFault::LineError: {
        std::string text = "serial line error:";
        if (h.code & COM_ERR_INPUT_LOST)
            text += " input lost";
        if (h.code & COM_ERR_PARITY)
            text += (text.back() == ':' ? " " : ", ") + std::string("parity");
        if (h.code & COM_ERR_FRAMING)
            text += (text.back() == ':' ? " " : ", ") + std::string("framing");
        if (text.back() == ':')
            text += " status " + std::to_string(h.code);
        return text;
    }
    case LinkFault::PeerClosed:
        return "the sensor closed the connection";
    case LinkFault::NotOpen:
        return "no link open";
    }
    return {};
}
