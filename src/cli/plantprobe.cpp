// The broker probe: POSIX sockets and OpenSSL with no MQTT library in between,
// so that every answer of the peer (or its silence) can be named.
#include "cli/plantprobe.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The probe's time: every wait ends at the deadline.
class Deadline {
public:
    explicit Deadline(Clock::time_point end) : end_(end) {}
    static Deadline In(int ms) { return Deadline(Clock::now() + std::chrono::milliseconds(ms)); }
    Clock::time_point End() const { return end_; }
    // Milliseconds left, 0 once passed.
    int Left() const
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - Clock::now()).count();
        return left <= 0 ? 0 : static_cast<int>(left);
    }
    // A deadline that leaves the other half of the time for a second try.
    Deadline Half() const { return Deadline(Clock::now() + (end_ - Clock::now()) / 2); }

private:
    Clock::time_point end_;
};

class Socket {
public:
    Socket() = default;
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Socket(Socket &&other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Socket &operator=(Socket &&other) noexcept
    {
        std::swap(fd_, other.fd_);
        return *this;
    }
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;
    int Fd() const { return fd_; }
    bool Open() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

struct Address {
    sockaddr_storage addr {};
    socklen_t size = 0;
};

// Writing to a connection that the peer has reset raises SIGPIPE, which ends the
// process unless handled; OpenSSL writes with write(2), which cannot be told
// otherwise. The probe's thread holds the signal back while it runs and takes
// away a SIGPIPE that was raised meanwhile.
class SigpipeHeld {
public:
    SigpipeHeld()
    {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        wasPending_ = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
        held_ = pthread_sigmask(SIG_BLOCK, &pipe_, &old_) == 0;
    }
    ~SigpipeHeld()
    {
        if (!held_)
            return;
        sigset_t pending;
        sigemptyset(&pending);
        if (!wasPending_ && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
            const timespec none {0, 0};
            sigtimedwait(&pipe_, nullptr, &none);
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    SigpipeHeld(const SigpipeHeld &) = delete;
    SigpipeHeld &operator=(const SigpipeHeld &) = delete;

private:
    sigset_t pipe_ {};
    sigset_t old_ {};
    bool held_ = false;
    bool wasPending_ = false;
};

// OpenSSL's errors are kept per thread, and the probe runs on the MQTT client's
// thread: it starts and ends with an empty queue.
struct OpenSslErrorsCleared {
    OpenSslErrorsCleared() { ERR_clear_error(); }
    ~OpenSslErrorsCleared() { ERR_clear_error(); }
};

std::string Lower(std::string text)
{
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z')
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

std::string ErrnoText(int err) { return Lower(std::strerror(err)); }

// The earliest error in OpenSSL's queue, in words; the queue is emptied.
std::string OpenSslError()
{
    const unsigned long e = ERR_get_error();
    ERR_clear_error();
    if (e == 0)
        return "no reason given";
    if (ERR_SYSTEM_ERROR(e))
        return ErrnoText(static_cast<int>(ERR_GET_REASON(e)));
    if (const char *reason = ERR_reason_error_string(e))
        return reason;
    char text[256];
    ERR_error_string_n(e, text, sizeof text);
    return text;
}

bool IsAddress(const std::string &host)
{
    unsigned char buf[sizeof(in6_addr)];
    return ::inet_pton(AF_INET, host.c_str(), buf) == 1 || ::inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

std::string HostPort(const BrokerTarget &t)
{
    const bool v6 = t.host.find(':') != std::string::npos;
    return (v6 ? "[" + t.host + "]" : t.host) + ":" + std::to_string(t.port);
}

std::string Millis(int ms) { return std::to_string(ms) + " ms"; }

// Text from the peer, fit for one log line: printable ASCII only, at most `max` characters.
std::string Printable(const unsigned char *data, std::size_t size, std::size_t max)
{
    std::string out;
    for (std::size_t i = 0; i < size && out.size() < max; ++i)
        out += (data[i] >= 0x20 && data[i] < 0x7f) ? static_cast<char>(data[i]) : '?';
    return out;
}

// --- the connection -------------------------------------------------------------

// Waits until `fd` is ready for `events` (or has an error); false at the deadline.
bool WaitFor(int fd, short events, const Deadline &deadline)
{
    for (;;) {
        pollfd p {fd, events, 0};
        const int n = ::poll(&p, 1, deadline.Left());
        if (n > 0)
            return true;
        if (n == 0)
            return false;
        if (errno != EINTR)
            return true;   // the next read or write names the fault
    }
}

// The addresses of `host`. An address is taken as it is; a name is looked up
// on a thread of its own, so that a slow resolver cannot hold the probe past
// its deadline (the thread ends by itself when the resolver answers).
bool Resolve(const std::string &host, int port, const Deadline &deadline, std::vector<Address> &out,
             std::string &why)
{
    const std::string service = std::to_string(port);
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    const auto take = [](const addrinfo *list, std::vector<Address> &into) {
        for (const addrinfo *a = list; a; a = a->ai_next) {
            Address address;
            if (a->ai_addrlen > sizeof address.addr)
                continue;
            std::memcpy(&address.addr, a->ai_addr, a->ai_addrlen);
            address.size = a->ai_addrlen;
            into.push_back(address);
        }
    };
    addrinfo *list = nullptr;
    if (IsAddress(host) && ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list) == 0) {
        take(list, out);
        ::freeaddrinfo(list);
        return !out.empty();
    }
    struct Lookup {
        std::mutex lock;
        std::condition_variable done;
        bool finished = false;
        int rc = 0;
        int err = 0;
        std::vector<Address> found;
    };
    auto lookup = std::make_shared<Lookup>();
    hints.ai_flags = AI_NUMERICSERV;
    try {
        std::thread([lookup, host, service, hints, take] {
            addrinfo *found = nullptr;
            const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
            const int err = errno;
            std::lock_guard<std::mutex> guard(lookup->lock);
            lookup->rc = rc;
            lookup->err = err;
            if (rc == 0) {
                take(found, lookup->found);
                ::freeaddrinfo(found);
            }
            lookup->finished = true;
            lookup->done.notify_all();
        }).detach();
    } catch (const std::system_error &e) {
        why = "the host name " + host + " was not looked up (no thread for it: " + e.what() + ")";
        return false;
    }
    std::unique_lock<std::mutex> guard(lookup->lock);
    if (!lookup->done.wait_until(guard, deadline.End(), [&] { return lookup->finished; })) {
        why = "the host name " + host + " was not resolved in time";
        return false;
    }
    if (lookup->rc == EAI_NONAME) {
        why = "the host name " + host + " is not known";
        return false;
    }
    if (lookup->rc != 0) {
        why = "the host name " + host + " could not be resolved (" +
              Lower(lookup->rc == EAI_SYSTEM ? std::strerror(lookup->err) : ::gai_strerror(lookup->rc)) + ")";
        return false;
    }
    out = lookup->found;
    if (out.empty()) {
        why = "the host name " + host + " has no address";
        return false;
    }
    return true;
}

// One TCP connection, non-blocking from the start; closed with errno's value in
// `err` when it failed (ETIMEDOUT when the deadline came first).
Socket Connect(const Address &to, const Deadline &deadline, int &err)
{
    Socket s(::socket(to.addr.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!s.Open()) {
        err = errno;
        return Socket();
    }
    if (::connect(s.Fd(), reinterpret_cast<const sockaddr *>(&to.addr), to.size) == 0)
        return s;
    if (errno != EINPROGRESS) {
        err = errno;
        return Socket();
    }
    if (!WaitFor(s.Fd(), POLLOUT, deadline)) {
        err = ETIMEDOUT;
        return Socket();
    }
    int soError = 0;
    socklen_t size = sizeof soError;
    if (::getsockopt(s.Fd(), SOL_SOCKET, SO_ERROR, &soError, &size) != 0)
        soError = errno;
    if (soError != 0) {
        err = soError;
        return Socket();
    }
    return s;
}

// The first address that takes a connection; `used` is set to it. Otherwise
// the cause in words, from the last address tried.
Socket ConnectAny(const std::vector<Address> &addresses, const Deadline &deadline, int timeoutMs, Address &used,
                  std::string &why)
{
    int err = ETIMEDOUT;
    for (const Address &a : addresses) {
        Socket s = Connect(a, deadline, err);
        if (s.Open()) {
            used = a;
            return s;
        }
        if (deadline.Left() == 0)
            break;
    }
    why = err == ETIMEDOUT ? "connection timed out (no answer within " + Millis(timeoutMs) + ")" : ErrnoText(err);
    return Socket();
}

using SslContext = std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)>;
using SslSession = std::unique_ptr<SSL, decltype(&SSL_free)>;

// What the TLS library saw of the peer (its callbacks fill this in).
struct TlsSeen {
    bool serverHello = false;         // the peer answered the ClientHello as a TLS server
    bool certificateAsked = false;    // it asked for a client certificate
    int alert = -1;                   // the description of the first alert it sent
    long verify = X509_V_OK;          // the first fault of its certificate chain
    int depth = 0;                    // where in the chain: 0 is the broker's own certificate
    std::string names;                // the names of that certificate
    std::string notBefore, notAfter;  // its validity, UTC
};

enum class Io { Done, Closed, Timeout, Failed };

// A connection to the peer, plain or through TLS.
struct Link {
    int fd = -1;
    SSL *ssl = nullptr;
    std::string why;   // the fault of the last call that ended in Io::Failed
};

// What an SSL call's failure means; waits when the library waits for the socket.
Io SslStep(Link &l, int rc, const Deadline &deadline, bool &again)
{
    again = false;
    const int err = SSL_get_error(l.ssl, rc);
    if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
        if (!WaitFor(l.fd, err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline))
            return Io::Timeout;
        again = true;
        return Io::Done;
    }
    if (err == SSL_ERROR_ZERO_RETURN)
        return Io::Closed;
    if (err == SSL_ERROR_SYSCALL) {
        const int sysErr = errno;
        const unsigned long e = ERR_peek_error();
        if (e == 0 && (sysErr == 0 || sysErr == ECONNRESET || sysErr == EPIPE))
            return Io::Closed;
        l.why = e != 0 ? OpenSslError() : ErrnoText(sysErr);
        return Io::Failed;
    }
    if (err == SSL_ERROR_SSL && ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
        ERR_clear_error();
        return Io::Closed;
    }
    l.why = OpenSslError();
    return Io::Failed;
}

Io Handshake(Link &l, const Deadline &deadline)
{
    for (;;) {
        ERR_clear_error();
        const int rc = SSL_connect(l.ssl);
        if (rc == 1)
            return Io::Done;
        bool again = false;
        const Io io = SslStep(l, rc, deadline, again);
        if (!again)
            return io;
    }
}

Io Send(Link &l, const unsigned char *data, std::size_t size, const Deadline &deadline)
{
    std::size_t sent = 0;
    while (sent < size) {
        if (l.ssl) {
            ERR_clear_error();
            const int rc = SSL_write(l.ssl, data + sent, static_cast<int>(size - sent));
            if (rc > 0) {
                sent += static_cast<std::size_t>(rc);
                continue;
            }
            bool again = false;
            const Io io = SslStep(l, rc, deadline, again);
            if (!again)
                return io;
            continue;
        }
        const ssize_t n = ::send(l.fd, data + sent, size - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            if (!WaitFor(l.fd, POLLOUT, deadline))
                return Io::Timeout;
        } else if (n < 0 && (errno == EPIPE || errno == ECONNRESET)) {
            return Io::Closed;
        } else {
            l.why = ErrnoText(n < 0 ? errno : EIO);
            return Io::Failed;
        }
    }
    return Io::Done;
}

// One read of at most `capacity` bytes into `into`; `got` is what arrived.
Io Receive(Link &l, unsigned char *into, std::size_t capacity, std::size_t &got, const Deadline &deadline)
{
    got = 0;
    if (capacity == 0)
        return Io::Done;
    for (;;) {
        if (l.ssl) {
            ERR_clear_error();
            const int rc = SSL_read(l.ssl, into, static_cast<int>(std::min<std::size_t>(capacity, 1 << 20)));
            if (rc > 0) {
                got = std::min(static_cast<std::size_t>(rc), capacity);
                return Io::Done;
            }
            bool again = false;
            const Io io = SslStep(l, rc, deadline, again);
            if (!again)
                return io;
            continue;
        }
        const ssize_t n = ::recv(l.fd, into, capacity, 0);
        if (n > 0) {
            got = std::min(static_cast<std::size_t>(n), capacity);
            return Io::Done;
        }
        if (n == 0)
            return Io::Closed;
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            if (!WaitFor(l.fd, POLLIN, deadline))
                return Io::Timeout;
            continue;
        }
        if (errno == ECONNRESET)
            return Io::Closed;
        l.why = ErrnoText(errno);
        return Io::Failed;
    }
}

// --- MQTT -------------------------------------------------------------------------

// An MQTT 3.1.1 CONNECT: clean session, keep-alive 10 s, a client id of the
// probe's own (at most 23 characters, which every broker takes), nothing else.
std::vector<unsigned char> ConnectPacket()
{
    std::string id = "mx-zelph-probe-" + std::to_string(::getpid());
    id.resize(std::min<std::size_t>(id.size(), 23));
    std::vector<unsigned char> p;
    p.reserve(14 + id.size());
    static const unsigned char head[] = {0x10, 0x00, 0x00, 0x04, 'M',  'Q',  'T',
                                         'T',  0x04, 0x02, 0x00, 0x0a, 0x00, 0x00};
    for (const unsigned char b : head)
        p.push_back(b);
    p[1] = static_cast<unsigned char>(12 + id.size());   // the remaining length: below 128, one byte
    p[13] = static_cast<unsigned char>(id.size());
    for (const char c : id)
        p.push_back(static_cast<unsigned char>(c));
    return p;
}

const unsigned char DISCONNECT[] = {0xe0, 0x00};

// The first bytes of the peer's answer to the CONNECT.
struct Reply {
    unsigned char bytes[64];
    std::size_t size = 0;
    Io end = Io::Done;   // how reading ended: Done once enough was read to judge
    std::string why;     // with Io::Failed
};

Reply ReadReply(Link &l, const Deadline &deadline)
{
    Reply r;
    while (r.size < sizeof r.bytes) {
        std::size_t got = 0;
        const Io io = Receive(l, r.bytes + r.size, sizeof r.bytes - r.size, got, deadline);
        if (io != Io::Done) {
            r.end = io;
            r.why = l.why;
            return r;
        }
        r.size += got;
        // A CONNACK is four bytes; anything else is judged by its first read.
        if (r.bytes[0] != 0x20 || (r.size >= 2 && r.bytes[1] != 0x02) || r.size >= 4)
            return r;
    }
    return r;
}

// A CONNACK of MQTT 3.1.1: 0x20, remaining length 2, the session-present flag, the code.
bool Connack(const Reply &r, int &code)
{
    if (r.size < 4 || r.bytes[0] != 0x20 || r.bytes[1] != 0x02 || (r.bytes[2] & 0xfe) != 0)
        return false;
    code = r.bytes[3];
    return true;
}

// A TLS record (an alert or a handshake) as the peer's answer.
bool TlsRecord(const Reply &r)
{
    return r.size >= 1 && (r.bytes[0] == 0x15 || r.bytes[0] == 0x16) && (r.size < 2 || r.bytes[1] == 0x03);
}

// What the peer did instead of answering with a CONNACK.
std::string Described(const Reply &r, int timeoutMs)
{
    if (r.size == 0) {
        switch (r.end) {
        case Io::Timeout:
            return "it accepted the connection and sent nothing within " + Millis(timeoutMs);
        case Io::Failed:
            return "reading its answer failed: " + r.why;
        default:
            return "it closed the connection without an answer";
        }
    }
    std::size_t text = 0;
    while (text < r.size && r.bytes[text] >= 0x20 && r.bytes[text] < 0x7f)
        ++text;
    if (text >= 4)
        return "it answered \"" + Printable(r.bytes, text, 60) + "\"";
    std::string hex = "it answered bytes";
    for (std::size_t i = 0; i < r.size && i < 8; ++i) {
        char byte[4];
        std::snprintf(byte, sizeof byte, " %02x", r.bytes[i]);
        hex += byte;
    }
    return hex;
}

BrokerDiagnosis NotMqtt(const std::string &where, const std::string &what)
{
    return {"the broker at " + where + " does not speak MQTT (" + what + ")", true, false};
}

BrokerDiagnosis ConnackDiagnosis(int code, const std::string &where, bool tls)
{
    if (code == 0)
        return {std::string("broker connected (MQTT 3.1.1") + (tls ? " over TLS" : "") + ") at " + where, false, true};
    std::string words;
    bool permanent = true;
    switch (code) {
    case 1:
        words = "it does not take MQTT 3.1.1";
        break;
    case 2:
        words = "client id rejected";
        break;
    case 3:
        words = "server unavailable";
        permanent = false;
        break;
    case 4:
        words = "bad user name or password";
        break;
    case 5:
        words = "not authorised";
        break;
    default:
        words = "an unknown reason";
        permanent = false;
        break;
    }
    return {"broker refused: " + words + " (CONNACK code " + std::to_string(code) + " from " + where + ")", permanent,
            true};
}

// --- TLS ----------------------------------------------------------------------------

std::string TimeText(const ASN1_TIME *t)
{
    tm when {};
    if (!t || ASN1_TIME_to_tm(t, &when) != 1)
        return "an unreadable time";
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &when);
    return text;
}

// The host names and addresses a certificate is for (its subject alternative
// names, else its common name), at most a few of them.
std::string CertificateNames(X509 *cert)
{
    std::vector<std::string> names;
    auto *sans = static_cast<GENERAL_NAMES *>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
    for (int i = 0; i < sk_GENERAL_NAME_num(sans) && names.size() < 6; ++i) {
        const GENERAL_NAME *n = sk_GENERAL_NAME_value(sans, i);
        if (n->type == GEN_DNS) {
            const int size = ASN1_STRING_length(n->d.dNSName);
            if (size > 0)
                names.push_back(Printable(ASN1_STRING_get0_data(n->d.dNSName), static_cast<std::size_t>(size), 80));
        } else if (n->type == GEN_IPADD) {
            const int size = ASN1_STRING_length(n->d.iPAddress);
            char text[INET6_ADDRSTRLEN];
            if ((size == 4 || size == 16) &&
                ::inet_ntop(size == 4 ? AF_INET : AF_INET6, ASN1_STRING_get0_data(n->d.iPAddress), text, sizeof text))
                names.push_back(text);
        }
    }
    GENERAL_NAMES_free(sans);
    if (names.empty()) {
        const X509_NAME *subject = X509_get_subject_name(cert);
        const int at = subject ? X509_NAME_get_index_by_NID(subject, NID_commonName, -1) : -1;
        const ASN1_STRING *cn = at >= 0 ? X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at)) : nullptr;
        if (cn && ASN1_STRING_length(cn) > 0)
            names.push_back(Printable(ASN1_STRING_get0_data(cn), static_cast<std::size_t>(ASN1_STRING_length(cn)), 80));
    }
    if (names.empty())
        return "no host";
    std::string out;
    for (const std::string &n : names)
        out += (out.empty() ? "" : ", ") + n;
    return out;
}

