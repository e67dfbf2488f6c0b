// A serial port for tests that feed the link by hand: its input queue is a
// fixed buffer that the test fills (all at once or piece by piece) and the
// link's reads take from its front. Writes are swallowed. Line errors set by
// the test are reported once, with the first status look that finds bytes
// queued (a line error comes with received bytes). Header-only and without
// allocation, so that fuzz targets can use it as well as unit tests.
#pragma once

#include "link/frame.h"
#include "rt/rt.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

class PiecePort : public ComPortOps {
public:
    static constexpr std::size_t CAPACITY = 3 * FRAME_BUF_SIZE;

    // How a flush of the input queue acts: dropping what is queued (a real
    // port), or keeping it (a test that queues the reply before the request
    // that flushes).
    explicit PiecePort(bool flushDrops = true) : flushDrops_(flushDrops) {}

    // Appends bytes to the input queue, as many as fit; returns how many were queued.
    std::size_t arrive(const uint8_t *bytes, std::size_t n)
    {
        const std::size_t k = std::min(n, CAPACITY - len_);
        std::memcpy(queue_ + len_, bytes, k);
        len_ += k;
        return k;
    }
    // Empties the input queue.
    void clear() { len_ = pos_ = 0; }
    // Bytes queued and not read yet.
    std::size_t waiting() const { return len_ - pos_; }
    // COM_ERR_ bits reported by the next status look that finds bytes queued.
    void raiseLineErrors(int bits) { lineErrors_ = bits; }

    int open(const std::string &, long) override { return 0; }
    void close() override {}
    void setTimeout(double) override {}
    int inQLen() override { return static_cast<int>(waiting()); }
    int outQLen() override { return 0; }
    int read(uint8_t *buf, int n) override
    {
        const std::size_t k = std::min(static_cast<std::size_t>(std::max(n, 0)), waiting());
        std::memcpy(buf, queue_ + pos_, k);
        pos_ += k;
        return static_cast<int>(k);
    }
    int write(const uint8_t *, int n) override { return n; }
    void flushIn() override
    {
        if (flushDrops_)
            clear();
    }
    void flushOut() override {}
    int comStat() override
    {
        const int bits = len_ > 0 ? lineErrors_ : 0;
        lineErrors_ = 0;
        return bits;
    }

private:
    uint8_t queue_[CAPACITY];
    std::size_t len_ = 0;
    std::size_t pos_ = 0;
    int lineErrors_ = 0;
    bool flushDrops_;
};
