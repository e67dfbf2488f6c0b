// One request/reply exchange with its waits, on whichever link is open.
#include "link/exchange.h"

#include "link/flags.h"
#include "link/frame.h"
#include "link/health.h"
#include "link/session.h"
#include "link/status.h"
#include "link/records.h"
#include "rt/rt.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

const char *const EXCHANGE_BUSY_TEXT = "BUSY! ANOTHER REQUEST IS STILL WAITING FOR ITS REPLY!";

namespace {
// The bytes of the frame being read that stand in szReadBuf, from its start.
int32_t &Held(const Link &link) { return link.ops->handsOver ? Session().linkState.dataSizeRec : Session().linkState.serialHeld; }

// The bytes of the frame that have arrived: those in szReadBuf and those that
// still wait in the link (serial: dataSizeRec, refreshed from the port's queue).
int32_t Arrived(const Link &link)
{
    LinkState &linkState = Session().linkState;
    if (link.ops->handsOver)
        return linkState.dataSizeRec;
    if (link.open)
        linkState.dataSizeRec = link.ops->pending(link.id);
    return linkState.serialHeld + linkState.dataSizeRec;
}

// Brings the frame's first `upto` bytes into szReadBuf: what the link still
// holds of them is read (a link that hands its bytes over holds none).
void Take(const Link &link, int upto)
{
    LinkState &linkState = Session().linkState;
    if (link.ops->handsOver || linkState.serialHeld >= upto)
        return;
    if (link.open)
        link.ops->read(link.id, linkState.szReadBuf + linkState.serialHeld, upto - linkState.serialHeld, TCP_TIMEOUT);
    linkState.serialHeld = upto;
}

} // namespace

// One pass of a wait: block once until the link's bytes come, or for the
// time left. On descriptors: poll() on the link and the wake descriptor. In
// the event loop: first on the link's descriptor alone for a millisecond at
// most (a sensor that answers at once is read without a round of the event
// loop, and an event waits that much longer), then in the event loop for the
// rest, where the link's bytes reach the reader through its own notifier and
// input, a Stop or a wake end the block too.
void WaitForLink(double secondsLeft)
{
    const int ms = secondsLeft <= 0 ? 1 : static_cast<int>(std::ceil(secondsLeft * 1000.0));
    const Link link = CurrentLink();
    if (WaitsServeEvents()) {
        const int got = link.open ? link.ops->waitReadable(link.id, 1) : -1;
        if (got <= 0)
            WaitForNextEvent(got == 0 ? std::max(ms - 1, 1) : ms);
        return;
    }
    if (!link.open || link.ops->waitReadable(link.id, ms) < 0)
        WaitOnDescriptor(-1, ms);
}