int OnVerify(int ok, X509_STORE_CTX *store)
{
    if (ok)
        return 1;
    auto *ssl = static_cast<SSL *>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto *seen = ssl ? static_cast<TlsSeen *>(SSL_get_app_data(ssl)) : nullptr;
    if (seen && seen->verify == X509_V_OK) {
        seen->verify = X509_STORE_CTX_get_error(store);
        seen->depth = X509_STORE_CTX_get_error_depth(store);
        if (X509 *cert = X509_STORE_CTX_get_current_cert(store)) {
            seen->names = CertificateNames(cert);
            seen->notBefore = TimeText(X509_get0_notBefore(cert));
            seen->notAfter = TimeText(X509_get0_notAfter(cert));
        }
    }
    return 0;
}

void OnMessage(int written, int, int type, const void *data, std::size_t size, SSL *, void *arg)
{
    if (written || !arg)
        return;
    auto *seen = static_cast<TlsSeen *>(arg);
    const auto *bytes = static_cast<const unsigned char *>(data);
    if (type == SSL3_RT_HANDSHAKE && size >= 1) {
        if (bytes[0] == SSL3_MT_SERVER_HELLO)
            seen->serverHello = true;
        if (bytes[0] == SSL3_MT_CERTIFICATE_REQUEST)
            seen->certificateAsked = true;
    }
    if (type == SSL3_RT_ALERT && size >= 2 && seen->alert < 0)
        seen->alert = bytes[1];
}

