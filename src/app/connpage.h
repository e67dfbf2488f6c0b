// The state of the connection page that the settings file and the page's
// callbacks share: the TCP port text, the IP-address list, the previous serial
// settings, the link-type visibility and the link-dependent buttons.
#pragma once

#include <string>
#include <vector>

constexpr int IP_LIST_MAX = 10;            // entries of the IP-address list
constexpr std::size_t PORT_TEXT_MAX = 259; // characters of linkState.szPortNum

extern std::string szIPaddress;  // scratch copy of the IP-address entry (CC_EDITIpAdress)

// The IP-address list of the IP-address entry, first entry first.
std::vector<std::string> IpAddressList();
void ClearIpAddressList();
// Appends an entry at the end (reading the settings file).
void AppendIpAddress(const std::string &address);
// Makes `address` the first entry: an equal entry is removed first, and
// entries beyond IP_LIST_MAX are dropped.
void PutIpAddressFirst(const std::string &address);

// Shows the controls of a link type (0 RS-232, 1 TCP/IP) and hides the others,
// on the connection page and the main panel's indicators. `withTcpOnlyElement`:
// the TCP-only element of the page follows too.
void ApplyLinkTypeVisibility(int type, bool withTcpOnlyElement);
// Dims (true) or enables the buttons that need a link.
void SetLinkButtonsDimmed(bool dimmed);
// Shows comtype, rs232port, rs232baudrate, szIPhostName and szPortNum on the page.
void ShowLinkSettings();

// The serial device entry: the path typed or chosen, blanks around it removed
// ("" when the COM port number's device is meant).
std::string SerialDeviceText();
void SetSerialDeviceText(const std::string &device);
// Fills the entry's list with the serial devices present, each "path - description".
void RefreshSerialDeviceList();
// Registers the entry's device as the device of the page's COM port number (an
// empty entry leaves the number's own device). The serial open takes it from there.
void UseSerialDeviceOfPage();
