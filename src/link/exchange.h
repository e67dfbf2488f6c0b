// The link to the sensor (serial or TCP) and the request/reply exchange.
#pragma once

#include "link/flags.h"
#include "link/transport.h"

#include <cstdint>
#include <string>

// Assembles a request in linkState.szWriteBuf and copies its header into
// linkState.head. A payload longer than the buffer holds after the header is cut to fit.
void FillTxBuf(uint8_t order, uint16_t param, const void *payload, uint16_t length);
// Validates the reply header in linkState.szReadBuf[0..7]. Returns 1 and fills the
// outputs, or -1 with "ATTENTION! RECEIVED HEADER FRAME IS INCORRECT!" in szStatus.
// A length larger than the receive buffer holds after the header is incorrect too.
[[nodiscard]] int CheckHeaderCRC(uint8_t *order, uint16_t *param, uint16_t *length, uint8_t *dcrc);
// True while an exchange waits for its reply and so holds the frame buffers and
// `head`. A callback nested inside that wait may not build or send another
// request: FillTxBuf leaves the buffers alone and DataExchange refuses it.
bool ExchangeInProgress();

// One request (the first sendLength bytes of szWriteBuf) and its reply: the
// header into `head`, the frame into szReadBuf. Hands out what it met, notes it
// in the link's health, and writes no status text.
[[nodiscard]] LinkResult Exchange(uint16_t sendLength);
// The status text an exchange's result leaves in szStatus: "TIMEOUT!" and the
// line errors, the header or data frame's text, the error reply's; a good,
// abandoned or refused exchange leaves it as it was.
void SetExchangeStatus(const LinkResult &result);
// Exchange with its status text: 1, or -1 when it failed.
[[nodiscard]] int DataExchange(uint16_t sendLength);
// A round of event processing, unless the link's gap has not passed since the
// last round (on TCP about a millisecond; on the serial line never skipped):
// what every pass of a reply wait runs, and a loop between its exchanges.
// Nothing when waits block on descriptors (no events to serve).
void ProcessPendingEvents();
// Blocks once until the link's bytes arrive, the wait is woken (an event, a
// Stop, WakeWaits) or `seconds` pass: what a reply wait does each pass, and a
// loop that waits for frames the sensor sends on its own.
void WaitForLink(double seconds);
[[nodiscard]] int GetHeaderFrame(uint8_t *order, uint16_t *param, uint16_t *length, uint8_t *dcrc);
[[nodiscard]] int GetDataFrame(uint16_t length);
[[nodiscard]] int CheckComLine();
// Discards what the open link holds of earlier replies. On TCP this finds a
// connection the sensor closed while bytes before its close stood unread: the
// link is then closed. Returns whether the link is open afterwards.
[[nodiscard]] bool LinkStillOpen();

// The frame being read, the same on either link: its first bytes stand in
// szReadBuf from the start, more may still wait in the link.
// The frame's bytes that have arrived, in szReadBuf and waiting in the link.
int32_t ReplyArrived();
// Brings the frame's first `upto` bytes into szReadBuf (reads what the link still holds of them).
void TakeReply(int upto);
// The frame's bytes that stand in szReadBuf.
int32_t ReplyHeld();
// The first n bytes in szReadBuf are dealt with: what stands behind them moves to the front.
void DropReplyFront(int n);
// Forgets every byte of the frame being read (nothing stands in szReadBuf, none counted as arrived).
void ClearReply();

extern const char *const EXCHANGE_BUSY_TEXT;
// A request may not start while another exchange waits for its reply (a callback
// run inside that wait). True when one waits: EXCHANGE_BUSY_TEXT is then shown in
// the status line and nothing else is touched (szStatus, the buffers and `head`
// keep the waiting exchange's values); the caller returns its failure at once.
[[nodiscard]] bool RefuseWhileBusy();
