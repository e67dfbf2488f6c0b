// The command functions: one order each, with its status texts.
#include "link/commands.h"

#include "link/exchange.h"
#include "link/health.h"
#include "link/frame.h"
#include "link/session.h"
#include "link/status.h"
#include "link/flags.h"
#include "link/records.h"
#include "link/transport.h"
#include "rt/rt.h"

#include <algorithm>
#include <cstdio>
#include <cstring>


namespace {
constexpr int TEXT_MAX = FIRMWARE_TEXT_SIZE - 1;

// The common pattern: action text, exchange, " -> Ok!" or the link's error text.
int RunCommand(uint8_t order, uint16_t param, const void *payload, uint16_t length, const char *action,
               const char *errorPrefix, int okResult, void (*onSuccess)() = nullptr)
{
    // Refused before szStatus or the send buffer changes, so the running exchange keeps its text
    // and buffers; the caller gets -1 whatever okResult is.
    if (RefuseWhileBusy())
        return -1;
    FillTxBuf(order, param, payload, length);
    // The action text is set before the wait and " -> Ok!" is appended on success, e.g. "RESET
    // analog/digital output ... -> Ok!".
    Session().szStatus = action;
    int result;
    if (DataExchange(static_cast<uint16_t>(HEADER_SIZE + length)) == 1) {
        Session().szStatus += " -> Ok!";
        // onSuccess runs only after a successful exchange, while szReadBuf still holds that
        // reply's payload.
        if (onSuccess)
            onSuccess();
        result = okResult;
    } else {
        // Whatever fault failed the exchange, the action text is replaced whole by errorPrefix
        // followed by the link's timeout words.
        Session().szStatus = LinkTimeoutText(errorPrefix);
        result = -1;
    }
    ShowStatus();
    return result;
}

void TeachSucceeded()
{
    // The new setpoint is the first 16-bit value of the TEACH reply's payload, just after the
    // header in szReadBuf.
    Session().records.pset.Teach_Value = GetU16(Session().linkState.szReadBuf + HEADER_SIZE);
}

// strtok-like: skips leading delimiters, ends the token at the next one.
std::string NextToken(const std::string &s, std::size_t &pos, char delim)
{
    // Runs of delimiters count as one; a string of delimiters only gives an empty token and leaves
    // pos at the end, so later calls give empty tokens too.
    while (pos < s.size() && s[pos] == delim)
        ++pos;
    if (pos >= s.size())
        return std::string();
    std::size_t end = s.find(delim, pos);
    std::string tok;
    if (end == std::string::npos) {
        tok = s.substr(pos);
        pos = s.size();
    } else {
        tok = s.substr(pos, end - pos);
        // pos steps past the delimiter that ended the token, ready for the next call.
        pos = end + 1;
    }
    return tok;
}

// Reads VIDEO_POINTS 16-bit values at byte offsets 0, 2, 4, …; table must hold VIDEO_POINTS
// entries and payload 2 * VIDEO_POINTS bytes, which GetDATA's size check gives.
void StoreVideoTable(const uint8_t *payload, uint16_t *table)
{
    for (int i = 0; i < VIDEO_POINTS; ++i)
        table[i] = GetU16(payload + 2 * i);
}
void StoreProfile(const uint8_t *payload) { StoreVideoTable(payload, Session().records.adbuf); }
void StoreThresholdCurve(const uint8_t *payload) { StoreVideoTable(payload, Session().records.vtbuf); }

// The measurement and video requests: one order without payload whose reply of at
// least `size` bytes is stored; a failure stops a running loop.
int RequestRecord(uint8_t order, uint16_t param, uint16_t size, const char *okText, void (*store)(const uint8_t *))
{
    LinkState &linkState = Session().linkState;
    if (RefuseWhileBusy())
        return -1;
    FillTxBuf(order, param, nullptr, 0);
    // A short reply fails like a failed exchange: `store` is not called, so the record keeps its
    // old contents.
    if (DataExchange(HEADER_SIZE) != 1 || linkState.head.len < size) {
        NoteReplyTooShort(linkState.head.len, size);
        Session().szStatus = CurrentLinkKind().requestFailWords;
        // Setting the stop flag ends a running measurement loop after any failed request.
        Session().loopFlags.stop_flag = StopFlag::Stopped;
        return -1;
    }
    Session().szStatus = okText;
    store(linkState.szReadBuf + HEADER_SIZE);
    return 1;
}

std::string Hex(unsigned v)
{
    char buf[16];
    // Lowercase hex without prefix, e.g. 0x1100 gives "1100"; callers put "0x" in front.
    std::snprintf(buf, sizeof buf, "%x", v);
    return buf;
}
} // namespace

