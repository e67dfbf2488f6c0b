// The connection page's shared state: TCP port text, IP-address list,
// link-type visibility and the link-dependent buttons.
#include "app/connpage.h"

#include "link/exchange.h"
#include "link/session.h"
#include "rt/controls.h"
#include "rt/rt.h"

// Nothing in this file reads or writes this string; other code shares it through the header.
std::string szIPaddress;

// Reads the labels by index from 0 to the item count, so the vector keeps the control's order; an
// empty control gives an empty vector.
std::vector<std::string> IpAddressList()
{
    std::vector<std::string> list;
    const int n = GetNumListItems(pConn, CONN_STRINGipAddress);
    for (int i = 0; i < n; ++i)
        list.push_back(GetLabelFromIndex(pConn, CONN_STRINGipAddress, i));
    return list;
}

void ClearIpAddressList() { ClearListCtrl(pConn, CONN_STRINGipAddress); }

void AppendIpAddress(const std::string &address)
{
    // The last argument is the item count before this insert, so successive appends pass 0, 1, 2
    // and so on.
    InsertListItem(pConn, CONN_STRINGipAddress, -1, address, GetNumListItems(pConn, CONN_STRINGipAddress));
}

void PutIpAddressFirst(const std::string &address)
{
    // The old entries are read before the control is cleared; clearing first would lose them.
    std::vector<std::string> list = IpAddressList();
    std::vector<std::string> next{address};
    // Entries equal to `address` are skipped, and copying stops once `next` holds IP_LIST_MAX
    // entries. Example: [A, B, C] with B gives [B, A, C]; ten entries with a new X give X followed
    // by the first nine, so the last one is dropped.
    for (const std::string &a : list)
        if (a != address && next.size() < static_cast<std::size_t>(IP_LIST_MAX))
            next.push_back(a);
    ClearIpAddressList();
    for (const std::string &a : next)
        AppendIpAddress(a);
}

void ApplyLinkTypeVisibility(int type, bool withTcpOnlyElement)
{
    // Only COMTYPE_RS232 counts as serial; any other type shows the TCP controls. `1 - serial`
    // gives every TCP control the opposite visibility.
    const int serial = type == COMTYPE_RS232 ? 1 : 0;
    SetCtrlAttribute(pConn, CONN_NUMrs232comport, ATTR_VISIBLE, serial);
    SetCtrlAttribute(pConn, CONN_SERIALDEVICE, ATTR_VISIBLE, serial);
    SetCtrlAttribute(pConn, CONN_DROPBaudRate, ATTR_VISIBLE, serial);
    SetCtrlAttribute(pConn, CONN_CBTNChangeBaudRate, ATTR_VISIBLE, serial);
    SetCtrlAttribute(pPA, MAIN_COMPORT, ATTR_VISIBLE, serial);
    SetCtrlAttribute(pConn, CONN_StringPortNumber, ATTR_VISIBLE, 1 - serial);
    SetCtrlAttribute(pConn, CONN_STRINGipAddress, ATTR_VISIBLE, 1 - serial);
    SetCtrlAttribute(pPA, MAIN_HOST, ATTR_VISIBLE, 1 - serial);
    // When false, the TCP-only element keeps whatever visibility it had.
    if (withTcpOnlyElement)
        SetCtrlAttribute(pConn, CONN_TCPONLY, ATTR_VISIBLE, 1 - serial);
}

void SetLinkButtonsDimmed(bool dimmed)
{
    // The panel is held as a pointer to its handle variable. The static table therefore reads each
    // handle's current value at every call, not the value it had when the table was built.
    struct Button {
        const int *panel;
        int control;
    };
    static const Button BUTTONS[] = {
        {&pPA, MAIN_BTNVideo},          {&pPA, MAIN_BTNRun},
        {&pPA, MAIN_BTNStop},           {&pPA, MAIN_BTNSend},
        {&pPA, MAIN_BTNGet},            {&pRec, REC_CBTNStartRecord},
        {&pCal1, CAL1_ButtonSaveCalValues}, {&pCal1, CAL1_CBTNDiscardCalib},
        {&pPara1, PARA1_ButtonTeach},
    };
    for (const Button &b : BUTTONS)
        SetCtrlAttribute(*b.panel, b.control, ATTR_DIMMED, dimmed ? 1 : 0);
}

void ShowLinkSettings()
{
    // Copies one way, from the session's link state into the page; nothing is read back.
    LinkState &linkState = Session().linkState;
    SetCtrlVal(pConn, CONN_DROPComType, linkState.comtype);
    SetCtrlVal(pConn, CONN_NUMrs232comport, linkState.rs232port);
    SetCtrlVal(pConn, CONN_DROPBaudRate, linkState.rs232baudrate);
    SetCtrlVal(pConn, CONN_STRINGipAddress, linkState.szIPhostName);
    SetCtrlVal(pConn, CONN_StringPortNumber, linkState.szPortNum);
}

namespace {
constexpr const char *DESCRIPTION_SEPARATOR = " - ";

// Strips spaces and tabs at both ends. An empty or all-blank string gives "", and "  ab \t" gives
// "ab".
std::string Trimmed(const std::string &s)
{
    const std::size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos)
        return {};
    const std::size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}
} // namespace

std::string SerialDeviceText()
{
    std::string text = GetCtrlValString(pConn, CONN_SERIALDEVICE);
    // An item of the list stands for its path.
    const int n = GetNumListItems(pConn, CONN_SERIALDEVICE);
    // Only an entry text equal to a list label that carries the separator is cut to the part
    // before it. For example, the label "p - d" gives "p"; typed text that matches no label is
    // kept whole.
    for (int i = 0; i < n; ++i) {
        const std::string label = GetLabelFromIndex(pConn, CONN_SERIALDEVICE, i);
        const std::size_t sep = label.find(DESCRIPTION_SEPARATOR);
        if (label == text && sep != std::string::npos)
            text = label.substr(0, sep);
    }
    return Trimmed(text);
}

void SetSerialDeviceText(const std::string &device) { SetCtrlVal(pConn, CONN_SERIALDEVICE, device); }

void RefreshSerialDeviceList()
{
    // The shown text is saved before the list is cleared and written back after the refill, so a
    // typed or chosen value survives the refresh.
    const std::string shown = GetCtrlValString(pConn, CONN_SERIALDEVICE);
    ClearListCtrl(pConn, CONN_SERIALDEVICE);
    int i = 0;
    for (const SerialDeviceInfo &d : SerialDevicesPresent()) {
        // A device without a description is listed by its path alone, with no separator, so
        // SerialDeviceText returns that label unchanged.
        const std::string label = d.description.empty() ? d.path : d.path + DESCRIPTION_SEPARATOR + d.description;
        InsertListItem(pConn, CONN_SERIALDEVICE, -1, label, i++);
    }
    SetCtrlVal(pConn, CONN_SERIALDEVICE, shown);
}

void UseSerialDeviceOfPage()
{
    const std::string device = SerialDeviceText();
    // An empty entry makes no call, so the COM port number keeps its own device.
    if (!device.empty())
        SetComDevice(GetCtrlValInt(pConn, CONN_NUMrs232comport), device);
}
