// The link named on a command line (--tcp HOST[:PORT], --serial DEVICE, --baud
// RATE) and the TCP port text of the connection page, shared by the panel and
// mx-zelph-cli.
#pragma once

#include "link/transport.h"

#include <string>

constexpr int DEFAULT_TCP_PORT = 5000;
// The serial port number under which a device named on the command line is opened.
constexpr int COMMAND_LINE_COM_PORT = 1;

// HOST, HOST:PORT or [IPv6]:PORT. Returns false on a wrong value (host and port
// left alone); a missing port leaves `port` as it is.
bool ParseTcpTarget(const std::string &value, std::string &host, int &port);
// 9600, 19200, 38400, 57600 or 115200 to the baud-rate index 0..4.
bool ParseBaudRate(const std::string &value, int &baudIndex);
// The rule for the link options of one command line, the same for the panel
// and mx-zelph-cli: at most one of --tcp and --serial, and --baud only with
// --serial. False with the one-line reason in `error` when they break it.
bool CheckLinkOptionCombination(bool tcp, bool serial, bool baudGiven, std::string &error);
// Registers the device as serial port COMMAND_LINE_COM_PORT and returns that number.
int UseSerialDevice(const std::string &device);

// The link options of one command line, the same for the panel and mx-zelph-cli.
struct LinkOptions {
    bool tcp = false;            // --tcp HOST[:PORT]
    std::string host;
    int tcpPort = DEFAULT_TCP_PORT;
    bool serial = false;         // --serial DEVICE [--baud RATE]
    std::string device;
    int baudIndex = 4;           // 0..4: 9600, 19200, 38400, 57600, 115200
    bool baudGiven = false;

    // Exactly one link is named (the command line's commands need one).
    bool NamesOneLink() const { return tcp != serial; }
};
// Whether `name` is one of the link options (all of them take a value).
bool IsLinkOption(const std::string &name);
// Takes one link option and its value into `o`. False, with the one-line
// reason in `error`, when the value is wrong.
bool ParseLinkOption(const std::string &name, const std::string &value, LinkOptions &o, std::string &error);
// CheckLinkOptionCombination for the options taken.
bool CheckLinkOptions(const LinkOptions &o, std::string &error);
// Sets the link the options name as the link to open (linkState's settings);
// false when they name none.
bool ApplyLinkOptions(const LinkOptions &o);