int NoPassphrase(char *, int, int, void *) { return 0; }

// A client context: verifying against the target's CA file with its client
// certificate, or (target null) verifying nothing, to see whether a peer speaks TLS.
SslContext MakeContext(const BrokerTarget *t, std::string &why)
{
    SslContext ctx(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    if (!ctx) {
        why = "TLS: no TLS context (" + OpenSslError() + ")";
        return ctx;
    }
    // A key protected by a pass phrase is refused rather than asked for on the terminal.
    SSL_CTX_set_default_passwd_cb(ctx.get(), NoPassphrase);
    if (!t)
        return ctx;
    if (t->cafile.empty())
        why = "TLS: no CA file was given to verify the broker's certificate";
    else if (SSL_CTX_load_verify_locations(ctx.get(), t->cafile.c_str(), nullptr) != 1)
        why = "TLS: the CA file " + t->cafile + " cannot be used (" + OpenSslError() + ")";
    else if (t->certfile.empty() != t->keyfile.empty())
        why = "TLS: a client certificate needs both its certificate file and its key file";
    else if (!t->certfile.empty() && SSL_CTX_use_certificate_chain_file(ctx.get(), t->certfile.c_str()) != 1)
        why = "TLS: the certificate file " + t->certfile + " cannot be used (" + OpenSslError() + ")";
    else if (!t->keyfile.empty() && SSL_CTX_use_PrivateKey_file(ctx.get(), t->keyfile.c_str(), SSL_FILETYPE_PEM) != 1)
        why = "TLS: the key file " + t->keyfile + " cannot be used (" + OpenSslError() +
              "; a key with a pass phrase is not taken)";
    else if (!t->keyfile.empty() && SSL_CTX_check_private_key(ctx.get()) != 1)
        why = "TLS: the key file " + t->keyfile + " does not belong to the certificate " + t->certfile;
    if (!why.empty())
        ctx.reset();
    return ctx;
}

// A TLS session over `fd` that records what it sees in `seen`; with `verify`,
// the chain and the host name are checked.
SslSession MakeSession(SSL_CTX *ctx, int fd, const std::string &host, bool verify, TlsSeen &seen)
{
    SslSession ssl(SSL_new(ctx), SSL_free);
    if (!ssl || SSL_set_fd(ssl.get(), fd) != 1)
        return SslSession(nullptr, SSL_free);
    SSL_set_app_data(ssl.get(), &seen);
    SSL_set_msg_callback(ssl.get(), OnMessage);
    SSL_set_msg_callback_arg(ssl.get(), &seen);
    X509_VERIFY_PARAM *param = SSL_get0_param(ssl.get());
    if (IsAddress(host)) {
        if (verify)
            X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
    } else {
        SSL_set_tlsext_host_name(ssl.get(), host.c_str());
        if (verify) {
            X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
            X509_VERIFY_PARAM_set1_host(param, host.c_str(), 0);
        }
    }
    SSL_set_verify(ssl.get(), verify ? SSL_VERIFY_PEER : SSL_VERIFY_NONE, verify ? OnVerify : nullptr);
    return ssl;
}

BrokerDiagnosis VerifyFailure(const TlsSeen &seen, const std::string &host)
{
    const std::string why = X509_verify_cert_error_string(seen.verify);
    const std::string which = seen.depth == 0 ? "the broker's certificate" : "a CA certificate in the broker's chain";
    std::string line;
    switch (seen.verify) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        line = "TLS: the broker's certificate is not trusted (unknown CA: " + why +
               "; the CA file holds none of its issuers)";
        break;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        line = "TLS: the broker's certificate is not trusted (self-signed and not in the CA file: " + why + ")";
        break;
    case X509_V_ERR_CERT_HAS_EXPIRED:
        line = "TLS: " + which + " has expired (" + why + ": valid until " + seen.notAfter + ")";
        break;
    case X509_V_ERR_CERT_NOT_YET_VALID:
        line = "TLS: " + which + " is not yet valid (" + why + ": valid from " + seen.notBefore +
               "; is this machine's clock right?)";
        break;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        line = "TLS: the certificate names another host (" + why + ": it is for " + seen.names + ", not " + host + ")";
        break;
    default:
        line = "TLS: " + which + " was not accepted (" + why + ")";
        break;
    }
    return {line, true, false};
}

