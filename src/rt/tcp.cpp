// The TCP client: one conversation per handle over QTcpSocket, with a client
// callback for arriving data and for the server closing the connection.
#include "rt/rt.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QHostInfo>
#include <QTcpSocket>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <cerrno>
#include <sys/socket.h>

#ifdef Q_OS_UNIX
#include <poll.h>
#include <sys/socket.h>
#endif

namespace {
struct Conversation {
    QTcpSocket *socket = nullptr;
    TcpCallbackPtr cb = nullptr;
    void *data = nullptr;
};

std::map<unsigned, Conversation> g_conversations;
unsigned g_nextHandle = 1;
std::function<std::vector<std::string>(const std::string &)> g_resolverHook;

std::vector<std::string> SystemResolve(const std::string &host)
{
    std::vector<std::string> addresses;
    const QHostInfo info = QHostInfo::fromName(QString::fromStdString(host));
    for (const QHostAddress &a : info.addresses())
        addresses.push_back(a.toString().toStdString());
    return addresses;
}

// Looks a host name up on a helper thread and waits for it at most until the
// deadline. False when the deadline came first: the lookup then finishes on its own.
bool ResolveBefore(const std::string &host, const QDeadlineTimer &deadline, std::vector<std::string> &addresses)
{
    struct Lookup {
        std::mutex m;
        std::condition_variable done;
        bool finished = false;
        std::vector<std::string> addresses;
    };
    auto lookup = std::make_shared<Lookup>();
    auto resolve = g_resolverHook ? g_resolverHook : SystemResolve;
    std::thread([lookup, resolve, host]() {
        std::vector<std::string> found = resolve(host);
        std::lock_guard<std::mutex> lock(lookup->m);
        lookup->addresses = std::move(found);
        lookup->finished = true;
        lookup->done.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(lookup->m);
    const auto left = std::chrono::milliseconds(deadline.remainingTime());
    if (!lookup->done.wait_for(lock, left, [&lookup]() { return lookup->finished; }))
        return false;
    addresses = std::move(lookup->addresses);
    return true;
}

int ConnectError(QAbstractSocket::SocketError err)
{
    switch (err) {
    case QAbstractSocket::SocketTimeoutError: return TCP_ERR_TIMEOUT;
    case QAbstractSocket::ConnectionRefusedError: return TCP_ERR_REFUSED;
    case QAbstractSocket::HostNotFoundError: return TCP_ERR_HOST_UNKNOWN;
    default: return TCP_ERR_CANNOT_CONNECT;
    }
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Four decimal numbers 0..255 joined by dots; `canonical` gets them without leading zeros.
bool ParseIPv4(const std::string &text, std::string *canonical)
{
    std::string out;
    std::size_t pos = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (pos >= text.size() || text[pos] != '.')
                return false;
            ++pos;
        }
        std::size_t digits = 0;
        int value = 0;
        while (pos < text.size() && IsDigit(text[pos]) && digits < 4) {
            value = value * 10 + (text[pos] - '0');
            ++pos;
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255)
            return false;
        out += (part > 0 ? "." : "") + std::to_string(value);
    }
    if (pos != text.size())
        return false;
    if (canonical)
        *canonical = out;
    return true;
}

bool IsIPv6(const std::string &text)
{
    if (text.find(':') == std::string::npos)
        return false;
    QHostAddress a;
    return a.setAddress(QString::fromStdString(text)) && a.protocol() == QAbstractSocket::IPv6Protocol;
}

bool IsHostName(const std::string &text)
{
    std::string name = text;
    if (!name.empty() && name.back() == '.')
        name.pop_back();
    if (name.empty() || name.size() > 253)
        return false;
    std::size_t start = 0;
    bool lastAllDigits = false;
    for (;;) {
        const std::size_t dot = name.find('.', start);
        const std::size_t end = dot == std::string::npos ? name.size() : dot;
        const std::size_t len = end - start;
        if (len == 0 || len > 63 || name[start] == '-' || name[end - 1] == '-')
            return false;
        lastAllDigits = true;
        for (std::size_t i = start; i < end; ++i) {
            const char c = name[i];
            const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            if (!letter && !IsDigit(c) && c != '-')
                return false;
            if (!IsDigit(c))
                lastAllDigits = false;
        }
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    return !lastAllDigits;
}

// Reads and drops what the operating system holds for a socket (Qt's socket is
// non-blocking). `ended` tells whether the drain met the connection's end (the
// peer closed or reset it) rather than an empty queue.
qint64 DrainSocket(qintptr fd, bool &ended)
{
    ended = false;
    if (fd < 0)
        return 0;
    char scratch[4096];
    qint64 dropped = 0;
    for (;;) {
        const ssize_t n = ::recv(static_cast<int>(fd), scratch, sizeof scratch, MSG_DONTWAIT);
        if (n > 0) {
            dropped += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        ended = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        return dropped;
    }
}

QTcpSocket *Socket(unsigned handle)
{
    auto it = g_conversations.find(handle);
    return it == g_conversations.end() ? nullptr : it->second.socket;
}

void Drop(unsigned handle)
{
    auto it = g_conversations.find(handle);
    if (it == g_conversations.end())
        return;
    QTcpSocket *s = it->second.socket;
    g_conversations.erase(it);
    QObject::disconnect(s, nullptr, nullptr, nullptr);
    s->abort();
    s->deleteLater();
}
} // namespace

int ConnectToTCPServer(unsigned *handle, int port, const std::string &host, TcpCallbackPtr cb,
                       void *callbackData, int timeoutMs)
{
    if (handle)
        *handle = 0;
    if (port <= 0 || port > 65535)
        return TCP_ERR_BAD_PARAMETER;
    // The limit covers the host-name lookup as well as the connect.
    const QDeadlineTimer deadline(timeoutMs);
    std::vector<std::string> addresses;
    std::string v4;
    if (ParseIPv4(host, &v4)) {
        addresses.push_back(v4);
    } else if (IsIPv6(host)) {
        addresses.push_back(host);
    } else if (IsHostName(host)) {
        if (!ResolveBefore(host, deadline, addresses))
            return TCP_ERR_TIMEOUT;
        if (addresses.empty())
            return TCP_ERR_HOST_UNKNOWN;
    } else {
        // Neither an address nor a name: nothing is looked up.
        return TCP_ERR_BAD_PARAMETER;
    }
    auto *s = new QTcpSocket;
    QAbstractSocket::SocketError err = QAbstractSocket::HostNotFoundError;
    bool connected = false;
    for (const std::string &address : addresses) {
        s->connectToHost(QHostAddress(QString::fromStdString(address)), static_cast<quint16>(port));
        connected = s->waitForConnected(static_cast<int>(deadline.remainingTime()));
        if (connected)
            break;
        err = deadline.hasExpired() ? QAbstractSocket::SocketTimeoutError : s->error();
        s->abort();
        if (deadline.hasExpired())
            break;
    }
    if (!connected) {
        delete s;
        return ConnectError(err);
    }
    s->setReadBufferSize(TCP_READ_BUFFER_SIZE);
    s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    unsigned h = g_nextHandle++;
    if (g_nextHandle == 0)
        g_nextHandle = 1;
    g_conversations[h] = Conversation{s, cb, callbackData};
    QObject::connect(s, &QTcpSocket::readyRead, [h]() {
        auto it = g_conversations.find(h);
        if (it != g_conversations.end() && it->second.cb)
            it->second.cb(h, TCP_DATAREADY, 0, it->second.data);
    });
    QObject::connect(s, &QTcpSocket::disconnected, [h]() {
        auto it = g_conversations.find(h);
        if (it == g_conversations.end())
            return;
        TcpCallbackPtr callback = it->second.cb;
        void *data = it->second.data;
        Drop(h);
        if (callback)
            callback(h, TCP_DISCONNECT, 0, data);
    });
    if (handle)
        *handle = h;
    return 0;
}

int ClientTCPRead(unsigned handle, void *buf, std::size_t n, unsigned timeoutMs)
{
    QTcpSocket *s = Socket(handle);
    if (!s)
        return -12;
    if (n == 0)
        return 0;
#ifdef Q_OS_UNIX
    // Nothing waits in the socket's own buffer: take what the system holds
    // directly (the bytes in that buffer, when there are any, are older and go first).
    if (s->bytesAvailable() == 0 && s->state() == QAbstractSocket::ConnectedState) {
        const ssize_t r = ::recv(static_cast<int>(s->socketDescriptor()), buf, n, MSG_DONTWAIT);
        if (r > 0)
            return static_cast<int>(r);
        // Nothing there, or the peer closed (the socket finds that out itself on its next read).
    }
#endif
    if (s->bytesAvailable() == 0 && !s->waitForReadyRead(static_cast<int>(timeoutMs)))
        return 0;
    qint64 got = s->read(static_cast<char *>(buf), static_cast<qint64>(n));
    return got < 0 ? -7 : static_cast<int>(got);
}

int ClientTCPWrite(unsigned handle, const void *buf, std::size_t n, unsigned timeoutMs)
{
    QTcpSocket *s = Socket(handle);
    if (!s)
        return -12;
    std::size_t sent = 0;
#ifdef Q_OS_UNIX
    // Nothing queued before it: hand the bytes to the socket at once, without
    // the socket's write buffer and its write notifier, which cost a round of
    // event-loop wake-ups per request. What the socket does not take at once
    // goes the usual way below.
    const qintptr fd = s->socketDescriptor();
    if (fd >= 0 && s->bytesToWrite() == 0 && s->state() == QAbstractSocket::ConnectedState) {
        const ssize_t r = ::send(static_cast<int>(fd), buf, n, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (r > 0)
            sent = static_cast<std::size_t>(r);
        if (sent == n)
            return static_cast<int>(n);
    }
#endif
    qint64 w = s->write(static_cast<const char *>(buf) + sent, static_cast<qint64>(n - sent));
    if (w >= 0)
        w += static_cast<qint64>(sent);
    if (w < 0)
        return -8;
    s->flush();
    if (s->bytesToWrite() > 0)
        s->waitForBytesWritten(static_cast<int>(timeoutMs));
    return static_cast<int>(w);
}

int DisconnectFromTCPServer(unsigned handle)
{
    if (!Socket(handle))
        return -12;
    Drop(handle);
    return 0;
}

int ClientTCPDiscardPending(unsigned handle)
{
    QTcpSocket *s = Socket(handle);
    if (!s)
        return 0;
    // Qt's buffer (when it holds anything; reading an empty one allocates), then
    // what the operating system holds and no event has read yet.
    qint64 dropped = s->bytesAvailable() > 0 ? s->readAll().size() : 0;
    bool ended = false;
    dropped += DrainSocket(s->socketDescriptor(), ended);
    // The peer closed while the bytes before its close stood unread (a reply
    // that overflowed the buffer): the socket never saw the close. It reads it
    // now, reports it and closes the conversation (TCP_DISCONNECT), so that a
    // sensor that went away is not taken for an open link.
    if (ended)
        s->waitForReadyRead(0);
    return dropped > INT32_MAX ? INT32_MAX : static_cast<int>(dropped);
}

int ClientTCPInQLen(unsigned handle)
{
    QTcpSocket *s = Socket(handle);
    return s ? static_cast<int>(s->bytesAvailable()) : 0;
}

bool IsValidHostText(const std::string &text) { return ParseIPv4(text, nullptr) || IsIPv6(text) || IsHostName(text); }

void SetHostResolverHook(std::function<std::vector<std::string>(const std::string &)> hook)
{
    g_resolverHook = std::move(hook);
}

int ClientTCPWaitForData(unsigned handle, int timeoutMs)
{
#ifdef Q_OS_UNIX
    auto it = g_conversations.find(handle);
    if (it == g_conversations.end() || !it->second.cb ||
        it->second.socket->state() != QAbstractSocket::ConnectedState)
        return -12;
    QTcpSocket *s = it->second.socket;
    const TcpCallbackPtr cb = it->second.cb;
    void *data = it->second.data;
    // Bytes already taken in by the socket but not yet read: hand them over
    // without blocking, unless the callback leaves them where they are.
    const qint64 buffered = s->bytesAvailable();
    if (buffered > 0) {
        cb(handle, TCP_DATAREADY, 0, data);
        if (Socket(handle) != s || s->bytesAvailable() < buffered)
            return 1;
    }
    // Block on the descriptor (and the wake descriptor) once; the callback then
    // reads what arrived straight from the system (ClientTCPRead).
    switch (WaitOnDescriptor(static_cast<int>(s->socketDescriptor()), timeoutMs)) {
    case DescriptorWait::Readable:
        cb(handle, TCP_DATAREADY, 0, data);
        return 1;
    case DescriptorWait::HungUp:
        // An error or a hang-up: the socket finds it at once, reports it and
        // closes the conversation (TCP_DISCONNECT).
        s->waitForReadyRead(0);
        return 0;
    default:
        return 0;
    }
#else
    (void)handle;
    (void)timeoutMs;
    return -12;
#endif
}

namespace {
int TcpPending(unsigned handle)
{
    QTcpSocket *s = Socket(handle);
    return s ? static_cast<int>(s->bytesAvailable()) : -12;
}
int TcpRead(unsigned handle, uint8_t *buf, int n, int timeoutMs)
{
    return n < 0 ? 0 : ClientTCPRead(handle, buf, static_cast<std::size_t>(n), static_cast<unsigned>(timeoutMs));
}
int TcpWrite(unsigned handle, const uint8_t *buf, int n, int timeoutMs)
{
    return n < 0 ? 0 : ClientTCPWrite(handle, buf, static_cast<std::size_t>(n), static_cast<unsigned>(timeoutMs));
}
int TcpFlushInput(unsigned handle) { return ClientTCPDiscardPending(handle); }
int TcpWaitReadable(unsigned handle, int ms) { return ClientTCPWaitForData(handle, ms); }
// A TCP connection reports no line errors: its own checks repair what the wire spoils.
int TcpLineErrors(unsigned) { return 0; }
int TcpClose(unsigned handle) { return DisconnectFromTCPServer(handle); }
} // namespace

const LinkOps TCP_LINK_OPS = {
    LINK_TCP, true, TcpPending, TcpRead, TcpWrite, TcpFlushInput, TcpWaitReadable, TcpLineErrors, TcpClose,
};
