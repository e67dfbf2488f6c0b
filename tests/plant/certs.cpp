/*
 * Builds TLS fixtures for broker-connection tests by running the openssl command into a folder,
 * and offers two loopback peers that misbehave. TestCerts::Make makes two self-signed CAs first.
 * It then issues leaf certificates from them in two steps: a key with a signing request, then an
 * x509 signing. Last, it signs an already expired certificate through openssl's ca subcommand,
 * using a small config and database of its own. GarbageServer owns a listener and a polling thread
 * that answers clients with a fixed reply. FullPort fills a zero-backlog listener's queue so that
 * later connects get no answer.
 */
#include "certs.h"

#include <QProcess>
#include <QStringList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <vector>

namespace {

// Runs the openssl command; false with its own words in `error`.
bool OpenSsl(const std::vector<std::string> &args, std::string &error)
{
    // Each argument is its own list entry, so subjects with slashes reach openssl unsplit, with no
    // shell in between.
    QStringList list;
    for (const std::string &a : args)
        list << QString::fromStdString(a);
    QProcess p;
    // Merged channels put diagnostics and output in one stream, so readAll below returns the error
    // text whichever stream openssl used.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("openssl", list);
    if (!p.waitForStarted(10000)) {
        error = "the openssl command did not start (is it installed?)";
        return false;
    }
    // A timeout, a crash and a nonzero exit all count as failure. args.front() names the
    // subcommand in the message, so args must not be empty.
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        error = "openssl " + args.front() + " failed: " + p.readAll().toStdString();
        return false;
    }
    return true;
}

// Small keys made fast: EC P-256.
const std::vector<std::string> NEW_KEY = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};

// Takes a by value, so the caller's vector is copied and extended; the result is a followed by b,
// used to splice NEW_KEY into each argument list.
std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

bool SelfSigned(const std::string &name, const std::string &subject, const std::string &extension,
                std::string &pem, std::string &key, std::string &error)
{
    pem = name + ".pem";
    key = name + ".key";
    std::vector<std::string> args = Join({"req", "-x509"}, NEW_KEY);
    args = Join(args, {"-days", "2", "-subj", subject, "-keyout", key, "-out", pem});
    // With an empty extension no -addext is passed, so the CAs get openssl's defaults while the
    // self-signed server certificate gets its IP subjectAltName.
    if (!extension.empty())
        args = Join(args, {"-addext", extension});
    return OpenSsl(args, error);
}

// A key and a signing request for `subject` at `name`.key / `name`.csr.
bool Request(const std::string &name, const std::string &subject, std::string &key, std::string &error)
{
    // Only the key path is handed back; the request always lands at name.csr, where the caller's
    // signing step reads it.
    key = name + ".key";
    return OpenSsl(Join(Join({"req"}, NEW_KEY), {"-subj", subject, "-keyout", key, "-out", name + ".csr"}), error);
}

} // namespace

// Stops at the first failure with the reason in error, leaving later path fields empty; the
// short-circuiting || keeps the steps in order.
bool TestCerts::Make(const std::string &dir)
{
    const std::string d = dir + "/";
    if (!SelfSigned(d + "ca", "/CN=mx-zelph-test-ca", "", ca, caKey, error) ||
        !SelfSigned(d + "other-ca", "/CN=mx-zelph-other-ca", "", otherCa, otherCaKey, error) ||
        !SelfSigned(d + "self-signed", "/CN=127.0.0.1", "subjectAltName=IP:127.0.0.1", selfSigned, selfSignedKey,
                    error))
        return false;

    // Signed by a CA for two days from now, with `extensions` (the names, the use).
    const auto issue = [&](const std::string &by, const std::string &byKey, const std::string &name,
                           const std::string &subject, const std::string &extensions, std::string &pem,
                           std::string &key) {
        if (!Request(d + name, subject, key, error))
            return false;
        const std::string ext = d + name + ".ext";
        // openssl x509 reads extensions only from a file. The temporary ofstream flushes and
        // closes at the end of the statement, before openssl runs.
        std::ofstream(ext) << extensions << "\n";
        pem = d + name + ".pem";
        // -CAcreateserial makes a serial file beside the CA on first use and advances it, so
        // leaves from one CA get distinct serials.
        return OpenSsl({"x509", "-req", "-in", d + name + ".csr", "-CA", by, "-CAkey", byKey, "-CAcreateserial",
                        "-days", "2", "-extfile", ext, "-out", pem},
                       error);
    };
    const std::string serverNames = "subjectAltName=IP:127.0.0.1,DNS:localhost";
    if (!issue(ca, caKey, "server", "/CN=127.0.0.1", serverNames, server, serverKey) ||
        !issue(ca, caKey, "wrong-host", "/CN=other.invalid", "subjectAltName=DNS:other.invalid", wrongHost,
               wrongHostKey) ||
        !issue(ca, caKey, "client", "/CN=test-client", "extendedKeyUsage=clientAuth", client, clientKey) ||
        !issue(otherCa, otherCaKey, "stranger-client", "/CN=stranger-client", "extendedKeyUsage=clientAuth",
               strangerClient, strangerClientKey))
        return false;

    // `openssl x509` only counts days from now; `openssl ca` takes any validity,
    // given a minimal database of its own.
    if (!Request(d + "expired", "/CN=127.0.0.1", expiredKey, error))
        return false;
    // The ca subcommand needs an index database and a serial file: an empty index and a serial
    // file holding the first serial in hex digits are enough.
    const std::string db = d + "ca-db";
    std::ofstream(db + ".index");
    std::ofstream(db + ".serial") << "1000\n";
    // The config names those files, puts issued copies in dir, accepts any subject with a
    // commonName, allows repeated subjects, and defines the [server] section that -extensions
    // server picks.
    std::ofstream(d + "ca.cnf") << "[ca]\ndefault_ca = test\n"
                                << "[test]\ndatabase = " << db << ".index\nserial = " << db << ".serial\n"
                                << "new_certs_dir = " << dir << "\ndefault_md = sha256\npolicy = any\n"
                                << "unique_subject = no\n"
                                << "[any]\ncommonName = supplied\n"
                                << "[server]\nsubjectAltName = IP:127.0.0.1\n";
    // Start and end dates fixed in the past make this certificate expired at any later run. -batch
    // skips the prompts, and -notext leaves only the encoded certificate in the pem.
    expired = d + "expired.pem";
    return OpenSsl({"ca", "-batch", "-config", d + "ca.cnf", "-cert", ca, "-keyfile", caKey, "-in", d + "expired.csr",
                    "-out", expired, "-startdate", "20200101000000Z", "-enddate", "20200102000000Z", "-extensions",
                    "server", "-notext"},
                   error);
}

