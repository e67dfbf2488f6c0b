// The link's settings and state, the two kinds of link (opening, closing and
// describing them, with their texts) and the TCP client callback.
#include "link/transport.h"

#include "link/frame.h"
#include "link/health.h"
#include "link/session.h"
#include "link/status.h"

#include <cstdlib>
#include <sys/stat.h>

// Seconds. The serial port's own time-out (SetComTime) and both serial reply waits use it; the TCP
// header wait is TIMEOUT + 0.5, which is 2.0 s.
const double TIMEOUT = 1.5;
// Milliseconds. This is the TCP read time-out in CC_ClientTCP. A connect waits twice as long (4000
// ms), and the TCP payload wait is 2000 / 1000.0 = 2.0 s.
const int32_t TCP_TIMEOUT = 2000;

// Indices 0 to 3 give the four listed rates; any other index, whether 4, 7 or -1, falls to 115200.
long BaudFromIndex(int index)
{
    switch (index) {
    case 0: return 9600;
    case 1: return 19200;
    case 2: return 38400;
    case 3: return 57600;
    default: return 115200;
    }
}

// A code not listed here, such as -5, gets the general "RS-232 error!" text.
std::string RS232ErrorText(int code)
{
    switch (code) {
    case -1: return "Unknown system error";
    case -2: return "Invalid port number";
    case -3: return "Port is not open";
    case -4: return "Unknown I/0 error";
    case -6: return "No serial port found";
    case -7: return "Cannot open port";
    case -13: return "Invalid parameter";
    case -99: return "Timeout";
    default: return "RS-232 error!";
    }
}

std::string SerialOpenErrorText(int code, const std::string &device, const std::string &group)
{
    // Only the four COM_OPEN_ codes get a device sentence; any other code falls back to
    // RS232ErrorText.
    switch (code) {
    case COM_OPEN_NOT_PRESENT: return "Serial device " + device + " is not present";
    case COM_OPEN_NO_PERMISSION:
        return group.empty() ? "No permission to open " + device
                             : "No permission to open " + device + " - members of the group \"" + group +
                                   "\" may open it (add the user to the group and log in again)";
    case COM_OPEN_BUSY: return "Serial device " + device + " is in use by another program";
    case COM_OPEN_NOT_A_DEVICE: {
        // When stat succeeds on a path that is not a character device, the sentence names its file
        // kind. When stat fails, or the path is a character device that the open still refused, it
        // says "a character device without line settings".
        struct stat st {};
        const std::string what = ::stat(device.c_str(), &st) == 0 && !S_ISCHR(st.st_mode)
                                     ? KindOfFile(st.st_mode)
                                     : "a character device without line settings";
        return device + " is " + what + ", not a serial device";
    }
    default: return RS232ErrorText(code);
    }
}

std::string SerialDeviceLostText(const std::string &device)
{
    return "Serial device " + device + " is gone (unplugged?) - the link is closed";
}

// This is the current session's text, cleared whenever InitRS232 or InitTCP_IP opens a link.
const std::string &LinkLostText() { return Session().linkState.lostText; }

bool CloseLostSerialDevice()
{
    LinkState &linkState = Session().linkState;
    // This acts only on the serial kind with a port open (rs232con > 0) whose device ComDeviceLost
    // reports gone; TCP settings and closed ports return false untouched.
    if (linkState.comtype != COMTYPE_RS232 || linkState.rs232con <= 0 || !ComDeviceLost(linkState.rs232port))
        return false;
    // The sentence is stored before closing, so LinkLostText can still name the device once
    // rs232con is 0.
    linkState.lostText = SerialDeviceLostText(ComDeviceName(linkState.rs232port));
    CloseCom(linkState.rs232port);
    linkState.rs232con = 0;
    return true;
}

std::string InvalidHostText(const std::string &host)
{
    return "\"" + host + "\" is neither an IP address nor a host name";
}

std::string TCPConnectErrorText(int code, const std::string &host, int port)
{
    // A host with ':' (an IPv6 address) is bracketed so the port stays distinct: "::1" and 5000
    // give "[::1]:5000".
    const std::string where =
        (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port);
    switch (code) {
    case TCP_ERR_REFUSED: return "Connection refused by " + where;
    // The integer division gives 2 * 2000 / 1000 = 4, the same wait that InitTCP_IP passes to
    // ConnectToTCPServer.
    case TCP_ERR_TIMEOUT: return "No answer from " + where + " within " + std::to_string(2 * TCP_TIMEOUT / 1000) + " s";
    case TCP_ERR_HOST_UNKNOWN: return "The host name \"" + host + "\" is not known";
    case TCP_ERR_BAD_PARAMETER:
        // The host is tested first; when it is a valid host text, the bad parameter must be the
        // port.
        if (!IsValidHostText(host))
            return InvalidHostText(host);
        return "Invalid TCP port " + std::to_string(port);
    default: return "Cannot connect to " + where;
    }
}

