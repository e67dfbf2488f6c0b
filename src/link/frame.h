// Frames of the sensor protocol: the 8-byte header, the payload, CRC-8 and the
// transmit and receive buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr int FRAME_BUF_SIZE = 4096;
constexpr int HEADER_SIZE = 8;
// The largest payload a reply may announce: what the receive buffer holds after the header.
constexpr int MAX_REPLY_PAYLOAD = FRAME_BUF_SIZE - HEADER_SIZE;
// The largest block the program sends in one request (XFLASH blocks).
constexpr int MAX_BLOCK_PAYLOAD = 512;
constexpr uint8_t SYNC_BYTE = 0x55;
// Order code of the recorder frame a sensor in RS-232-Mode 1 sends on its own.
constexpr uint8_t REC_FRAME_ORDER = 18;
constexpr uint8_t CRC8_START = 0xAA;

// Copy of the last request header; after a validated reply it carries the
// reply's order code, parameter, length and payload CRC.
struct HEAD {
    uint8_t sync = 0;
    uint8_t order = 0;
    uint16_t param = 0;
    uint16_t len = 0;
    uint8_t dcrc = 0;
    uint8_t hcrc = 0;
};

extern const uint8_t crc8Array[256];

// CRC-8 of count bytes from buffer[start]; 0xAA for an empty range.
uint8_t crc8Update(const uint8_t *buffer, int start, int count, const uint8_t *table);

// The pure header test on any 8 bytes (no status text, no globals).
bool HeaderIsValid(const uint8_t *hdr);
// The fields of 8 header bytes, as they stand (no test).
HEAD DecodeHeader(const uint8_t *hdr);