// An alert's name; OpenSSL's own list lacks those TLS 1.3 added.
std::string AlertName(int alert)
{
    switch (alert) {
    case TLS13_AD_MISSING_EXTENSION:
        return "missing extension";
    case TLS13_AD_CERTIFICATE_REQUIRED:
        return "certificate required";
    case TLS1_AD_NO_APPLICATION_PROTOCOL:
        return "no application protocol";
    default:
        break;
    }
    const std::string name = SSL_alert_desc_string_long(alert);
    return name == "unknown" ? "number " + std::to_string(alert) : name;
}

BrokerDiagnosis AlertFailure(const TlsSeen &seen, bool sentCertificate, const std::string &where)
{
    const std::string name = AlertName(seen.alert);
    const int a = seen.alert;
    if (!sentCertificate && (a == TLS13_AD_CERTIFICATE_REQUIRED ||
                             (seen.certificateAsked && (a == SSL_AD_HANDSHAKE_FAILURE || a == SSL_AD_BAD_CERTIFICATE))))
        return {"TLS: the broker at " + where + " requires a client certificate and none was given (alert: " + name +
                    ")",
                true, false};
    if (sentCertificate && (a == SSL_AD_BAD_CERTIFICATE || a == SSL_AD_UNSUPPORTED_CERTIFICATE ||
                            a == SSL_AD_CERTIFICATE_REVOKED || a == SSL_AD_CERTIFICATE_EXPIRED ||
                            a == SSL_AD_CERTIFICATE_UNKNOWN || a == SSL_AD_UNKNOWN_CA || a == SSL_AD_ACCESS_DENIED ||
                            a == SSL_AD_DECRYPT_ERROR))
        return {"TLS: the broker at " + where + " did not accept the client certificate (alert: " + name + ")", true,
                false};
    // An internal error or a cancel may pass; every other alert names a
    // disagreement of the two sides' set-ups.
    const bool passes = a == SSL_AD_INTERNAL_ERROR || a == SSL_AD_USER_CANCELLED || a == SSL_AD_CLOSE_NOTIFY;
    return {"TLS: the broker at " + where + " ended the connection (alert: " + name + ")", !passes, false};
}