namespace {

// A Stop in a running loop ends its wait once the reply is this late: a
// sensor that answers finishes the cycle as usual, one that does not answer
// keeps the operator waiting no longer than this.
constexpr double STOP_GRACE = 0.1;

// The wait was given up: the window is closing or disconnecting (exit_flag),
// Stop was pressed in a running loop and the reply is late, or a signal asked
// the program to stop.
bool WaitGivenUp(double waited)
{
    LoopFlags &flags = Session().loopFlags;
    const bool stopNow = flags.stop_waits == 1 && waited >= STOP_GRACE;
    if (flags.exit_flag != 1 && !stopNow && !StopSignalled())
        return false;
    flags.stop_waits = 0;
    Session().linkState.waitGivenUp = true;
    return true;
}

// What a wait that timed out met: a closed link, part of the frame, or nothing.
LinkResult TimedOut(int32_t arrived, int32_t needed, double timeout)
{
    LinkResult r;
    r.timedOut = true;
    if (CloseLostSerialDevice() || !CurrentLink().open) {
        r.fault = Session().linkState.health.peerClosed ? LinkFault::PeerClosed : LinkFault::NotOpen;
    } else {
        r.fault = arrived > 0 ? LinkFault::ReplyCut : LinkFault::NoReply;
        r.received = arrived > 0 ? arrived : 0;
        r.expected = needed;
        r.timeout = timeout;
    }
    return r;
}

// Waits until the frame's first `needed` bytes have arrived, the time-out has
// passed or the wait is given up (WaitGivenUp).
LinkResult WaitForBytes(int32_t needed, double timeout)
{
    const double t0 = Timer();
    int32_t arrived = 0;
    for (;;) {
        ProcessPendingEvents();
        arrived = Arrived(CurrentLink());
        if (Timer() - t0 > timeout)
            break;
        if (WaitGivenUp(Timer() - t0)) {
            LinkResult r;
            r.abandoned = true;
            return r;
        }
        if (arrived >= needed)
            break;
        // The sensor closed the connection: no reply can come, so the wait ends
        // now rather than at its time-out.
        if (Session().linkState.health.peerClosed && !CurrentLink().open)
            break;
        double left = timeout - (Timer() - t0);
        if (Session().loopFlags.stop_waits == 1)
            left = std::min(left, STOP_GRACE - (Timer() - t0));   // wake when the Stop takes effect
        WaitForLink(left);
    }
    // Data that has arrived wins over the clock.
    if (arrived >= needed)
        return LinkResult{};
    return TimedOut(arrived, needed, timeout);
}

// After a wait that was not abandoned: the line errors the link reports, and
// the frame's first `upto` bytes brought into szReadBuf.
LinkResult TakeAfterWait(LinkResult r, int upto)
{
    const Link link = CurrentLink();
    if (link.open)
        r.lineStatus = link.ops->lineErrors(link.id);
    Take(link, upto);
    if (!r.timedOut && r.lineStatus > 0) {
        r.fault = LinkFault::LineError;
        r.code = r.lineStatus;
    }
    return r;
}

// What a header that failed the header test is: no sync byte, a wrong check
// byte, or a length no reply can have.
LinkResult BadHeader()
{
    LinkState &linkState = Session().linkState;
    LinkResult r;
    if (linkState.szReadBuf[0] != SYNC_BYTE) {
        r.fault = LinkFault::NotAFrame;
    } else if (crc8Update(linkState.szReadBuf, 0, HEADER_SIZE, crc8Array) != 0) {
        r.fault = LinkFault::BadHeaderCheck;
    } else {
        r.fault = LinkFault::TooLong;
        r.expected = DecodeHeader(linkState.szReadBuf).len;
    }
    return r;
}

// Drops a frame the sensor sent unasked, whose header has just been taken, with its
// payload, so that the wait can go on for the awaited reply. Fails when the wait
// was abandoned or the payload did not come in the time left.
LinkResult DropUnaskedFrame(uint16_t length, double timeLeft)
{
    LinkState &linkState = Session().linkState;
    LinkResult r;
    const int frame = HEADER_SIZE + length;
    if (length > 0) {
        r = WaitForBytes(frame, timeLeft);
        if (r.abandoned)
            return r;
        Take(CurrentLink(), frame);
    }
    int32_t &held = Held(CurrentLink());
    if (held >= frame) {
        // What followed the dropped frame moves to the start of the buffer.
        const int rest = held - frame;
        std::memmove(linkState.szReadBuf, linkState.szReadBuf + frame, static_cast<std::size_t>(rest));
        std::memset(linkState.szReadBuf + rest, 0, static_cast<std::size_t>(frame));
        held = rest;
    }
    return r;
}

// The reply's header: waits for it within the header time-out, drops frames
// the sensor sends on its own, and validates it. Notes nothing.
LinkResult ReadHeader(uint8_t *order, uint16_t *param, uint16_t *length, uint8_t *dcrc)
{
    LinkState &linkState = Session().linkState;
    const double timeout = CurrentLink().headerTimeout;
    const double t0 = Timer();
    for (;;) {
        LinkResult r = WaitForBytes(HEADER_SIZE, timeout - (Timer() - t0));
        if (r.abandoned)
            return r;
        r = TakeAfterWait(r, HEADER_SIZE);
        if (!r.ok())
            return r;
        if (!HeaderIsValid(linkState.szReadBuf))
            return BadHeader();
        const HEAD h = DecodeHeader(linkState.szReadBuf);
        // A recorder frame the sensor sends on its own (RS-232-Mode 1) is not the
        // reply: drop it and wait on for the reply within the same time-out.
        if (h.order == REC_FRAME_ORDER && linkState.awaitedOrder != 0 && linkState.awaitedOrder != REC_FRAME_ORDER) {
            if (const LinkResult dropped = DropUnaskedFrame(h.len, timeout - (Timer() - t0)); !dropped.ok())
                return dropped;
            continue;
        }
        *order = h.order;
        *param = h.param;
        *length = h.len;
        *dcrc = h.dcrc;
        if (h.order == 0) {
            r.fault = LinkFault::ErrorReply;
            r.code = h.param;
        }
        return r;
    }
}

// The reply's payload of `length` bytes after the header, checked against the
// header's check byte. Notes nothing.
LinkResult ReadData(uint16_t length)
{
    if (length > MAX_REPLY_PAYLOAD) {
        LinkResult r;
        r.fault = LinkFault::TooLong;
        r.expected = length;
        return r;
    }
    LinkResult r = WaitForBytes(HEADER_SIZE + length, CurrentLink().payloadTimeout);
    if (r.abandoned)
        return r;
    r = TakeAfterWait(r, HEADER_SIZE + length);
    if (r.ok() && crc8Update(Session().linkState.szReadBuf, HEADER_SIZE, length, crc8Array) != Session().linkState.head.dcrc)
        r.fault = LinkFault::BadDataCheck;
    return r;
}

// A failure of the header or payload read alone (the recorder's frames): noted,
// as the whole exchange notes its end.
void NoteReadFailure(const LinkResult &r)
{
    if (!r.ok() && !r.abandoned)
        NoteResult(r);
}
} // namespace

