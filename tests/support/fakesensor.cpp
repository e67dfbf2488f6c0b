/*
 * Plays a scripted sensor for the tests. Frame and Header build an 8-byte header (0x55, order,
 * little-endian param and length, payload CRC, header CRC over the first seven bytes) followed by
 * the payload. Bytes from a loopback TCP client or a pseudo-terminal master all go into the same
 * inbuf_, which onBytes cuts into requests. Each request is recorded and passed to the handler,
 * and schedule sends the returned reply whole or in timed pieces. send writes to the TCP client
 * when one is connected and otherwise to the pty.
 */
#include "fakesensor.h"

#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace fake {

// Works one bit at a time, least significant bit first, starting from 0xAA. When the low bit of
// crc and the low bit of the data byte differ, the shifted crc is xored with 0x8C.
uint8_t Crc8(const uint8_t *data, std::size_t n)
{
    uint8_t crc = 0xAA;
    for (std::size_t i = 0; i < n; ++i) {
        uint8_t b = data[i];
        for (int k = 0; k < 8; ++k) {
            const bool mix = ((crc ^ b) & 1) != 0;
            crc = static_cast<uint8_t>(crc >> 1);
            if (mix)
                crc ^= 0x8C;
            b = static_cast<uint8_t>(b >> 1);
        }
    }
    return crc;
}

std::vector<uint8_t> Header(uint8_t order, uint16_t param, uint16_t length, uint8_t dcrc)
{
    std::vector<uint8_t> h = {0x55, order, static_cast<uint8_t>(param & 0xFF), static_cast<uint8_t>(param >> 8),
                              static_cast<uint8_t>(length & 0xFF), static_cast<uint8_t>(length >> 8), dcrc, 0};
    h[7] = Crc8(h.data(), 7);
    return h;
}

std::vector<uint8_t> Frame(uint8_t order, uint16_t param, const std::vector<uint8_t> &payload)
{
    std::vector<uint8_t> f = Header(order, param, static_cast<uint16_t>(payload.size()),
                                    Crc8(payload.data(), payload.size()));
    f.insert(f.end(), payload.begin(), payload.end());
    return f;
}

FakeSensor::FakeSensor()
{
    // By default every request gets an empty-payload frame with the same order and param 0.
    handler_ = [](const Request &r) { return Reply{Frame(r.order, 0, {}), 0, {}, 0, false}; };
}

FakeSensor::~FakeSensor()
{
    // The notifier is deleted before masterFd_ is closed, so it is never left watching a closed
    // descriptor.
    delete notifier_;
    if (masterFd_ >= 0)
        ::close(masterFd_);
    if (slaveFd_ >= 0)
        ::close(slaveFd_);
    delete client_;
    delete server_;
}

bool FakeSensor::listenTcp()
{
    server_ = new QTcpServer;
    if (!server_->listen(QHostAddress::LocalHost, 0))
        return false;
    QObject::connect(server_, &QTcpServer::newConnection, this, [this]() {
        QTcpSocket *s = server_->nextPendingConnection();
        if (!s)
            return;
        // Only the newest connection is served. Any earlier client is dropped, and bytes left over
        // from it are discarded.
        delete client_;
        client_ = s;
        inbuf_.clear();
        QObject::connect(s, &QTcpSocket::readyRead, this, [this, s]() {
            QByteArray b = s->readAll();
            onBytes(reinterpret_cast<const uint8_t *>(b.constData()), static_cast<std::size_t>(b.size()));
        });
    });
    return true;
}

int FakeSensor::tcpPort() const { return server_ ? server_->serverPort() : 0; }

void FakeSensor::closeClient()
{
    if (client_) {
        client_->disconnectFromHost();
        client_->close();
    }
}

bool FakeSensor::openPty()
{
    char name[128] = {0};
    if (::openpty(&masterFd_, &slaveFd_, name, nullptr, nullptr) != 0)
        return false;
    // Raw mode on the slave makes bytes pass through unchanged, with no line editing and no echo.
    termios t{};
    ::tcgetattr(slaveFd_, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(slaveFd_, TCSANOW, &t);
    ::fcntl(masterFd_, F_SETFL, ::fcntl(masterFd_, F_GETFL) | O_NONBLOCK);
    ptyPath_ = name;
    notifier_ = new QSocketNotifier(masterFd_, QSocketNotifier::Read);
    QObject::connect(notifier_, &QSocketNotifier::activated, this, [this]() {
        uint8_t buf[4096];
        ssize_t n = ::read(masterFd_, buf, sizeof buf);
        if (n > 0)
            onBytes(buf, static_cast<std::size_t>(n));
    });
    return true;
}

void FakeSensor::onBytes(const uint8_t *data, std::size_t n)
{
    inbuf_.insert(inbuf_.end(), data, data + n);
    while (inbuf_.size() >= 8) {
        // The announced payload length comes from bytes 4 and 5. For example, a length of 3 needs
        // 11 buffered bytes before the request is taken out.
        const std::size_t len = inbuf_[4] | (inbuf_[5] << 8);
        if (inbuf_.size() < 8 + len)
            return;
        Request r;
        r.order = inbuf_[1];
        r.param = static_cast<uint16_t>(inbuf_[2] | (inbuf_[3] << 8));
        r.payload.assign(inbuf_.begin() + 8, inbuf_.begin() + 8 + static_cast<long>(len));
        inbuf_.erase(inbuf_.begin(), inbuf_.begin() + 8 + static_cast<long>(len));
        requests.push_back(r);
        schedule(handler_(r));
    }
}

void FakeSensor::send(const std::vector<uint8_t> &bytes)
{
    if (bytes.empty())
        return;
    if (client_) {
        client_->write(reinterpret_cast<const char *>(bytes.data()), static_cast<qint64>(bytes.size()));
        client_->flush();
    } else if (masterFd_ >= 0) {
        std::size_t off = 0;
        while (off < bytes.size()) {
            // Partial writes continue from off. A zero or failed write stops the loop and leaves
            // the rest unsent.
            ssize_t w = ::write(masterFd_, bytes.data() + off, bytes.size() - off);
            if (w <= 0)
                break;
            off += static_cast<std::size_t>(w);
        }
    }
}

void FakeSensor::schedule(const Reply &r)
{
    std::vector<std::vector<uint8_t>> pieces;
    std::size_t prev = 0;
    for (std::size_t cut : r.cuts) {
        // Cuts that are out of order or not inside the reply are skipped. For a 10-byte reply with
        // cuts {4, 2, 12}, only 4 is used, giving pieces [0,4) and [4,10).
        if (cut > prev && cut < r.bytes.size()) {
            pieces.emplace_back(r.bytes.begin() + static_cast<long>(prev), r.bytes.begin() + static_cast<long>(cut));
            prev = cut;
        }
    }
    pieces.emplace_back(r.bytes.begin() + static_cast<long>(prev), r.bytes.end());
    int at = r.delayMs;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        auto piece = pieces[i];
        const bool last = i + 1 == pieces.size();
        const bool closeAfter = r.closeAfter && last;
        auto act = [this, piece, closeAfter]() {
            send(piece);
            if (closeAfter)
                closeClient();
        };
        // With no delay the first piece goes out synchronously, inside onBytes. Each later piece
        // is sent pieceGapMs after the one before it.
        if (at == 0 && i == 0)
            act();
        else
            QTimer::singleShot(at, this, act);
        at += r.pieceGapMs;
    }
}

} // namespace fake
