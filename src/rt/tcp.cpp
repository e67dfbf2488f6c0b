// The TCP client: one conversation per handle over QTcpSocket, with a client
// callback for arriving data and for the server closing the connection.
#include "rt/rt.h"

#include <QTcpSocket>

#include <map>

namespace {
struct Conversation {
    QTcpSocket *socket = nullptr;
    TcpCallbackPtr cb = nullptr;
    void *data = nullptr;
};

std::map<unsigned, Conversation> g_conversations;
unsigned g_nextHandle = 1;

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
    if (port <= 0 || port > 65535 || host.empty())
        return -9;
    auto *s = new QTcpSocket;
    s->connectToHost(QString::fromStdString(host), static_cast<quint16>(port));
    if (!s->waitForConnected(timeoutMs)) {
        QAbstractSocket::SocketError err = s->error();
        delete s;
        switch (err) {
        case QAbstractSocket::SocketTimeoutError: return -11;
        case QAbstractSocket::ConnectionRefusedError: return -4;
        case QAbstractSocket::HostNotFoundError: return -2;
        default: return -2;
        }
    }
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
    qint64 w = s->write(static_cast<const char *>(buf), static_cast<qint64>(n));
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
    return static_cast<int>(s->readAll().size());
}