std::string LinkTimeoutText(const std::string &prefix)
{
    return prefix + CurrentLinkKind().timeoutWords;
}

std::string MakeVersionText(const std::string &firmware)
{
    // Example: "1.05.17 build 3" gives t1 "1", t2 "05", skips "17", t4 "build", so v is "1.05
    // build".
    std::size_t pos = 0;
    std::string t1 = NextToken(firmware, pos, '.');
    std::string t2 = NextToken(firmware, pos, '.');
    NextToken(firmware, pos, ' ');
    std::string t4 = NextToken(firmware, pos, ' ');
    std::string v = t1 + "." + t2 + "   " + t4;
    // Cut to TEXT_MAX, one less than FIRMWARE_TEXT_SIZE (71 characters).
    if (v.size() > static_cast<std::size_t>(TEXT_MAX))
        v.resize(TEXT_MAX);
    return v;
}

int PushTEACH()
{
    // TEACH reports 0 on success (okResult), -1 on failure or refusal.
    return RunCommand(ORD_TEACH, 0, nullptr, 0, "TEACH new setpoint value ...", "Teach-Error:", 0, TeachSucceeded);
}

int PushRESET()
{
    return RunCommand(ORD_RESET, 0, nullptr, 0, "RESET analog/digital output ...", "Reset-Error:", 0);
}

int WriteVideoDataToRAM(uint16_t level)
{
    return RunCommand(ORD_VTHD_RAM, level, nullptr, 0, "SAVE video-threshold to RAM ...", "VTHD-Write-Error:", 0);
}

int WriteVideoDataToEE(uint16_t level)
{
    return RunCommand(ORD_VTHD_EE, level, nullptr, 0, "SAVE video-threshold to EEPROM ...", "VTHD-Write-Error:", 0);
}

int WriteCalibDataToXF(const uint8_t *data, int length)
{
    // Null data or a negative length sends no payload; a longer one is cut to MAX_BLOCK_PAYLOAD
    // bytes.
    if (!data || length < 0)
        length = 0;
    if (length > MAX_BLOCK_PAYLOAD)
        length = MAX_BLOCK_PAYLOAD;
    const int result = RunCommand(ORD_XF_WRITE_PAGE1, XFLASH_PAGE1, data, static_cast<uint16_t>(length),
                                  "WRITE calibration-data to XFLASH ...", "CALIB-Write-Error:", 1);
    // The held calibration is updated from the bytes sent only after the sensor accepted them;
    // when DecodeCAL fails, calHeld stays as it was.
    if (result == 1 && DecodeCAL(data, static_cast<std::size_t>(length), Session().calHeld.cal))
        Session().calHeld.known = true;
    return result;
}