// Ends an MQTT session politely: DISCONNECT, then TLS's close_notify (not waited for).
void Disconnect(Link &l, const Deadline &deadline)
{
    const Deadline soon(std::min(deadline.End(), Clock::now() + std::chrono::milliseconds(200)));
    if (Send(l, DISCONNECT, sizeof DISCONNECT, soon) == Io::Done && l.ssl) {
        ERR_clear_error();
        SSL_shutdown(l.ssl);
    }
    ::shutdown(l.fd, SHUT_RDWR);
}

// A plain MQTT CONNECT over a connection of its own; the answer.
Reply PlainAttempt(const Address &to, const Deadline &deadline, bool &connected, bool &mqtt)
{
    Reply r;
    int err = 0;
    Socket s = Connect(to, deadline, err);
    connected = s.Open();
    mqtt = false;
    if (!connected)
        return r;
    Link l;
    l.fd = s.Fd();
    const std::vector<unsigned char> connect = ConnectPacket();
    const Io sent = Send(l, connect.data(), connect.size(), deadline);
    if (sent == Io::Timeout || sent == Io::Failed) {
        r.end = sent;
        r.why = l.why;
        return r;
    }
    r = ReadReply(l, deadline);
    int code = 0;
    if (Connack(r, code)) {
        mqtt = true;
        Disconnect(l, deadline);
    }
    return r;
}

