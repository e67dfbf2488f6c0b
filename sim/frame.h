// frame.h — the sensor's side of the wire format: CRC-8, the 8-byte header,
// encoding of reply frames and reassembly of request frames from a byte stream.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mxsim {

constexpr uint8_t kSync = 0x55;
constexpr std::size_t kHeaderSize = 8;
constexpr uint8_t kCrcStart = 0xAA;
// The largest payload the sensor accepts in a request (a parameter record is
// 54 bytes, an XFLASH block 512).
constexpr std::size_t kMaxRequestPayload = 512;
// Bytes the request reassembly buffer holds; several requests may arrive in
// one read, so it is larger than one frame.
constexpr std::size_t kRxBufferSize = 4096;

// CRC-8 over n bytes: reflected polynomial 0x8C (x^8 + x^5 + x^4 + 1), start
// value 0xAA, no final inversion, computed bit by bit. The CRC of an empty
// range is 0xAA; a range followed by its own CRC has CRC 0.
uint8_t crc8(const uint8_t* data, std::size_t n, uint8_t start = kCrcStart);

struct Header {
    uint8_t sync = 0;
    uint8_t order = 0;
    uint16_t param = 0;
    uint16_t length = 0;
    uint8_t payloadCrc = 0;
    uint8_t headerCrc = 0;
};

// Eight header bytes with the sync byte, the given fields and a header CRC
// over bytes 0..6.
std::array<uint8_t, kHeaderSize> encodeHeader(uint8_t order, uint16_t param, uint16_t length,
                                              uint8_t payloadCrc);

// A complete frame: header followed by the payload. The payload length must
// fit the 16-bit length field; longer payloads are cut to 65535 bytes.
std::vector<uint8_t> encodeFrame(uint8_t order, uint16_t param, const std::vector<uint8_t>& payload);
// The same into out, reusing its storage.
void encodeFrameInto(uint8_t order, uint16_t param, const std::vector<uint8_t>& payload, std::vector<uint8_t>& out);

// Reads the fields of the eight bytes at h (no validation).
Header decodeHeader(const uint8_t* h);

// True when the CRC over all eight bytes is 0 and byte 0 is the sync byte.
bool headerValid(const uint8_t* h);

std::string toHex(const uint8_t* data, std::size_t n);

struct Request {
    uint8_t order = 0;
    uint16_t param = 0;
    std::vector<uint8_t> payload;
};

// Reassembles requests from the bytes of one link. Bytes are appended with
// feed(); complete requests and rejected frames are taken out with next().
// A header is judged as soon as its eight bytes are present: a bad CRC, a bad
// sync byte or an announced length above kMaxRequestPayload rejects it at
// once (nothing of the announced payload is waited for or copied), and the
// rest of the buffered input is discarded with it.
class RequestParser {
public:
    enum class Kind { Request, BadHeaderCrc, BadSync, TooLong, BadPayloadCrc };
    struct Event {
        Kind kind = Kind::Request;
        Request request;           // Kind::Request
        std::vector<uint8_t> raw;  // the frame bytes as received (header, plus payload if any)
    };

    // Appends up to n bytes; returns how many were taken (fewer when the
    // buffer is full, then call next() and feed the rest).
    std::size_t feed(const uint8_t* data, std::size_t n);
    // Takes out the next complete event; false when only a partial frame (or
    // nothing) is buffered. Every field of ev is set; its buffers are reused,
    // so an event kept by the caller costs no allocation per frame.
    bool next(Event& ev);
    std::size_t buffered() const { return len_; }
    void clear() { len_ = 0; }

private:
    std::array<uint8_t, kRxBufferSize> buf_{};
    std::size_t len_ = 0;
    void drop(std::size_t n);
};

const char* rejectName(RequestParser::Kind k);

}  // namespace mxsim
