// frame.cpp — CRC-8, header encoding and request reassembly of the simulated sensor.
#include "frame.h"

#include <algorithm>
#include <cstring>

namespace mxsim {

// The register is shifted right and XORed with the polynomial whenever the bit shifted out is 1,
// so each byte is taken lowest bit first; as there is no final step, passing an earlier result as
// start continues one CRC over a second range.
uint8_t crc8(const uint8_t* data, std::size_t n, uint8_t start) {
    uint8_t crc = start;
    for (std::size_t i = 0; i < n; ++i) {
        crc = static_cast<uint8_t>(crc ^ data[i]);
        for (int bit = 0; bit < 8; ++bit) {
            if (crc & 0x01u)
                crc = static_cast<uint8_t>((crc >> 1) ^ 0x8Cu);
            else
                crc = static_cast<uint8_t>(crc >> 1);
        }
    }
    return crc;
}

std::array<uint8_t, kHeaderSize> encodeHeader(uint8_t order, uint16_t param, uint16_t length,
                                              uint8_t payloadCrc) {
    std::array<uint8_t, kHeaderSize> h{};
    h[0] = kSync;
    h[1] = order;
    // Both 16-bit fields go out low byte first: param 0x1234 gives h[2] = 0x34 and h[3] = 0x12.
    h[2] = static_cast<uint8_t>(param & 0xFFu);
    h[3] = static_cast<uint8_t>(param >> 8);
    h[4] = static_cast<uint8_t>(length & 0xFFu);
    h[5] = static_cast<uint8_t>(length >> 8);
    h[6] = payloadCrc;
    // Storing the CRC of bytes 0..6 in byte 7 is what makes the CRC over all eight bytes 0, the
    // test that headerValid() and RequestParser::next() apply.
    h[7] = crc8(h.data(), 7);
    return h;
}

std::vector<uint8_t> encodeFrame(uint8_t order, uint16_t param, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> out;
    encodeFrameInto(order, param, payload, out);
    return out;
}

void encodeFrameInto(uint8_t order, uint16_t param, const std::vector<uint8_t>& payload, std::vector<uint8_t>& out) {
    // The CRC, the length field and the copied bytes all use the clamped n, so a cut frame still
    // agrees with its own header.
    const std::size_t n = std::min<std::size_t>(payload.size(), 0xFFFFu);
    const uint8_t pcrc = crc8(payload.data(), n);
    const auto h = encodeHeader(order, param, static_cast<uint16_t>(n), pcrc);
    out.resize(kHeaderSize + n);
    std::memcpy(out.data(), h.data(), kHeaderSize);
    // The test keeps memcpy from being called with the data pointer of an empty payload.
    if (n > 0) std::memcpy(out.data() + kHeaderSize, payload.data(), n);
}

Header decodeHeader(const uint8_t* h) {
    Header r;
    r.sync = h[0];
    r.order = h[1];
    r.param = static_cast<uint16_t>(h[2] | (h[3] << 8));
    r.length = static_cast<uint16_t>(h[4] | (h[5] << 8));
    r.payloadCrc = h[6];
    r.headerCrc = h[7];
    return r;
}

bool headerValid(const uint8_t* h) { return crc8(h, kHeaderSize) == 0 && h[0] == kSync; }

std::string toHex(const uint8_t* data, std::size_t n) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        s.push_back(digits[data[i] >> 4]);
        s.push_back(digits[data[i] & 0x0F]);
    }
    return s;
}

std::size_t RequestParser::feed(const uint8_t* data, std::size_t n) {
    const std::size_t room = buf_.size() - len_;
    const std::size_t take = std::min(room, n);
    if (take > 0) std::memcpy(buf_.data() + len_, data, take);
    len_ += take;
    return take;
}

// Moving the remaining bytes to the front keeps the next header at buf_[0], where next() looks for
// it.
void RequestParser::drop(std::size_t n) {
    if (n >= len_) {
        len_ = 0;
        return;
    }
    std::memmove(buf_.data(), buf_.data() + n, len_ - n);
    len_ -= n;
}

bool RequestParser::next(Event& ev) {
    if (len_ < kHeaderSize) return false;
    const uint8_t* h = buf_.data();
    // Cleared first so that a reject event carries no order, parameter or payload left over from
    // an earlier request.
    ev.request.order = 0;
    ev.request.param = 0;
    ev.request.payload.clear();
    if (crc8(h, kHeaderSize) != 0 || h[0] != kSync) {
        // The CRC is tested first, so eight bytes that fail both tests are reported as
        // BadHeaderCrc.
        ev.kind = crc8(h, kHeaderSize) != 0 ? Kind::BadHeaderCrc : Kind::BadSync;
        ev.raw.assign(h, h + kHeaderSize);
        len_ = 0;  // the line is out of step: forget everything buffered
        return true;
    }
    const Header hd = decodeHeader(h);
    // Judged on the eight header bytes alone: a header announcing 60000 bytes is rejected at once,
    // and such a frame could not fit the 4096-byte buffer anyway.
    if (hd.length > kMaxRequestPayload) {
        ev.kind = Kind::TooLong;
        ev.raw.assign(h, h + kHeaderSize);
        len_ = 0;
        return true;
    }
    const std::size_t total = kHeaderSize + hd.length;
    if (len_ < total) return false;  // payload still on its way
    const uint8_t* p = h + kHeaderSize;
    // For a zero-length request the CRC of the empty range is kCrcStart, so the header must carry
    // that value.
    if (crc8(p, hd.length) != hd.payloadCrc) {
        ev.kind = Kind::BadPayloadCrc;
        ev.raw.assign(h, h + total);
        len_ = 0;
        return true;
    }
    ev.kind = Kind::Request;
    ev.request.order = hd.order;
    ev.request.param = hd.param;
    ev.request.payload.assign(p, p + hd.length);
    ev.raw.assign(h, h + total);
    // Only a good request removes just its own bytes, so a following request already buffered
    // stays for the next call; every reject above empties the whole buffer instead.
    drop(total);
    return true;
}

const char* rejectName(RequestParser::Kind k) {
    switch (k) {
        case RequestParser::Kind::Request: return "none";
        case RequestParser::Kind::BadHeaderCrc: return "bad-header-crc";
        case RequestParser::Kind::BadSync: return "bad-sync";
        case RequestParser::Kind::TooLong: return "too-long";
        case RequestParser::Kind::BadPayloadCrc: return "bad-payload-crc";
    }
    return "?";
}

}  // namespace mxsim
