// Opening the links, their error texts, serial line errors and a serial link that is not open.
#include "link/session.h"
#include "linkfixture.h"

#include "link/health.h"

#include <QTcpServer>
#include <QTemporaryDir>

#include <fcntl.h>
#include <grp.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <fstream>
#include <future>

TEST(LinkOpen, ErrorTexts)
{
    // Codes with no text of their own (-5, -8, -12, -200 here) all come back as the shared "RS-232
    // error!", so a code listed in this table is only proven to have a distinct text if its
    // expected string differs from that one.
    const std::pair<int, const char *> rs232[] = {
        {-1, "Unknown system error"}, {-2, "Invalid port number"}, {-3, "Port is not open"},
        {-4, "Unknown I/0 error"},    {-5, "RS-232 error!"},       {-6, "No serial port found"},
        {-7, "Cannot open port"},     {-8, "RS-232 error!"},       {-12, "RS-232 error!"},
        {-13, "Invalid parameter"},   {-99, "Timeout"},            {-200, "RS-232 error!"},
    };
    for (const auto &c : rs232)
        EXPECT_EQ(RS232ErrorText(c.first), c.second) << c.first;
    // TCP: sentences naming the host and port, never the platform's identifiers.
    struct TcpCase {
        int code;
        const char *host;
        int port;
        const char *text;
    } tcp[] = {
        {TCP_ERR_REFUSED, "127.0.0.1", 5001, "Connection refused by 127.0.0.1:5001"},
        {TCP_ERR_TIMEOUT, "127.0.0.1", 5000, "No answer from 127.0.0.1:5000 within 4 s"},
        {TCP_ERR_TIMEOUT, "::1", 5000, "No answer from [::1]:5000 within 4 s"},
        {TCP_ERR_HOST_UNKNOWN, "abc.def", 5000, "The host name \"abc.def\" is not known"},
        {TCP_ERR_BAD_PARAMETER, "192.168.1.300", 5000, "\"192.168.1.300\" is neither an IP address nor a host name"},
        {TCP_ERR_BAD_PARAMETER, "127.0.0.1", 0, "Invalid TCP port 0"},
        {TCP_ERR_CANNOT_CONNECT, "sensor.test", 5000, "Cannot connect to sensor.test:5000"},
        {-100, "127.0.0.1", 5000, "Cannot connect to 127.0.0.1:5000"},
    };
    // The IPv6 literal "::1" is bracketed as "[::1]:5000" so the port stays readable.
    // TCP_ERR_BAD_PARAMETER yields two sentences: an invalid host text names the host, while a
    // valid host with port 0 names the port instead. An unlisted code such as -100 falls back to
    // the same "Cannot connect to host:port" sentence as TCP_ERR_CANNOT_CONNECT.
    for (const TcpCase &c : tcp)
        EXPECT_EQ(TCPConnectErrorText(c.code, c.host, c.port), c.text) << c.code;
}