namespace {

// Opens the serial port at a baud-rate index and sets it up for the exchange
// (time-out, empty queues, no CTS handshake): 1 and rs232con 1, or the open
// error with its text in szStatus and rs232con 0.
int OpenSerialPort(int port, int baudIndex)
{
    LinkState &linkState = Session().linkState;
    // Both queue sizes are FRAME_BUF_SIZE, the size of the reply buffer.
    const int rc = OpenComConfig(port, "", BaudFromIndex(baudIndex), 0, 8, 1, FRAME_BUF_SIZE, FRAME_BUF_SIZE);
    if (rc < 0) {
        const std::string device = ComDeviceName(port);
        // Only ports 1 to 256 are given the device-specific sentence; any other number gets
        // RS232ErrorText's text for the code.
        Session().szStatus = port >= 1 && port <= 256 ? SerialOpenErrorText(rc, device, ComDeviceGroup(device)) : RS232ErrorText(rc);
        linkState.rs232con = 0;
        return rc;
    }
    // The time-out and the empty queues are set only after a successful open; a failed open
    // returns before touching the port.
    SetComTime(port, TIMEOUT);
    FlushInQ(port);
    FlushOutQ(port);
    SetCTSMode(port, 0);
    linkState.rs232con = 1;
    return 1;
}

} // namespace

int InitRS232(int port, int baudIndex)
{
    // The port number is shown before the open, so it is on screen while the open may block.
    ShowSerialPort(port);
    const int result = OpenSerialPort(port, baudIndex);
    if (result == 1) {
        Session().linkState.lostText.clear();
        Session().szStatus = "RS232 open-com-port: successful!";
        NoteLinkOpened();
    }
    // This runs on both paths: on failure, szStatus already holds the error that OpenSerialPort
    // wrote.
    ShowAndLogStatus();
    return result;
}

int InitTCP_IP()
{
    LinkState &linkState = Session().linkState;
    // A conversation that is still open is closed first, so a reconnect never leaves two
    // conversations to this session.
    if (linkState.tcpcon > 0 && linkState.g_hconversation != 0) {
        TCP_LINK_OPS.close(linkState.g_hconversation);
        linkState.g_hconversation = 0;
        linkState.tcpcon = 0;
    }
    unsigned handle = 0;
    // Starting from TCP_ERR_BAD_PARAMETER means an invalid host text skips the lookup, and
    // TCPConnectErrorText then gives InvalidHostText's sentence.
    int rc = TCP_ERR_BAD_PARAMETER;
    // A text that is neither an address nor a host name is not looked up.
    if (IsValidHostText(linkState.szIPhostName)) {
        SetWaitCursor(true);
        // &Session() becomes the callback data, which lets CC_ClientTCP deliver this connection's
        // bytes to this session.
        rc = ConnectToTCPServer(&handle, linkState.tcpport, linkState.szIPhostName, CC_ClientTCP, &Session(), 2 * TCP_TIMEOUT);
        SetWaitCursor(false);
    }
    linkState.g_hconversation = handle;
    if (rc < 0) {
        Session().szStatus = TCPConnectErrorText(rc, linkState.szIPhostName, linkState.tcpport);
        linkState.tcpcon = 0;
        linkState.g_hconversation = 0;
    } else {
        linkState.lostText.clear();
        Session().szStatus = "TCP-server-connect successful!";
        linkState.tcpcon = 1;
        NoteLinkOpened();
    }
    ShowAndLogStatus();
    // This returns tcpcon, so only 1 or 0, never the negative connect code; InitRS232 returns the
    // code itself.
    return linkState.tcpcon;
}

