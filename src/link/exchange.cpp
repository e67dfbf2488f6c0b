// One request/reply exchange with its waits, on whichever link is open.
#include "link/exchange.h"

#include "link/frame.h"
#include "link/health.h"
#include "link/status.h"
#include "link/records.h"
#include "rt/controls.h"
#include "rt/rt.h"

#include <chrono>
#include <cstring>

const char *const EXCHANGE_BUSY_TEXT = "BUSY! ANOTHER REQUEST IS STILL WAITING FOR ITS REPLY!";

namespace {
// Serial: the bytes of the frame being read that have been taken from the port
// into szReadBuf. (On TCP the receive handler appends to szReadBuf and counts
// them in dataSizeRec.)
int32_t g_serialHeld = 0;

// The bytes of the frame being read that stand in szReadBuf, from its start.
int32_t &Held(const Link &link) { return link.ops->handsOver ? linkState.dataSizeRec : g_serialHeld; }

// The bytes of the frame that have arrived: those in szReadBuf and those that
// still wait in the link (serial: dataSizeRec, refreshed from the port's queue).
int32_t Arrived(const Link &link)
{
    if (link.ops->handsOver)
        return linkState.dataSizeRec;
    if (link.open)
        linkState.dataSizeRec = link.ops->pending(link.id);
    return g_serialHeld + linkState.dataSizeRec;
}

// Brings the frame's first `upto` bytes into szReadBuf: what the link still
// holds of them is read (a link that hands its bytes over holds none).
void Take(const Link &link, int upto)
{
    if (link.ops->handsOver || g_serialHeld >= upto)
        return;
    if (link.open)
        link.ops->read(link.id, szReadBuf + g_serialHeld, upto - g_serialHeld, TCP_TIMEOUT);
    g_serialHeld = upto;
}

// The end of one pass of a wait: block for at most 1 ms. A link that can wait
// on itself (TCP) blocks there, and bytes that arrive reach its receive handler
// (CC_ClientTCP) before it returns; otherwise until the next event (user input,
// serial data).
void WaitPass()
{
    const Link link = CurrentLink();
    if (link.ops->waitReadable(link.id, 1) >= 0)
        return;
    WaitForNextEvent(1);
}

// What a wait that timed out met: a closed link, part of the frame, or nothing.
void NoteTimedOut(int32_t arrived, int32_t needed, double timeout)
{
    if (CloseLostSerialDevice() || !CurrentLink().open)
        NoteFailure(linkHealth.peerClosed ? LinkFault::PeerClosed : LinkFault::NotOpen);
    else if (arrived > 0)
        NoteFailure(LinkFault::ReplyCut, 0, arrived, needed, timeout);
    else
        NoteFailure(LinkFault::NoReply, 0, 0, needed, timeout);
}

// The failure texts of a wait: "TIMEOUT!" and the line errors.
int FailWait(bool timedOut, int lineStatus)
{
    if (!timedOut && lineStatus > 0)
        NoteFailure(LinkFault::LineError, lineStatus);
    if (timedOut)
        szStatus = "TIMEOUT!";
    if (lineStatus & COM_ERR_INPUT_LOST)
        szStatus += " COMM ERROR: INPUT LOST!";
    if (lineStatus & COM_ERR_PARITY)
        szStatus += " COMM ERROR: PARITY!";
    if (lineStatus & COM_ERR_FRAMING)
        szStatus += " COMM ERROR: FRAMING!";
    return -1;
}

// Waits until the frame's first `needed` bytes have arrived, the time-out has passed
// or the wait is abandoned. Returns 1 when it stopped (timed out or complete), -1 when abandoned.
int WaitForBytes(int32_t needed, double timeout, bool &timedOut)
{
    const double t0 = Timer();
    timedOut = false;
    int32_t arrived = 0;
    for (;;) {
        ProcessPendingEvents();
        arrived = Arrived(CurrentLink());
        if (Timer() - t0 > timeout) {
            timedOut = true;
            break;
        }
        if (loopFlags.exit_flag == 1)
            return -1;
        if (arrived >= needed)
            break;
        // The sensor closed the connection: no reply can come, so the wait ends
        // now rather than at its time-out.
        if (linkHealth.peerClosed && !CurrentLink().open) {
            timedOut = true;
            break;
        }
        WaitPass();
    }
    // Data that has arrived wins over the clock.
    if (arrived >= needed)
        timedOut = false;
    if (timedOut)
        NoteTimedOut(arrived, needed, timeout);
    return 1;
}

// What a header that failed the header test is: no sync byte, a wrong check
// byte, or a length no reply can have.
void NoteBadHeader()
{
    if (szReadBuf[0] != SYNC_BYTE)
        NoteFailure(LinkFault::NotAFrame);
    else if (crc8Update(szReadBuf, 0, HEADER_SIZE, crc8Array) != 0)
        NoteFailure(LinkFault::BadHeaderCheck);
    else
        NoteFailure(LinkFault::TooLong, 0, 0, szReadBuf[4] | (szReadBuf[5] << 8));
}

// The order code of the request whose reply DataExchange awaits; 0 outside an exchange.
uint8_t g_awaitedOrder = 0;

// Drops a frame the sensor sent unasked, whose header has just been taken, with its
// payload, so that the wait can go on for the awaited reply. Returns 1, or -1 when the
// wait was abandoned or the payload did not come in the time left.
int DropUnaskedFrame(uint16_t length, double timeLeft)
{
    bool timedOut = false;
    const int frame = HEADER_SIZE + length;
    if (length > 0) {
        if (WaitForBytes(frame, timeLeft, timedOut) < 0)
            return -1;
        Take(CurrentLink(), frame);
    }
    int32_t &held = Held(CurrentLink());
    if (held >= frame) {
        // What followed the dropped frame moves to the start of the buffer.
        const int rest = held - frame;
        std::memmove(szReadBuf, szReadBuf + frame, static_cast<std::size_t>(rest));
        std::memset(szReadBuf + rest, 0, static_cast<std::size_t>(frame));
        held = rest;
    }
    return timedOut ? FailWait(true, 0) : 1;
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
    using Clock = std::chrono::steady_clock;
    static Clock::time_point lastRound;
    const Clock::time_point now = Clock::now();
    if (now - lastRound < CurrentLink().eventRoundGap)
        return;
    ProcessSystemEvents();
    lastRound = now;
}

bool RefuseWhileBusy()
{
    if (!ExchangeInProgress())
        return false;
    ShowStatusText(EXCHANGE_BUSY_TEXT);
    return true;
}

int DataExchange(uint16_t sendLength)
{
    // Another exchange waits for its reply: its text, buffers and `head` stay as they are.
    if (RefuseWhileBusy())
        return -1;
    struct BusyScope {
        BusyScope() { SetExchangeInProgress(true); }
        ~BusyScope()
        {
            SetExchangeInProgress(false);
            g_awaitedOrder = 0;
        }
    } busy;

    if (sendLength > FRAME_BUF_SIZE)
        sendLength = FRAME_BUF_SIZE;
    std::memset(szReadBuf, 0, sizeof szReadBuf);
    const Link link = CurrentLink();
    // Bytes of an earlier, late reply must not be taken for this one.
    link.ops->flushInput(link.id);
    Held(link) = 0;
    NoteExchangeStart();
    // A request the open link could not send gets no reply: the exchange fails as
    // a wait does. (On a link that is not open, the wait below fails as always.)
    const int sent = link.ops->write(link.id, szWriteBuf, sendLength, TCP_TIMEOUT);
    if (sent < 0 && link.open)
        return FailWait(true, 0);
    g_awaitedOrder = szWriteBuf[1];
    int result = GetHeaderFrame(&head.order, &head.param, &head.len, &head.dcrc);
    if (result == 1 && head.len > 0)
        result = GetDataFrame(head.len);
    if (result == 1)
        NoteGoodReply();
    else
        linkHealth.exchangeStart = -1.0;
    return result;
}

int GetHeaderFrame(uint8_t *order, uint16_t *param, uint16_t *length, uint8_t *dcrc)
{
    const double timeout = CurrentLink().headerTimeout;
    const double t0 = Timer();
    for (;;) {
        bool timedOut = false;
        int lineStatus = 0;
        if (WaitForBytes(HEADER_SIZE, timeout - (Timer() - t0), timedOut) < 0)
            return -1;
        const Link link = CurrentLink();
        if (link.open)
            lineStatus = link.ops->lineErrors(link.id);
        Take(link, HEADER_SIZE);
        if (timedOut || lineStatus > 0)
            return FailWait(timedOut, lineStatus);

        uint8_t o = 0, c = 0;
        uint16_t p = 0, l = 0;
        if (CheckHeaderCRC(&o, &p, &l, &c) != 1) {
            NoteBadHeader();
            return -1;
        }
        // A recorder frame the sensor sends on its own (RS-232-Mode 1) is not the
        // reply: drop it and wait on for the reply within the same time-out.
        if (o == REC_FRAME_ORDER && g_awaitedOrder != 0 && g_awaitedOrder != REC_FRAME_ORDER) {
            if (DropUnaskedFrame(l, timeout - (Timer() - t0)) < 0)
                return -1;
            continue;
        }
        *order = o;
        *param = p;
        *length = l;
        *dcrc = c;
        if (o == 0) {
            NoteFailure(LinkFault::ErrorReply, p);
            if (p == 1)
                szStatus = "INVALIDE ORDER NUMBER!";
            else if (p == 2)
                szStatus = "COMM ERROR! YOU MAY REDUCE BAUDRATE!";
            return -1;
        }
        return 1;
    }
}

int GetDataFrame(uint16_t length)
{
    if (length > MAX_REPLY_PAYLOAD) {
        szStatus = "ATTENTION! RECEIVED HEADER FRAME IS INCORRECT!";
        NoteFailure(LinkFault::TooLong, 0, 0, length);
        return -1;
    }
    bool timedOut = false;
    int lineStatus = 0;
    if (WaitForBytes(HEADER_SIZE + length, CurrentLink().payloadTimeout, timedOut) < 0)
        return -1;
    const Link link = CurrentLink();
    if (link.open)
        lineStatus = link.ops->lineErrors(link.id);
    Take(link, HEADER_SIZE + length);
    if (timedOut || lineStatus > 0)
        return FailWait(timedOut, lineStatus);
    if (crc8Update(szReadBuf, HEADER_SIZE, length, crc8Array) != head.dcrc) {
        szStatus = "ATTENTION! RECEIVED DATA FRAME IS INCORRECT!";
        NoteFailure(LinkFault::BadDataCheck);
        return -1;
    }
    return 1;
}

int CheckComLine()
{
    if (RefuseWhileBusy())
        return 0;
    FillTxBuf(5, 0, nullptr, 0);
    int result;
    if (DataExchange(HEADER_SIZE) == 1) {
        records.hwinfo.SER_NO = static_cast<int16_t>(head.param);
        szStatus = "Echo Check - Line Ok!";
        result = 1;
    } else {
        szStatus = "read error - not sync byte 0x55!";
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
    std::memmove(szReadBuf, szReadBuf + n, static_cast<std::size_t>(held - n));
    held -= n;
}

void ClearReply()
{
    g_serialHeld = 0;
    linkState.dataSizeRec = 0;
}