TEST(LinkOpen, HostTexts)
{
    // A dotted address needs exactly four parts of at most 255, and leading zeros are accepted.
    // Short forms ("127.1") and all-digit texts ("1234") are refused rather than taken as names.
    // Name labels may not be empty or start or end with a hyphen, but a single trailing dot is
    // allowed. Spaces, underscores and the empty text are refused, and nothing is trimmed.
    const std::pair<const char *, bool> cases[] = {
        {"127.0.0.1", true},      {"192.168.001.010", true}, {"::1", true},          {"fe80::1", true},
        {"localhost", true},      {"abc.def", true},         {"sensor-3.lab.", true}, {"a1", true},
        {"192.168.1.300", false}, {"127.1", false},          {"1234", false},        {"1.2.3.4.5", false},
        {"abc def", false},       {"", false},               {"-abc.de", false},     {"abc-.de", false},
        {"a..b", false},          {"sensor_1", false},       {"::g", false},         {" 127.0.0.1", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsValidHostText(c.first), c.second) << c.first;
    // One label may hold 63 characters; 64 is refused even though the whole name stays short.
    EXPECT_TRUE(IsValidHostText(std::string(63, 'a') + ".de"));
    EXPECT_FALSE(IsValidHostText(std::string(64, 'a') + ".de"));
}

// A text that is no address or name is refused before any look-up; a name that
// does not resolve fails with a sentence naming it.
TEST(LinkOpen, RefusedHostTextsAreNotLookedUp)
{
    LinkState &linkState = Session().linkState;
    ResetPanelState();
    linkState.comtype = COMTYPE_TCP;
    linkState.tcpport = 5000;
    // The hook records every host it is asked for and resolves nothing, so any look-up shows in
    // `asked` and ends as an unknown name.
    auto asked = std::make_shared<std::vector<std::string>>();
    SetHostResolverHook([asked](const std::string &host) {
        asked->push_back(host);
        return std::vector<std::string>{};
    });
    for (const char *text : {"192.168.1.300", "abc def", "127.1"}) {
        linkState.szIPhostName = text;
        // InitTCP_IP reports failure as 0 and leaves the sentence, newline-terminated, in
        // szStatus.
        EXPECT_EQ(InitTCP_IP(), 0) << text;
        EXPECT_EQ(Session().szStatus, "\"" + std::string(text) + "\" is neither an IP address nor a host name\n");
        unsigned h = 0;
        // The lower-level connect applies the same check, so a caller that bypasses InitTCP_IP is
        // refused too.
        EXPECT_EQ(ConnectToTCPServer(&h, 5000, text, nullptr, nullptr, 100), TCP_ERR_BAD_PARAMETER) << text;
    }
    // None of the three refused texts reached the resolver; only the syntactically valid "abc.def"
    // below does, exactly once.
    EXPECT_TRUE(asked->empty());
    linkState.szIPhostName = "abc.def";
    EXPECT_EQ(InitTCP_IP(), 0);
    EXPECT_EQ(Session().szStatus, "The host name \"abc.def\" is not known\n");
    EXPECT_EQ(*asked, std::vector<std::string>{"abc.def"});
    // The hook is process-wide, so it is cleared and does not remain for later tests.
    SetHostResolverHook(nullptr);
}

TEST(LinkOpen, FailuresLeaveTheLinkClosedWithText)
{
    LinkState &linkState = Session().linkState;
    ResetPanelState();
    SetComDevice(9, "/nonexistent/tty-for-test");
    // Mapping port 9 to a missing path makes the open fail before any line setup, and rs232con
    // stays 0.
    EXPECT_EQ(InitRS232(9, 4), COM_OPEN_NOT_PRESENT);
    EXPECT_EQ(linkState.rs232con, 0);
    EXPECT_EQ(GetCtrlValString(pPA, MAIN_STATUS), "Serial device /nonexistent/tty-for-test is not present");
    // The port selector keeps the number that failed, so the user sees which port was tried.
    EXPECT_EQ(GetCtrlValInt(pPA, MAIN_COMPORT), 9);
    // Port 0 is refused with -2, whose table text "Invalid port number" also reaches the
    // connection log checked at the end.
    EXPECT_EQ(InitRS232(0, 4), -2);
    SetComDevice(9, "");

    // A port nobody listens on.
    QTcpServer probe;
    // Listening on port 0 lets the system pick a free port; closing it again leaves a port nobody
    // listens on, so the connect is refused at once instead of timing out.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const int port = probe.serverPort();
    probe.close();
    linkState.comtype = COMTYPE_TCP;
    linkState.szIPhostName = "127.0.0.1";
    linkState.tcpport = port;
    EXPECT_EQ(InitTCP_IP(), 0);
    EXPECT_EQ(linkState.tcpcon, 0);
    const std::string refused = "Connection refused by 127.0.0.1:" + std::to_string(port);
    EXPECT_EQ(Session().szStatus, refused + "\n");
    // The connection log accumulates every failure in order, each with its newline, while
    // MAIN_STATUS above holds only the latest serial text and has no newline.
    EXPECT_EQ(GetCtrlValString(pConn, CONN_STATUS),
              "Serial device /nonexistent/tty-for-test is not present\nInvalid port number\n" + refused + "\n");
}

// A serial device that cannot be opened says why, in words: not there, not
// allowed (naming the group that grants it), held by another program, or no
// serial device at all. The
// words come from the code and the device's group; the real cases below reach
// the codes through the port itself (a permission refusal only when the test
// does not run as root, who may open anything).
TEST(LinkOpen, SerialDeviceErrorsSayWhatHappened)
{
    struct Words {
        int code;
        const char *group;
        const char *text;
    } words[] = {
        {COM_OPEN_NOT_PRESENT, "", "Serial device /dev/ttyUSB0 is not present"},
        {COM_OPEN_NO_PERMISSION, "dialout",
         "No permission to open /dev/ttyUSB0 - members of the group \"dialout\" may open it (add the user to the group and log in again)"},
        {COM_OPEN_NO_PERMISSION, "", "No permission to open /dev/ttyUSB0"},
        {COM_OPEN_BUSY, "", "Serial device /dev/ttyUSB0 is in use by another program"},
        {-7, "", "Cannot open port"},
        {-13, "", "Invalid parameter"},
    };
    // The hint about the group is added only when a group name is given. Codes without a
    // serial-specific sentence (-7, -13) fall back to the RS-232 table texts.
    for (const Words &w : words)
        EXPECT_EQ(SerialOpenErrorText(w.code, "/dev/ttyUSB0", w.group), w.text) << w.code;

    // The group named is the device's own, when its mode lets the group read and write.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string file = dir.filePath(QStringLiteral("tty")).toStdString();
    { std::ofstream(file) << ""; }
    ::chmod(file.c_str(), 0660);
    // The test expects the new file to carry the process's effective group, so that group is the
    // name ComDeviceGroup should report.
    const group *own = ::getgrgid(::getegid());
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(ComDeviceGroup(file), own->gr_name);
    ::chmod(file.c_str(), 0640);
    // With mode 0640 the group may only read, which does not grant access, so no group is named; a
    // missing file also gives "".
    EXPECT_EQ(ComDeviceGroup(file), "");
    EXPECT_EQ(ComDeviceGroup("/nonexistent/tty-for-test"), "");

    // Real devices: a pseudo-terminal of the test's own.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string pty = ::ptsname(master);
    struct Case {
        const char *what;
        std::string device;
        bool holdFirst;   // another port holds the device open
        int code;
        std::string text;
    } cases[] = {
        {"not present", "/nonexistent/tty-for-test", false, COM_OPEN_NOT_PRESENT,
         "Serial device /nonexistent/tty-for-test is not present"},
        {"in use", pty, true, COM_OPEN_BUSY, "Serial device " + pty + " is in use by another program"},
        {"a directory", dir.path().toStdString(), false, COM_OPEN_NOT_A_DEVICE,
         dir.path().toStdString() + " is a directory, not a serial device"},
        {"a regular file", file, false, COM_OPEN_NOT_A_DEVICE, file + " is a regular file, not a serial device"},
        {"no line settings", "/dev/null", false, COM_OPEN_NOT_A_DEVICE,
         "/dev/null is a character device without line settings, not a serial device"},
        {"free", pty, false, 1, "RS232 open-com-port: successful!"},
    };
    // Both port numbers map to the same device so that, in the "in use" case, port 10 can hold it
    // while port 9 tries to open it.
    for (const Case &c : cases) {
        ResetPanelState();
        SetComDevice(9, c.device);
        SetComDevice(10, c.device);
        if (c.holdFirst) {
            ASSERT_GE(OpenComConfig(10, "", 115200, 0, 8, 1, 4096, 4096), 0) << c.what;
        }
        EXPECT_EQ(InitRS232(9, 4), c.code) << c.what;
        EXPECT_EQ(GetCtrlValString(pPA, MAIN_STATUS), c.text) << c.what;
        // Both ports are closed after every case, so the hold from "in use" is gone before the
        // "free" case opens the same pty.
        CloseCom(9);
        CloseCom(10);
    }
    // Root ignores mode bits, so a pty with mode 0 would still open; the refusal is only checked
    // for other users.
    if (::geteuid() != 0) {
        ::chmod(pty.c_str(), 0);
        ResetPanelState();
        SetComDevice(9, pty);
        EXPECT_EQ(InitRS232(9, 4), COM_OPEN_NO_PERMISSION);
        EXPECT_EQ(GetCtrlValString(pPA, MAIN_STATUS), "No permission to open " + pty);
    }
    SetComDevice(9, "");
    SetComDevice(10, "");
    ::close(master);
}

TEST(LinkOpen, ConnectLimitCoversTheHostNameLookup)
{
    LinkState &linkState = Session().linkState;
    std::string &szStatus = Session().szStatus;
    ResetPanelState();
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    linkState.comtype = COMTYPE_TCP;
    linkState.tcpport = server.serverPort();
    linkState.szIPhostName = "sensor.test";

    // A name the resolver knows at once.
    SetHostResolverHook([](const std::string &host) {
        // Only "sensor.test" resolves, to the loopback address where the server listens; any other
        // name resolves to nothing.
        return host == "sensor.test" ? std::vector<std::string>{"127.0.0.1"} : std::vector<std::string>{};
    });
    EXPECT_EQ(InitTCP_IP(), 1) << szStatus;
    // The successful link is closed before the next attempt, so each InitTCP_IP starts from a
    // closed link.
    CloseLink();
    linkState.szIPhostName = "unknown.test";
    EXPECT_EQ(InitTCP_IP(), 0);
    EXPECT_EQ(szStatus, "The host name \"unknown.test\" is not known\n");

    // A lookup that takes longer than the whole connect limit (2 x TCP_TIMEOUT).
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    SetHostResolverHook([released](const std::string &) {
        // Unless released, the hook blocks for 3 x TCP_TIMEOUT ms, longer than the 2 x TCP_TIMEOUT
        // limit, so InitTCP_IP must give up while the look-up is still running.
        released.wait_for(std::chrono::milliseconds(3 * TCP_TIMEOUT));
        return std::vector<std::string>{"127.0.0.1"};
    });
    linkState.szIPhostName = "sensor.test";
    const double t0 = Timer();
    EXPECT_EQ(InitTCP_IP(), 0);
    const double took = Timer() - t0;
    // A look-up that overruns is reported with the same sentence as an unanswered connect, naming
    // the host as typed.
    EXPECT_EQ(szStatus, "No answer from sensor.test:" + std::to_string(linkState.tcpport) + " within 4 s\n");
    // The elapsed time must sit between the limit minus 50 ms and the limit plus 1 s. This shows
    // the limit bounds look-up and connect together, not each one separately.
    EXPECT_GE(took, 2 * TCP_TIMEOUT / 1000.0 - 0.05);
    EXPECT_LT(took, 2 * TCP_TIMEOUT / 1000.0 + 1.0);
    // Releasing the promise lets the still-blocked hook call return at once instead of running out
    // its full wait.
    release->set_value();
    SetHostResolverHook(nullptr);
    CloseLink();
}

namespace {
// A serial port whose bytes and line-error bits the test scripts.
class ScriptedPort : public ComPortOps {
public:
    // The members are static, so the test can script bytes and line bits without reaching the
    // instance the factory creates.
    static std::deque<uint8_t> input;
    static int lineBits;
    int open(const std::string &, long) override { return 0; }
    void close() override {}
    void setTimeout(double) override {}
    int inQLen() override { return static_cast<int>(input.size()); }
    int outQLen() override { return 0; }
    // It returns up to n queued bytes, fewer once the queue runs dry, and 0 when it is empty.
    int read(uint8_t *buf, int n) override
    {
        int k = 0;
        while (k < n && !input.empty()) {
            buf[k++] = input.front();
            input.pop_front();
        }
        return k;
    }
    int write(const uint8_t *, int n) override { return n; }
    void flushIn() override {}
    void flushOut() override {}
    int comStat() override { return lineBits; }
};
std::deque<uint8_t> ScriptedPort::input;
int ScriptedPort::lineBits = 0;
} // namespace

TEST(SerialLine, LineErrorsAppendToTheStatus)
{
    std::string &szStatus = Session().szStatus;
    ResetPanelState();
    SetComPortFactory([]() { return new ScriptedPort; });
    ASSERT_EQ(InitRS232(3, 4), 1);
    // The link is marked as open on port 3 directly, so DataExchange talks to the scripted port.
    Session().linkState.rs232port = 3;
    Session().linkState.rs232con = 1;
    struct Case {
        int bits;
        const char *status;
        const char *cause;   // what the link indicator and the command line name
    } cases[] = {
        {0x10, "previous COMM ERROR: PARITY!", "serial line error: parity"},
        {0x51, "previous COMM ERROR: INPUT LOST! COMM ERROR: PARITY! COMM ERROR: FRAMING!",
         "serial line error: input lost, parity, framing"},
        {0x02, "previous", "serial line error: status 2"},   // none of the three bits: fails, text unchanged
    };
    for (const Case &c : cases) {
        // The frame alone is a valid reply, as the clean exchange at the end shows, so only the
        // line bits make each case fail.
        const auto frame = fake::Header(5, 0, 0, 0xAA);
        ScriptedPort::input.assign(frame.begin(), frame.end());
        ScriptedPort::lineBits = c.bits;
        // The status is preset so the check shows error texts appended after a space, never
        // replacing the earlier text.
        szStatus = "previous";
        FillTxBuf(5, 0, nullptr, 0);
        EXPECT_EQ(DataExchange(8), -1) << c.bits;
        EXPECT_EQ(szStatus, c.status) << c.bits;
        EXPECT_EQ(LinkFailureText(), c.cause) << c.bits;
        // A line error counts as a sensor not answering, not as a missing link.
        EXPECT_EQ(CurrentLinkState(), LinkCondition::NotAnswering) << c.bits;
    }
    ScriptedPort::lineBits = 0;
    const auto frame = fake::Header(5, 0, 0, 0xAA);
    ScriptedPort::input.assign(frame.begin(), frame.end());
    FillTxBuf(5, 0, nullptr, 0);
    // With the bits cleared the same frame succeeds, and the failure cause and link state reset,
    // so neither stays from the earlier failures.
    EXPECT_EQ(DataExchange(8), 1) << szStatus;
    EXPECT_EQ(LinkFailureText(), "");
    EXPECT_EQ(CurrentLinkState(), LinkCondition::Connected);
    CloseCom(3);
    SetComPortFactory(nullptr);
}

TEST(SerialLine, ExchangeOnAPortThatIsNotOpen)
{
    LinkState &linkState = Session().linkState;
    ResetPanelState();
    linkState.comtype = COMTYPE_RS232;
    // rs232con 0 marks the serial link closed, and a zero received count means no bytes arrived.
    linkState.rs232con = 0;
    linkState.dataSizeRec = 0;
    FillTxBuf(5, 0, nullptr, 0);
    EXPECT_EQ(DataExchange(8), -1);
    EXPECT_EQ(Session().szStatus, "TIMEOUT!");
    // Unlike a line error, a closed port reports the link as Disconnected.
    EXPECT_EQ(LinkFailureText(), "no link open");
    EXPECT_EQ(CurrentLinkState(), LinkCondition::Disconnected);
    // A count left over from an earlier exchange: the cleared buffer fails the header test.
    linkState.dataSizeRec = 8;
    // Only the stale count differs from the previous call, yet it turns the timeout into a header
    // error.
    EXPECT_EQ(DataExchange(8), -1);
    EXPECT_EQ(Session().szStatus, "ATTENTION! RECEIVED HEADER FRAME IS INCORRECT!");
}
