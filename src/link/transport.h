// The link to the sensor as one object: its settings (which transport, the
// serial port and rate, the TCP host and port), the link that is open, and the
// kind of link that goes with the settings: open, close and is-open, its
// transport's byte operations, its time-outs and its own failure words.
// `comtype` is looked at in one place, LinkKindOf(); everything above the link
// layer opens, closes and asks through OpenLink(), CloseLink() and LinkIsOpen().
#pragma once

#include "link/frame.h"
#include "link/health.h"
#include "link/session.h"
#include "rt/rt.h"

#include <chrono>
#include <cstdint>
#include <string>

extern const double TIMEOUT;       // seconds
extern const int32_t TCP_TIMEOUT;  // milliseconds



// One kind of link (serial or TCP): what the link layer does with it.
struct LinkKind {
    const LinkOps *ops;
    // Why settings of this kind cannot be opened at all ("" when they can),
    // said before anything changes: a TCP port text that is no port number, a
    // host text that is neither an address nor a host name.
    std::string (*refusal)(const LinkState &settings);
    // Opens a link with linkState's settings and shows its text; 1 when it is
    // open, otherwise 0 or a negative open error (the text says which).
    int (*open)();
    bool (*isOpen)();
    unsigned (*id)();              // the serial port number or the conversation handle
    std::string (*describe)();     // "TCP 127.0.0.1:5000", "RS-232 /dev/ttyS0 115200 Bd"
    std::string (*shortText)();    // "tcp 127.0.0.1:5000", "serial /dev/ttyS0 115200"
    // What a failed open names: "cannot connect to" 127.0.0.1:5000, "cannot open" /dev/ttyUSB0.
    const char *openVerb;
    std::string (*target)();
    // Bytes a second the line carries (0: as many as the sensor sends).
    double (*bytesPerSecond)();
    double headerTimeout;          // seconds for the reply's header
    double payloadTimeout;         // seconds for its payload, from the end of the header wait
    // A wait's passes skip processing events for this long after a round (see
    // ProcessPendingEvents in exchange.cpp): on TCP a sensor can answer within
    // microseconds; on the serial line every pass processes events.
    std::chrono::microseconds eventRoundGap;
    // The words a command's failure ends with ("Timeout RS232-Line!"), those of
    // a failed measurement or video request, and those a failed loop shows.
    const char *timeoutWords;
    const char *requestFailWords;
    const char *loopFailWords;
};
extern const LinkKind SERIAL_LINK;
extern const LinkKind TCP_LINK;

// The kind of link linkState's settings name.
const LinkKind &LinkKindOf(const LinkState &state);
inline const LinkKind &CurrentLinkKind() { return LinkKindOf(Session().linkState); }

// The value of a TCP port text: 1..65535, or 0 when the text (blanks around it
// aside) is not such a decimal number.
int ParsePortNumber(const std::string &text);
// LinkKindOf(settings).refusal(settings).
std::string LinkSettingsRefusal(const LinkState &settings);
// The sentence for a TCP port text that is no port number.
std::string InvalidPortText(const std::string &portText);

// Opens the link linkState's settings name, closing the one that is open
// first. 1 when it is open; otherwise 0 or a negative open error, with the
// reason in szStatus (shown and logged on the connection page).
[[nodiscard]] int OpenLink();
// Closes whichever link is open (the serial port is flushed first) and marks it closed.
void CloseLink();
// Whether the link the settings name is open.
bool LinkIsOpen();
// The state of the link now (see LinkCondition in health.h).
LinkCondition CurrentLinkState();

// Baud rate of a baud-rate index (any unknown index gives 115200).
long BaudFromIndex(int index);
// Texts of the open errors.
std::string RS232ErrorText(int code);
// The sentence for a serial device that could not be opened: not present, no
// permission (naming `group`, the group that grants it, when there is one), in
// use by another program; any other code gives RS232ErrorText's text.
std::string SerialOpenErrorText(int code, const std::string &device, const std::string &group);
// The sentence for a serial device that went away while its link was open.
std::string SerialDeviceLostText(const std::string &device);
// A serial link whose device went away (an adapter unplugged) is closed, as a
// TCP link is when the sensor closes it, so that connecting again opens it anew.
// True when that happened.
bool CloseLostSerialDevice();
// The sentence for the device the last link lost ("" when it lost none since
// a link was last opened).
const std::string &LinkLostText();
// The sentence for a failed TCP connect (a TCP_ERR_ code of ConnectToTCPServer)
// to host:port, e.g. "Connection refused by 127.0.0.1:5001".
std::string TCPConnectErrorText(int code, const std::string &host, int port);
// The sentence for a host text that is neither an IP address nor a host name.
std::string InvalidHostText(const std::string &host);

// The link as it is set: "TCP 127.0.0.1:5000", or "RS-232 /dev/ttyS0 115200 Bd"
// (the serial port's device and baud rate).
std::string LinkDescription();

// The two kinds' own opens, with their texts (OpenLink picks one by the settings).
[[nodiscard]] int InitRS232(int port, int baudIndex);
[[nodiscard]] int InitTCP_IP();
// The TCP client callback: received bytes into the reply buffer, the sensor's close.
int CC_ClientTCP(unsigned handle, int xType, int errCode, void *callbackData);
// The serial link opened again at linkState's baud rate (after the sensor
// switched its own): 1, or the open error with its text in szStatus.
[[nodiscard]] int ReopenSerialLink();

// The link in use, as the exchange sees it on one call.
struct Link {
    const LinkOps *ops;
    unsigned id;
    bool open;
    double headerTimeout;
    double payloadTimeout;
    std::chrono::microseconds eventRoundGap;
};
inline Link CurrentLink()
{
    const LinkKind &kind = CurrentLinkKind();
    return Link{kind.ops, kind.id(), kind.isOpen(), kind.headerTimeout, kind.payloadTimeout, kind.eventRoundGap};
}
