// A small scripted sensor for the unit tests, on the test's own event loop:
// a TCP server on loopback or the master side of a pseudo-terminal. Its frame
// code is its own (bitwise CRC), written from the protocol tables.
#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QTcpServer;
class QTcpSocket;
class QSocketNotifier;

namespace fake {

uint8_t Crc8(const uint8_t *data, std::size_t n);   // bitwise, start 0xAA
// A complete frame: header (with both CRCs) and payload.
std::vector<uint8_t> Frame(uint8_t order, uint16_t param, const std::vector<uint8_t> &payload);
// A header announcing `length` bytes whose payload CRC is `dcrc`, without payload.
std::vector<uint8_t> Header(uint8_t order, uint16_t param, uint16_t length, uint8_t dcrc);

struct Request {
    uint8_t order = 0;
    uint16_t param = 0;
    std::vector<uint8_t> payload;
};

struct Reply {
    std::vector<uint8_t> bytes;     // what to send (may be empty: no reply)
    int delayMs = 0;                // before the first byte
    std::vector<std::size_t> cuts;  // split points for a reply in pieces
    int pieceGapMs = 0;
    bool closeAfter = false;        // close the connection after sending
};

class FakeSensor : public QObject {
public:
    using Handler = std::function<Reply(const Request &)>;

    FakeSensor();
    ~FakeSensor() override;

    bool listenTcp();          // picks a free loopback port
    int tcpPort() const;
    bool openPty();            // creates a pseudo-terminal; the panel opens ptyPath()
    std::string ptyPath() const { return ptyPath_; }
    void closeClient();        // the sensor closes the TCP connection
    // Writes bytes at once, outside any request (on TCP as far as the connection takes them).
    void sendNow(const std::vector<uint8_t> &bytes) { send(bytes); }
    void sendUnasked(const Reply &r) { schedule(r); }   // a frame the sensor sends on its own

    void setHandler(Handler h) { handler_ = std::move(h); }
    std::vector<Request> requests;

private:
    void onBytes(const uint8_t *data, std::size_t n);
    void send(const std::vector<uint8_t> &bytes);
    void schedule(const Reply &r);

    Handler handler_;
    std::vector<uint8_t> inbuf_;
    QTcpServer *server_ = nullptr;
    QTcpSocket *client_ = nullptr;
    int masterFd_ = -1;
    int slaveFd_ = -1;
    QSocketNotifier *notifier_ = nullptr;
    std::string ptyPath_;
};

} // namespace fake