int CC_ClientTCP(unsigned /*handle*/, int xType, int /*errCode*/, void *callbackData)
{
    // The bytes and the close belong to the session that opened this
    // connection, whichever session's exchange is waiting now.
    UseSession use(callbackData ? *static_cast<SensorSession *>(callbackData) : Session());
    switch (xType) {
    case TCP_DATAREADY: {
        // An out-of-range count is clamped to full, so room becomes 0 and input is flushed rather
        // than written outside szReadBuf.
        if (Session().linkState.dataSizeRec < 0 || Session().linkState.dataSizeRec > FRAME_BUF_SIZE)
            Session().linkState.dataSizeRec = FRAME_BUF_SIZE;
        const int room = FRAME_BUF_SIZE - Session().linkState.dataSizeRec;
        if (room <= 0) {
            // The buffer is full, which no reply can fill: what follows is
            // dropped as it comes, so that the connection's close behind it is
            // seen when it comes (the sensor that sent it may go away next).
            TCP_LINK_OPS.flushInput(Session().linkState.g_hconversation);
            break;
        }
        // This appends at most room bytes after those already received, waiting up to TCP_TIMEOUT
        // ms.
        const int n = TCP_LINK_OPS.read(Session().linkState.g_hconversation, Session().linkState.szReadBuf + Session().linkState.dataSizeRec, room, TCP_TIMEOUT);
        // A negative result (a read error) or a count larger than room leaves dataSizeRec
        // unchanged.
        if (n > 0 && n <= room)
            Session().linkState.dataSizeRec += n;
        break;
    }
    case TCP_DISCONNECT:
        Session().szStatus = "SERVER HAS CLOSED CONNECTION!";
        NotePeerClosed();
        // With the handle at 0, TcpIsOpen turns false and CloseLink no longer closes this
        // conversation.
        Session().linkState.g_hconversation = 0;
        Session().linkState.tcpcon = 0;
        break;
    default:
        break;
    }
    return 0;
}

