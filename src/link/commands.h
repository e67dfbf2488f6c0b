// The orders the panel sends and the small command functions that wrap one
// order each: build the request, exchange it, store the reply, report.
#pragma once

#include "link/frame.h"
#include "link/session.h"

#include <cstdint>
#include <string>

enum OrderCode : uint8_t {
    ORD_WRITE_PSET_RAM = 1,
    ORD_READ_PSET_RAM = 2,
    ORD_WRITE_PSET_EE = 3,
    ORD_READ_PSET_EE = 4,
    ORD_ECHO = 5,
    ORD_TEACH = 6,
    ORD_FIRMWARE = 7,
    ORD_RAW = 8,
    ORD_VIDEO = 9,
    ORD_HWINFO = 10,
    ORD_RESET = 11,
    ORD_CALIB = 12,
    ORD_VTHD_RAM = 13,
    ORD_VTHD_EE = 14,
    ORD_REC_FRAME = REC_FRAME_ORDER,
    ORD_XF_WRITE_PAGE1 = 23,
    ORD_XF_READ_PAGE1 = 24,
    ORD_XF_ERASE = 180,
    ORD_XF_WRITE = 182,
    ORD_BAUDRATE = 190,
    ORD_HWBLOCK = 194,
};

// Parameter of the hardware-block request: a guard value fixed by the sensor firmware.
constexpr uint16_t HWBLOCK_GUARD = 0xA55A;
constexpr uint16_t XFLASH_PAGE1 = 0x1100;
constexpr uint16_t XFLASH_FIRST = 0x1000;
constexpr uint16_t XFLASH_LAST = 0x1FFF;

constexpr int FIRMWARE_TEXT_SIZE = 72;

// Error text of a command by link type: prefix + "Timeout RS232-Line!" or "Timeout TCP-Server-error!".
std::string LinkTimeoutText(const std::string &prefix);

// Every command function refuses at once, touching nothing, while another exchange
// waits for its reply (RefuseWhileBusy). A reply whose payload is shorter than the
// record or block it fills fails with the function's failure text and leaves the
// record as it was.
[[nodiscard]] int PushTEACH();
[[nodiscard]] int PushRESET();
[[nodiscard]] int ActivateCalibration(int mode);
[[nodiscard]] int GetVERSIONInfo();
[[nodiscard]] int GetRAW();
[[nodiscard]] int GetDATA(int param);
[[nodiscard]] int WriteVideoDataToRAM(uint16_t level);
[[nodiscard]] int WriteVideoDataToEE(uint16_t level);
[[nodiscard]] int WriteCalibDataToXF(const uint8_t *data, int length);
// Reads the calibration page into buffer[0..length). Older sensors answer with
// the record's first 16 bytes only (up to the slope, no offset and range): a
// reply that holds at least those is taken and the bytes it lacks read as 0;
// a shorter one fails.
[[nodiscard]] int ReadCalibDataFromXF(uint8_t *buffer, int length);
constexpr int CAL_READ_MIN = 16;
[[nodiscard]] int ClearXFLASHpage(uint16_t address);
[[nodiscard]] int WriteXFLASH(uint16_t address, const uint8_t *data, int length);

// The sensor's 512-byte hardware-information block (order 194) into `block`.
// Returns 1, or -1 when the exchange failed or the reply was shorter than 512
// bytes (the block is then left as it was). Writes no status text.
constexpr int HWBLOCK_SIZE = 512;
[[nodiscard]] int ReadHardwareBlock(uint8_t *block);

// Splits a firmware text into the short version text.
std::string MakeVersionText(const std::string &firmware);