// The start of each pass of a wait: process pending events. On TCP, where a
// sensor can answer within microseconds, a pass that starts less than the
// link's eventRoundGap after the last round of event processing skips it, so that
// back-to-back passes of a fast link (the payload wait right after the header
// wait, the next request's first pass) do not pay a full event-loop round each;
// an event then waits at most that much longer. One millisecond keeps input and
// the window's redraws (once per 16 ms screen refresh) prompt, while a loop at
// tens of thousands of exchanges a second with the window open pays for about a
// thousand rounds a second instead of one every other exchange. The clock,
// exit_flag and byte checks still run every pass. The gap is measured on the
// system clock, not on Timer(), which tests may stop or move.
void ProcessPendingEvents()
{
    if (!WaitsServeEvents())
        return;   // on descriptors there are no events to serve
    using Clock = std::chrono::steady_clock;
    static Clock::time_point lastRound;
    const Clock::time_point now = Clock::now();
    if (now - lastRound < CurrentLink().eventRoundGap)
        return;
    ProcessSystemEvents();
    lastRound = now;
}

bool ExchangeInProgress() { return Session().linkState.exchangeBusy; }

void FillTxBuf(uint8_t order, uint16_t param, const void *payload, uint16_t length)
{
    LinkState &linkState = Session().linkState;
    // A request built from a callback nested inside a running exchange would
    // overwrite the buffers of that exchange; DataExchange refuses to send it.
    if (ExchangeInProgress())
        return;
    if (length > MAX_REPLY_PAYLOAD)
        length = MAX_REPLY_PAYLOAD;
    if (!payload)
        length = 0;
    linkState.szWriteBuf[0] = SYNC_BYTE;
    linkState.szWriteBuf[1] = order;
    linkState.szWriteBuf[2] = static_cast<uint8_t>(param & 0xFF);
    linkState.szWriteBuf[3] = static_cast<uint8_t>(param >> 8);
    linkState.szWriteBuf[4] = static_cast<uint8_t>(length & 0xFF);
    linkState.szWriteBuf[5] = static_cast<uint8_t>(length >> 8);
    linkState.szWriteBuf[6] = CRC8_START;
    if (length > 0) {
        std::memcpy(linkState.szWriteBuf + HEADER_SIZE, payload, length);
        linkState.szWriteBuf[6] = crc8Update(linkState.szWriteBuf, HEADER_SIZE, length, crc8Array);
    }
    linkState.szWriteBuf[7] = crc8Update(linkState.szWriteBuf, 0, 7, crc8Array);
    linkState.head = DecodeHeader(linkState.szWriteBuf);
}

int CheckHeaderCRC(uint8_t *order, uint16_t *param, uint16_t *length, uint8_t *dcrc)
{
    LinkState &linkState = Session().linkState;
    if (!HeaderIsValid(linkState.szReadBuf)) {
        Session().szStatus = "ATTENTION! RECEIVED HEADER FRAME IS INCORRECT!";
        return -1;
    }
    const HEAD h = DecodeHeader(linkState.szReadBuf);
    *order = h.order;
    *param = h.param;
    *length = h.len;
    *dcrc = h.dcrc;
    return 1;
}

bool RefuseWhileBusy()
{
    if (!ExchangeInProgress())
        return false;
    ShowStatusText(EXCHANGE_BUSY_TEXT);
    return true;
}