int ParsePortNumber(const std::string &text)
{
    // With no character other than blanks or tabs, the text is no number, so the result is 0.
    const std::size_t b = text.find_first_not_of(" \t");
    if (b == std::string::npos)
        return 0;
    const std::size_t e = text.find_last_not_of(" \t");
    const std::string digits = text.substr(b, e - b + 1);
    // The five-digit limit keeps strtol within range; a sign, decimal point or inner blank is
    // rejected. For example, " 8080 " gives 8080, "123456" gives 0 and "+80" gives 0.
    if (digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    const long v = std::strtol(digits.c_str(), nullptr, 10);
    // Zero and values above 65535 give 0; "70000" passes the digit check but fails here.
    return v >= 1 && v <= 65535 ? static_cast<int>(v) : 0;
}

namespace {

int OpenSerial()
{
    LinkState &linkState = Session().linkState;
    // rs232con takes InitRS232's result, so it can hold a negative open error; SerialIsOpen tests
    // only > 0.
    linkState.rs232con = InitRS232(linkState.rs232port, linkState.rs232baudrate);
    return linkState.rs232con;
}

int OpenTcp()
{
    Session().linkState.tcpcon = InitTCP_IP();
    return Session().linkState.tcpcon;
}

// Serial settings are never refused before an open; every failure comes from the open itself.
std::string SerialRefusal(const LinkState &) { return std::string(); }
std::string TcpRefusal(const LinkState &s)
{
    // The port text is checked before the host, so when both are bad, the port's sentence is the
    // one returned.
    if (ParsePortNumber(s.szPortNum) == 0)
        return InvalidPortText(s.szPortNum);
    if (!IsValidHostText(s.szIPhostName))
        return InvalidHostText(s.szIPhostName);
    return std::string();
}

std::string SerialTarget() { return ComDeviceName(Session().linkState.rs232port); }
// Unlike DescribeTcp, this leaves an IPv6 host without brackets.
std::string TcpTarget() { return Session().linkState.szIPhostName + ":" + std::to_string(Session().linkState.tcpport); }
std::string SerialShortText() { return "serial " + SerialTarget() + " " + std::to_string(BaudFromIndex(Session().linkState.rs232baudrate)); }
std::string TcpShortText() { return "tcp " + TcpTarget(); }


bool SerialIsOpen() { return Session().linkState.rs232con > 0; }
// Both conditions must hold; a disconnect in CC_ClientTCP clears both.
bool TcpIsOpen() { return Session().linkState.tcpcon > 0 && Session().linkState.g_hconversation != 0; }
unsigned SerialId() { return static_cast<unsigned>(Session().linkState.rs232port); }
unsigned TcpId() { return Session().linkState.g_hconversation; }

std::string DescribeSerial()
{
    return "RS-232 " + ComDeviceName(Session().linkState.rs232port) + " " + std::to_string(BaudFromIndex(Session().linkState.rs232baudrate)) + " Bd";
}

std::string DescribeTcp()
{
    LinkState &linkState = Session().linkState;
    const std::string host =
        linkState.szIPhostName.find(':') != std::string::npos ? "[" + linkState.szIPhostName + "]" : linkState.szIPhostName;
    return "TCP " + host + ":" + std::to_string(linkState.tcpport);
}

// 10 bits a byte on the line: start bit, 8 data bits, stop bit.
double SerialBytesPerSecond() { return static_cast<double>(BaudFromIndex(Session().linkState.rs232baudrate)) / 10.0; }
double TcpBytesPerSecond() { return 0.0; }

} // namespace

// On the serial link, both reply waits are 1.5 s, no pass skips events, and all three failure
// texts are the same.
const LinkKind SERIAL_LINK = {&SERIAL_LINK_OPS, SerialRefusal, OpenSerial, SerialIsOpen, SerialId, DescribeSerial, SerialShortText,
                              "cannot open", SerialTarget, SerialBytesPerSecond,
                              TIMEOUT, TIMEOUT, std::chrono::microseconds(0),
                              "Timeout RS232-Line!", "Timeout RS232-Line!", "Timeout RS232-Line!"};
// On the TCP link, the header and payload waits are 2.0 s each, and passes skip events for 1000 µs
// after a round.
const LinkKind TCP_LINK = {&TCP_LINK_OPS, TcpRefusal, OpenTcp, TcpIsOpen, TcpId, DescribeTcp, TcpShortText,
                           "cannot connect to", TcpTarget, TcpBytesPerSecond,
                           TIMEOUT + 0.5, TCP_TIMEOUT / 1000.0, std::chrono::microseconds(1000),
                           "Timeout TCP-Server-error!", "TCP-Server-error!", "Timeout TCP-Server!"};

// Any comtype other than COMTYPE_TCP, including an unknown value, selects the serial kind.
const LinkKind &LinkKindOf(const LinkState &state) { return state.comtype == COMTYPE_TCP ? TCP_LINK : SERIAL_LINK; }

// The link is disconnected when none is open; not answering when the last
// exchange failed, or when the one under way has waited longer than its reply
// time-out; connected otherwise.
LinkCondition CurrentLinkState()
{
    LinkState &linkState = Session().linkState;
    if (!LinkIsOpen())
        return LinkCondition::Disconnected;
    if (linkState.health.cause != LinkFault::None)
        return LinkCondition::NotAnswering;
    // A negative exchangeStart means no exchange is being timed. On TCP, an exchange that started
    // at 10.0 and is still busy at 12.3 has waited 2.3 s, past the 2.0 s header wait, and counts
    // as not answering before any fault is recorded.
    if (linkState.health.exchangeStart >= 0.0 && linkState.exchangeBusy &&
        Timer() - linkState.health.exchangeStart > CurrentLinkKind().headerTimeout)
        return LinkCondition::NotAnswering;
    return LinkCondition::Connected;
}

std::string LinkSettingsRefusal(const LinkState &settings) { return LinkKindOf(settings).refusal(settings); }

std::string InvalidPortText(const std::string &portText)
{
    return "INVALID TCP PORT NUMBER \"" + portText + "\": ENTER A NUMBER FROM 1 TO 65535!";
}

std::string LinkDescription() { return CurrentLinkKind().describe(); }

int OpenLink()
{
    // Because CloseLink closes both kinds, switching comtype does not leave the other kind's link
    // open.
    CloseLink();
    return CurrentLinkKind().open();
}

bool LinkIsOpen() { return CurrentLinkKind().isOpen(); }

void CloseLink()
{
    LinkState &linkState = Session().linkState;
    // A stored handle is closed even when tcpcon is already 0.
    if (linkState.g_hconversation != 0)
        TCP_LINK_OPS.close(linkState.g_hconversation);
    linkState.g_hconversation = 0;
    linkState.tcpcon = 0;
    if (linkState.rs232con > 0) {
        const int port = linkState.rs232port;
        // Each queue is flushed only when it holds bytes, and only before the port is closed.
        if (GetOutQLen(port) > 0)
            FlushOutQ(port);
        if (GetInQLen(port) > 0)
            FlushInQ(port);
        SERIAL_LINK_OPS.close(static_cast<unsigned>(port));
    }
    // This is zeroed unconditionally, which also clears a negative open error that OpenSerial
    // stored.
    linkState.rs232con = 0;
}

int ReopenSerialLink()
{
    // rs232con is not checked: the port is flushed and closed, then opened at the current baud
    // index. Unlike InitRS232, this neither shows the status nor clears lostText.
    const int port = Session().linkState.rs232port;
    FlushInQ(port);
    FlushOutQ(port);
    CloseCom(port);
    return OpenSerialPort(port, Session().linkState.rs232baudrate);
}
