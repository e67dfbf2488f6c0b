// The link options of a command line and the TCP port text.
#include "link/linkoptions.h"

#include "link/session.h"
#include "link/transport.h"
#include "rt/rt.h"

#include <algorithm>
#include <cstdlib>

// Splits HOST[:PORT]. "[fe80::1]:10001" gives host "fe80::1" and port 10001. "sensor:10001" has
// exactly one colon and splits there. A value with two or more colons and no brackets, such as
// "fe80::1", is taken whole as the host. When no port is given, `port` keeps the value it came in
// with. Both outputs are written only on success.
bool ParseTcpTarget(const std::string &value, std::string &host, int &port)
{
    std::string h = value;
    std::string p;
    bool hasPort = false;
    if (!value.empty() && value[0] == '[') {            // [IPv6]:PORT
        const std::size_t close = value.find(']');
        if (close == std::string::npos)
            return false;
        // "[]" leaves an empty host, which is rejected below. Text after "]" must start with ':'
        // to be a port.
        h = value.substr(1, close - 1);
        if (close + 1 < value.size()) {
            if (value[close + 1] != ':')
                return false;
            p = value.substr(close + 2);
            hasPort = true;
        }
    } else if (std::count(value.begin(), value.end(), ':') == 1) {
        const std::size_t colon = value.find(':');
        h = value.substr(0, colon);
        p = value.substr(colon + 1);
        hasPort = true;
    }
    // The host must be non-empty and shorter than IP_HOSTNAME_SIZE.
    if (h.empty() || h.size() >= static_cast<std::size_t>(IP_HOSTNAME_SIZE))
        return false;
    int portValue = port;
    if (hasPort) {
        // Only digits may pass, so a sign or a space fails before ParsePortNumber. A parsed value
        // of 0 also fails.
        if (p.find_first_not_of("0123456789") != std::string::npos || (portValue = ParsePortNumber(p)) == 0)
            return false;
    }
    host = h;
    port = portValue;
    return true;
}

// The index is the rate's position in `rates`, 0 to 4. The match is exact, so "09600" fails.
// `baudIndex` is left untouched on failure.
bool ParseBaudRate(const std::string &value, int &baudIndex)
{
    static const char *const rates[] = {"9600", "19200", "38400", "57600", "115200"};
    for (int i = 0; i < 5; ++i)
        if (value == rates[i]) {
            baudIndex = i;
            return true;
        }
    return false;
}

bool CheckLinkOptionCombination(bool tcp, bool serial, bool baudGiven, std::string &error)
{
    if (tcp && serial) {
        error = "give at most one of --tcp and --serial";
        return false;
    }
    if (baudGiven && !serial) {
        error = "--baud goes with --serial";
        return false;
    }
    return true;
}

// The device is registered under the fixed COMMAND_LINE_COM_PORT slot, and that slot number is
// what the link then uses.
int UseSerialDevice(const std::string &device)
{
    SetComDevice(COMMAND_LINE_COM_PORT, device);
    return COMMAND_LINE_COM_PORT;
}


bool IsLinkOption(const std::string &name) { return name == "--tcp" || name == "--serial" || name == "--baud"; }

// A name that is not a link option returns true and changes nothing. A repeated option overwrites
// the earlier value.
bool ParseLinkOption(const std::string &name, const std::string &value, LinkOptions &o, std::string &error)
{
    if (name == "--tcp") {
        if (!ParseTcpTarget(value, o.host, o.tcpPort)) {
            error = "--tcp expects HOST[:PORT], got '" + value + "'";
            return false;
        }
        o.tcp = true;
    } else if (name == "--serial") {
        if (value.empty()) {
            error = "--serial expects a device";
            return false;
        }
        o.serial = true;
        o.device = value;
    } else if (name == "--baud") {
        if (!ParseBaudRate(value, o.baudIndex)) {
            error = "--baud expects 9600, 19200, 38400, 57600 or 115200, got '" + value + "'";
            return false;
        }
        o.baudGiven = true;
    }
    return true;
}

bool CheckLinkOptions(const LinkOptions &o, std::string &error)
{
    return CheckLinkOptionCombination(o.tcp, o.serial, o.baudGiven, error);
}

// TCP is checked first. Returns false, with the link settings unchanged, when neither option was
// given. The serial branch uses `baudIndex` whether or not --baud was given.
bool ApplyLinkOptions(const LinkOptions &o)
{
    LinkState &linkState = Session().linkState;
    if (o.tcp) {
        linkState.comtype = COMTYPE_TCP;
        linkState.szIPhostName = o.host;
        linkState.tcpport = o.tcpPort;
        linkState.szPortNum = std::to_string(o.tcpPort);
        return true;
    }
    if (o.serial) {
        linkState.comtype = COMTYPE_RS232;
        linkState.rs232port = UseSerialDevice(o.device);
        linkState.rs232baudrate = o.baudIndex;
        return true;
    }
    return false;
}