int ActivateCalibration(int mode)
{
    DeviceRecords &records = Session().records;
    std::string &szStatus = Session().szStatus;
    HeldCalibration &calHeld = Session().calHeld;
    // mode 0 stops, 1 starts, 2 saves calibration; an unknown mode, a refusal and a failed
    // exchange all return 0, not -1.
    if (mode < 0 || mode > 2 || RefuseWhileBusy())
        return 0;
    uint8_t payload[8];
    uint16_t length = 0;
    const char *text = "STOP calibration ...";
    if (mode == 1) {
        text = "START calibration ...";
    } else if (mode == 2) {
        text = "SAVE calibration ...";
        // Save sends 8 bytes: the slope, then the offset, each as a 32-bit value.
        PutU32(payload, static_cast<uint32_t>(records.cal.UMSLOPE_x16384));
        PutU32(payload + 4, static_cast<uint32_t>(records.cal.UM_OFFSET));
        length = 8;
    }
    FillTxBuf(ORD_CALIB, static_cast<uint16_t>(mode), length ? payload : nullptr, length);
    szStatus = text;
    int result;
    if (DataExchange(static_cast<uint16_t>(HEADER_SIZE + length)) == 1) {
        szStatus += " -> Ok!";
        result = 1;
        if (mode == 2) {
            // The sensor stores slope and offset; the rest of its record stays.
            if (!calHeld.known)
                calHeld.cal = records.cal;
            calHeld.cal.UMSLOPE_x16384 = records.cal.UMSLOPE_x16384;
            calHeld.cal.UM_OFFSET = records.cal.UM_OFFSET;
            calHeld.known = true;
        }
    } else {
        szStatus = LinkTimeoutText("");
        result = 0;
    }
    ShowStatus();
    return result;
}

int GetVERSIONInfo()
{
    LinkState &linkState = Session().linkState;
    std::string &szStatus = Session().szStatus;
    if (RefuseWhileBusy())
        return -1;
    FillTxBuf(ORD_FIRMWARE, 0, nullptr, 0);
    // The wait is announced both in the status line and in the connection log before the exchange
    // blocks.
    ShowStatusText("Waiting for firmware info ...");
    AppendConnStatus("Waiting for firmware info ...\n");
    if (DataExchange(HEADER_SIZE) != 1) {
        // On failure the old version texts stay, and szStatus is set without being shown.
        szStatus = "Timeout - reading firmware info!";
        return -1;
    }
    Session().szFirmwareVersion.clear();
    szStatus.clear();
    Session().szVersion.clear();
    // The text ends at its first zero byte and keeps at most 71 characters.
    const char *text = reinterpret_cast<const char *>(linkState.szReadBuf + HEADER_SIZE);
    Session().szFirmwareVersion.assign(text, strnlen(text, TEXT_MAX));
    // The serial number comes from the reply header's param, not from its payload.
    Session().records.hwinfo.SER_NO = static_cast<int16_t>(linkState.head.param);
    Session().szVersion = MakeVersionText(Session().szFirmwareVersion);
    szStatus = Session().szVersion;
    // Returns the reply's payload length, which can be 0 on success.
    return linkState.head.len;
}

int GetRAW()
{
    // RAW_SIZE as the minimum length guarantees DecodeRAW a whole record; its result is not used.
    return RequestRecord(ORD_RAW, 0, static_cast<uint16_t>(RAW_SIZE), "Transmission successful - Line Ok!",
                         [](const uint8_t *payload) { (void)DecodeRAW(payload, RAW_SIZE, Session().records.raw); });
}

int GetDATA(int param)
{
    // param 0 stores the profile in adbuf, any other value the threshold curve in vtbuf.
    return RequestRecord(ORD_VIDEO, static_cast<uint16_t>(param), 2 * VIDEO_POINTS,
                         "Transmission successful  - Line Ok!", param == 0 ? StoreProfile : StoreThresholdCurve);
}