std::string TlsBrokerConfig(const std::string &ca, const std::string &cert, const std::string &key,
                            bool requireClientCert)
{
    // Paths are pasted in as given, so they must hold no newline. Without requireClientCert,
    // clients may connect with no certificate.
    return "cafile " + ca + "\ncertfile " + cert + "\nkeyfile " + key + "\n" +
           (requireClientCert ? "require_certificate true\n" : "");
}

namespace {

// A TCP socket listening on 127.0.0.1 at a free port; -1 when it cannot.
int Listen(int backlog, int &port)
{
    // SOCK_CLOEXEC keeps the socket out of child processes, such as the publisher under test.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    // Binding port 0 lets the kernel pick a free port, and getsockname reads it back into a. If
    // any step fails, the socket is closed and port is left unchanged.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &size) != 0) {
        ::close(fd);
        return -1;
    }
    // The port comes in network byte order; ntohs turns bytes 0x1F 0x90 into 8080.
    port = ntohs(a.sin_port);
    return fd;
}

} // namespace

GarbageServer::GarbageServer(std::string reply) : reply_(std::move(reply)) {}

// stop_ is set first; Run polls at most 50 ms, then sees it and closes its clients. The listener
// is closed only after the join, since Run reads listener_.
GarbageServer::~GarbageServer()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (listener_ >= 0)
        ::close(listener_);
}

// The listener exists before the thread starts, so Run never sees -1, and port() is valid as soon
// as Start returns true.
bool GarbageServer::Start()
{
    listener_ = Listen(16, port_);
    if (listener_ < 0)
        return false;
    thread_ = std::thread([this] { Run(); });
    return true;
}

void GarbageServer::Run()
{
    // Client sockets live only in this thread's vector, so no lock is needed; connections_ is the
    // only counter the test thread reads.
    std::vector<int> clients;
    while (!stop_) {
        // The poll set is rebuilt on each pass, with the listener at index 0, so fds[1..] match
        // the clients as they stood before this pass's accept.
        std::vector<pollfd> fds = {{listener_, POLLIN, 0}};
        for (const int c : clients)
            fds.push_back({c, POLLIN, 0});
        // The 50 ms timeout bounds the destructor's wait; timeouts and errors such as EINTR just
        // go round to check stop_ again.
        if (::poll(fds.data(), fds.size(), 50) <= 0)
            continue;
        if (fds[0].revents & POLLIN) {
            const int c = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0) {
                clients.push_back(c);
                ++connections_;
            }
        }
        // Any event counts, hangup and error included; recv then returns 0 or -1 and the client is
        // closed.
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if (!fds[i].revents)
                continue;
            char buf[4096];
            // One read of up to 4096 bytes per wake-up. With an empty reply the bytes are dropped
            // and the connection stays open.
            const ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
            bool done = n <= 0;
            if (n > 0 && !reply_.empty()) {
                // Whatever the client said, this is the answer (MSG_NOSIGNAL: it may have gone already).
                ::send(fds[i].fd, reply_.data(), reply_.size(), MSG_NOSIGNAL);
                // The reply goes out once, on the first data, and a short send is not retried
                // before the close.
                done = true;
            }
            if (done) {
                ::close(fds[i].fd);
                // Erasing from clients leaves the loop intact, because the loop walks fds, a
                // separate copy.
                clients.erase(std::find(clients.begin(), clients.end(), fds[i].fd));
            }
        }
    }
    for (const int c : clients)
        ::close(c);
}

FullPort::FullPort()
{
    // A backlog of 0 lets one connection wait to be accepted; the kernel drops
    // the next one's SYN without an answer.
    listener_ = Listen(0, port_);
    // If Listen fails, port_ stays 0 and no filler is made.
    if (listener_ < 0)
        return;
    // The filler connects to this object's own listener and is never accepted, so it holds the one
    // place in the queue.
    filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port_));
    // A failed socket or connect sets port_ to 0 so the test sees the set-up failed; the listener
    // stays open until destruction.
    if (filler_ < 0 || ::connect(filler_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
        port_ = 0;
}

FullPort::~FullPort()
{
    if (filler_ >= 0)
        ::close(filler_);
    if (listener_ >= 0)
        ::close(listener_);
}