// Whether the peer answers a ClientHello as a TLS server does (with a ServerHello or an alert).
bool SpeaksTls(const Address &to, const std::string &host, const Deadline &deadline)
{
    int err = 0;
    Socket s = Connect(to, deadline, err);
    std::string why;
    SslContext ctx = MakeContext(nullptr, why);
    if (!s.Open() || !ctx)
        return false;
    TlsSeen seen;
    SslSession ssl = MakeSession(ctx.get(), s.Fd(), host, false, seen);
    if (!ssl)
        return false;
    Link l;
    l.fd = s.Fd();
    l.ssl = ssl.get();
    if (Handshake(l, deadline) == Io::Done) {
        ERR_clear_error();
        SSL_shutdown(l.ssl);
    }
    return seen.serverHello || seen.alert >= 0;
}

BrokerDiagnosis Plain(const BrokerTarget &t, Socket s, const Address &used, const Deadline &deadline, int timeoutMs)
{
    const std::string where = HostPort(t);
    Link l;
    l.fd = s.Fd();
    const std::vector<unsigned char> connect = ConnectPacket();
    Reply r;
    const Io sent = Send(l, connect.data(), connect.size(), deadline);
    if (sent == Io::Done) {
        r = ReadReply(l, deadline);
    } else {
        r.end = sent;
        r.why = l.why;
    }
    int code = 0;
    if (Connack(r, code)) {
        Disconnect(l, deadline);
        return ConnackDiagnosis(code, where, false);
    }
    const std::string speaksTls = "the broker at " + where + " speaks TLS: use mqtts://";
    if (TlsRecord(r))
        return {speaksTls, true, false};
    if (r.size == 0 && r.end == Io::Closed) {
        s = Socket();
        if (SpeaksTls(used, t.host, deadline))
            return {speaksTls, true, false};
    }
    return NotMqtt(where, Described(r, timeoutMs));
}