void SetExchangeStatus(const LinkResult &r)
{
    std::string &szStatus = Session().szStatus;
    if (r.ok() || r.abandoned || r.refused)
        return;
    if (r.timedOut || r.fault == LinkFault::LineError) {
        if (r.timedOut)
            szStatus = "TIMEOUT!";
        if (r.lineStatus & COM_ERR_INPUT_LOST)
            szStatus += " COMM ERROR: INPUT LOST!";
        if (r.lineStatus & COM_ERR_PARITY)
            szStatus += " COMM ERROR: PARITY!";
        if (r.lineStatus & COM_ERR_FRAMING)
            szStatus += " COMM ERROR: FRAMING!";
        return;
    }
    switch (r.fault) {
    case LinkFault::NotAFrame:
    case LinkFault::BadHeaderCheck:
    case LinkFault::TooLong: szStatus = "ATTENTION! RECEIVED HEADER FRAME IS INCORRECT!"; break;
    case LinkFault::BadDataCheck: szStatus = "ATTENTION! RECEIVED DATA FRAME IS INCORRECT!"; break;
    case LinkFault::ErrorReply:
        if (r.code == 1)
            szStatus = "INVALIDE ORDER NUMBER!";
        else if (r.code == 2)
            szStatus = "COMM ERROR! YOU MAY REDUCE BAUDRATE!";
        break;
    default: break;
    }
}

LinkResult Exchange(uint16_t sendLength)
{
    LinkState &linkState = Session().linkState;
    // Another exchange waits for its reply: its text, buffers and `head` stay as they are.
    if (RefuseWhileBusy()) {
        LinkResult refused;
        refused.refused = true;
        return refused;
    }
    struct BusyScope {
        LinkState &state;
        explicit BusyScope(LinkState &s) : state(s) { state.exchangeBusy = true; }
        ~BusyScope()
        {
            state.exchangeBusy = false;
            state.awaitedOrder = 0;
        }
    } busy(linkState);

    if (sendLength > FRAME_BUF_SIZE)
        sendLength = FRAME_BUF_SIZE;
    std::memset(linkState.szReadBuf, 0, sizeof linkState.szReadBuf);
    const Link link = CurrentLink();
    // Bytes of an earlier, late reply must not be taken for this one.
    link.ops->flushInput(link.id);
    Held(link) = 0;
    linkState.waitGivenUp = false;
    NoteExchangeStart();
    // A request the open link could not send gets no reply: the exchange fails as
    // a wait does. (On a link that is not open, the wait below fails as always.)
    LinkResult r;
    if (link.ops->write(link.id, linkState.szWriteBuf, sendLength, TCP_TIMEOUT) < 0 && link.open) {
        r.fault = LinkFault::NoReply;
        r.timedOut = true;
    } else {
        linkState.awaitedOrder = linkState.szWriteBuf[1];
        r = ReadHeader(&linkState.head.order, &linkState.head.param, &linkState.head.len, &linkState.head.dcrc);
        if (r.ok() && linkState.head.len > 0)
            r = ReadData(linkState.head.len);
    }
    Session().loopFlags.stop_waits = 0;   // a Stop meant the wait that has now ended
    NoteResult(r);
    return r;
}

int DataExchange(uint16_t sendLength)
{
    const LinkResult r = Exchange(sendLength);
    SetExchangeStatus(r);
    return r.ok() ? 1 : -1;
}

int GetHeaderFrame(uint8_t *order, uint16_t *param, uint16_t *length, uint8_t *dcrc)
{
    Session().linkState.waitGivenUp = false;
    const LinkResult r = ReadHeader(order, param, length, dcrc);
    NoteReadFailure(r);
    SetExchangeStatus(r);
    return r.ok() ? 1 : -1;
}

int GetDataFrame(uint16_t length)
{
    const LinkResult r = ReadData(length);
    NoteReadFailure(r);
    SetExchangeStatus(r);
    return r.ok() ? 1 : -1;
}

int CheckComLine()
{
    if (RefuseWhileBusy())
        return 0;
    FillTxBuf(5, 0, nullptr, 0);
    int result;
    if (DataExchange(HEADER_SIZE) == 1) {
        Session().records.hwinfo.SER_NO = static_cast<int16_t>(Session().linkState.head.param);
        Session().szStatus = "Echo Check - Line Ok!";
        result = 1;
    } else {
        Session().szStatus = "read error - not sync byte 0x55!";
        result = 0;
    }
    ShowAndLogStatus();
    return result;
}

bool LinkStillOpen()
{
    const Link link = CurrentLink();
    if (link.open)
        link.ops->flushInput(link.id);
    return CurrentLink().open;
}

int32_t ReplyArrived() { return Arrived(CurrentLink()); }

void TakeReply(int upto) { Take(CurrentLink(), upto); }

int32_t ReplyHeld() { return Held(CurrentLink()); }

void DropReplyFront(int n)
{
    int32_t &held = Held(CurrentLink());
    if (n >= held) {
        held = 0;
        return;
    }
    std::memmove(Session().linkState.szReadBuf, Session().linkState.szReadBuf + n, static_cast<std::size_t>(held - n));
    held -= n;
}

void ClearReply()
{
    Session().linkState.serialHeld = 0;
    Session().linkState.dataSizeRec = 0;
}