int ReadCalibDataFromXF(uint8_t *buffer, int length)
{
    LinkState &linkState = Session().linkState;
    std::string &szStatus = Session().szStatus;
    if (RefuseWhileBusy())
        return -1;
    // length is held to 0..MAX_BLOCK_PAYLOAD so the copy and the zero fill stay within it.
    if (length > MAX_BLOCK_PAYLOAD)
        length = MAX_BLOCK_PAYLOAD;
    if (length < 0)
        length = 0;
    FillTxBuf(ORD_XF_READ_PAGE1, XFLASH_PAGE1, nullptr, 0);
    szStatus = "READ XF-PAGE1 calibration data ...";
    int result;
    // A reply without the slope would leave the record's meaning unread; one
    // with the slope but shorter than asked leaves the rest 0.
    const int needed = std::min(length, CAL_READ_MIN);
    if (DataExchange(HEADER_SIZE) == 1 && linkState.head.len >= needed) {
        const int got = std::min(static_cast<int>(linkState.head.len), length);
        // The copy takes the smaller of the reply's length and the asked length, so a longer reply
        // never overruns buffer.
        std::memcpy(buffer, linkState.szReadBuf + HEADER_SIZE, static_cast<std::size_t>(got));
        std::memset(buffer + got, 0, static_cast<std::size_t>(length - got));
        if (DecodeCAL(buffer, static_cast<std::size_t>(length), Session().calHeld.cal))
            Session().calHeld.known = true;
        szStatus = "Read XFLASH-ADDR: 0x" + Hex(XFLASH_PAGE1) + " ... Bytes OK: " + std::to_string(got);
        result = 1;
    } else {
        szStatus = LinkTimeoutText("XFLASH-Write-Error:");
        result = -1;
    }
    ShowStatus();
    return result;
}

int ClearXFLASHpage(uint16_t address)
{
    if (RefuseWhileBusy())
        return -1;
    // Only page starts 0x1000, 0x1100, …, 0x1F00 pass; 0x1180 or 0x2000 are refused without an
    // exchange.
    if (address < XFLASH_FIRST || (address - XFLASH_FIRST) % 0x100 != 0 || address > XFLASH_LAST) {
        Session().szStatus = "Erase error: no valid XFLASH-Address";
        return -1;
    }
    // Page number is the distance from XFLASH_FIRST in 0x100 steps, e.g. 0x1300 gives "PAGE3".
    const std::string pageText = "Erase XFLASH-PAGE" + std::to_string((address - XFLASH_FIRST) / 0x100);
    Session().szStatus = pageText;
    FillTxBuf(ORD_XF_ERASE, address, nullptr, 0);
    if (DataExchange(HEADER_SIZE) == 1) {
        Session().szStatus += " -> Ok!";
        ShowStatus();
        return 0;
    }
    // The error text is only shown; szStatus keeps the page text whatever the exchange wrote.
    Session().szStatus = pageText;
    ShowStatusText(LinkTimeoutText("Erase-Error:"));
    return -1;
}

int WriteXFLASH(uint16_t address, const uint8_t *data, int length)
{
    std::string &szStatus = Session().szStatus;
    if (RefuseWhileBusy())
        return -1;
    szStatus.clear();
    // Only the range is checked here (no page alignment), and this failure returns -2, apart from
    // the link's -1.
    if (address < XFLASH_FIRST || address > XFLASH_LAST) {
        ShowStatusText("XFLASH write-error -2:address out of range!");
        return -2;
    }
    if (!data || length < 0)
        length = 0;
    if (length > MAX_BLOCK_PAYLOAD)
        length = MAX_BLOCK_PAYLOAD;
    FillTxBuf(ORD_XF_WRITE, address, data, static_cast<uint16_t>(length));
    int result;
    if (DataExchange(static_cast<uint16_t>(HEADER_SIZE + length)) == 1) {
        szStatus = "Write XFLASH OK Addr=0x" + Hex(address);
        result = 1;
    } else {
        szStatus = "Write XFLASH Error Addr=0x" + Hex(address);
        result = -1;
    }
    ShowStatus();
    return result;
}

int ReadHardwareBlock(uint8_t *block)
{
    if (RefuseWhileBusy())
        return -1;
    FillTxBuf(ORD_HWBLOCK, HWBLOCK_GUARD, nullptr, 0);
    // On failure or a reply under HWBLOCK_SIZE bytes nothing is copied, so block keeps its
    // contents.
    if (DataExchange(HEADER_SIZE) != 1 || Session().linkState.head.len < HWBLOCK_SIZE)
        return -1;
    std::memcpy(block, Session().linkState.szReadBuf + HEADER_SIZE, HWBLOCK_SIZE);
    return 1;
}