BrokerDiagnosis OverTls(const BrokerTarget &t, SSL_CTX *ctx, Socket s, const Address &used, const Deadline &deadline,
                        int timeoutMs)
{
    const std::string where = HostPort(t);
    TlsSeen seen;
    SslSession ssl = MakeSession(ctx, s.Fd(), t.host, true, seen);
    if (!ssl)
        return {"TLS: no TLS session (" + OpenSslError() + ")", false, false};
    Link l;
    l.fd = s.Fd();
    l.ssl = ssl.get();
    const Io shaken = Handshake(l, deadline.Half());
    if (shaken != Io::Done) {
        if (seen.verify == X509_V_OK && SSL_get_verify_result(ssl.get()) != X509_V_OK)
            seen.verify = SSL_get_verify_result(ssl.get());
        if (seen.verify != X509_V_OK)
            return VerifyFailure(seen, t.host);
        if (seen.alert >= 0)
            return AlertFailure(seen, !t.certfile.empty(), where);
        if (seen.serverHello) {
            if (shaken == Io::Timeout)
                return {"TLS: the broker at " + where + " did not finish the handshake in time", false, false};
            return {"TLS: the handshake with the broker at " + where + " failed (" +
                        (shaken == Io::Closed ? std::string("it closed the connection") : l.why) + ")",
                    true, false};
        }
        // No TLS answer at all: a plain MQTT CONNECT on a new connection tells
        // a plain broker from a peer that speaks no MQTT.
        ssl.reset();
        s = Socket();
        bool connected = false, mqtt = false;
        const Reply plain = PlainAttempt(used, deadline, connected, mqtt);
        if (mqtt)
            return {"the broker at " + where + " speaks plain MQTT, not TLS: use mqtt://", true, false};
        if (!connected)
            return {"TLS: the broker at " + where + " gave no TLS answer and then took no connection", false, false};
        return NotMqtt(where, Described(plain, timeoutMs));
    }
    const std::vector<unsigned char> connect = ConnectPacket();
    Send(l, connect.data(), connect.size(), deadline);
    // Read even when sending failed: under TLS 1.3 a broker that refuses the
    // client's certificate says so with an alert after the handshake.
    const Reply r = ReadReply(l, deadline);
    int code = 0;
    if (Connack(r, code)) {
        Disconnect(l, deadline);
        return ConnackDiagnosis(code, where, true);
    }
    if (seen.alert >= 0 && seen.alert != SSL_AD_CLOSE_NOTIFY)
        return AlertFailure(seen, !t.certfile.empty(), where);
    return {"the broker at " + where + " does not speak MQTT over TLS (" + Described(r, timeoutMs) + ")", true, false};
}

} // namespace

BrokerDiagnosis DiagnoseBroker(const BrokerTarget &target, int timeoutMs)
{
    timeoutMs = std::max(timeoutMs, 1);
    const Deadline deadline = Deadline::In(timeoutMs);
    const SigpipeHeld sigpipe;
    const OpenSslErrorsCleared errors;
    const std::string where = HostPort(target);
    if (target.host.empty())
        return {"broker not reachable: no host given", true, false};
    if (target.port < 1 || target.port > 65535)
        return {"broker not reachable: " + std::to_string(target.port) + " is no TCP port", true, false};
    // The TLS set-up first: a file that cannot be used is a fault of this side, whatever the network does.
    SslContext ctx(nullptr, SSL_CTX_free);
    if (target.tls) {
        std::string why;
        ctx = MakeContext(&target, why);
        if (!ctx)
            return {why, true, false};
    }
    std::vector<Address> addresses;
    std::string why;
    if (!Resolve(target.host, target.port, deadline, addresses, why))
        return {"broker not reachable: " + why, false, false};
    Address used;
    Socket s = ConnectAny(addresses, deadline, timeoutMs, used, why);
    if (!s.Open())
        return {"broker not reachable: " + why + " (" + where + ")", false, false};
    if (target.tls)
        return OverTls(target, ctx.get(), std::move(s), used, deadline, timeoutMs);
    return Plain(target, std::move(s), used, deadline, timeoutMs);
}
