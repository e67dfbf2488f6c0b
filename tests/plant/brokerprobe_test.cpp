// The broker probe against each way a broker can be out of reach: a real
// broker (mosquitto) with good and bad certificates, a TLS port reached without
// TLS and a plain one with it, peers that are no broker, a port nobody serves.
#include "broker.h"
#include "certs.h"

#include "cli/plantprobe.h"

#include <QTcpServer>
#include <QTemporaryDir>

#include <openssl/err.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

namespace {

// Everything the rows connect to, made once for the table.
struct Peers {
    // Holds the generated certificates; the CA path that must not exist is also built inside it.
    QTemporaryDir dir;
    TestCerts certs;
    // One broker per setup: plain, refusing anonymous clients (closed), and TLS with a good,
    // expired, wrong-host or self-signed server certificate or demanding a client certificate.
    Broker plain, tls, expired, wrongHost, selfSigned, clientCert, closed;
    // Loopback servers built with the bytes they answer with; the rows expect the HTTP one's text
    // back and nothing from the silent one.
    std::unique_ptr<GarbageServer> http, silent, tlsAlert;
    // Its port never answers the connection, which the timeout row expects; a port of 0 counts as
    // a failed start.
    FullPort full;
    int nobody = 0;   // a port nobody listens on
    std::string error;

    // Certificates come first because the TLS broker configurations name their files; the first
    // failure stops Make, with the reason left in error.
    bool Make()
    {
        if (!certs.Make(dir.path().toStdString())) {
            error = certs.error;
            return false;
        }
        const std::vector<std::pair<Broker *, std::string>> brokers = {
            {&plain, ""},
            {&closed, "allow_anonymous false\n"},
            {&tls, TlsBrokerConfig(certs.ca, certs.server, certs.serverKey)},
            {&expired, TlsBrokerConfig(certs.ca, certs.expired, certs.expiredKey)},
            {&wrongHost, TlsBrokerConfig(certs.ca, certs.wrongHost, certs.wrongHostKey)},
            {&selfSigned, TlsBrokerConfig(certs.ca, certs.selfSigned, certs.selfSignedKey)},
            {&clientCert, TlsBrokerConfig(certs.ca, certs.server, certs.serverKey, true)},
        };
        // The brokers start one after another, and the first that fails ends Make with its reason.
        for (const auto &[broker, config] : brokers) {
            if (!broker->Start(config)) {
                error = broker->error();
                return false;
            }
        }
        http = std::make_unique<GarbageServer>("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
        silent = std::make_unique<GarbageServer>("");
        // A TLS server that answers anything but a ClientHello with a TLS alert
        // record (fatal, protocol version), as some do.
        tlsAlert = std::make_unique<GarbageServer>(std::string("\x15\x03\x01\x00\x02\x02\x46", 7));
        if (!http->Start() || !silent->Start() || !tlsAlert->Start() || full.port() == 0) {
            error = "a loopback server did not start";
            return false;
        }
        // The listener closes when free goes out of scope at the end of Make, so the port is left
        // with nobody serving it, which the connection-refused row expects.
        QTcpServer free;
        if (!free.listen(QHostAddress::LocalHost, 0)) {
            error = "no free port";
            return false;
        }
        nobody = free.serverPort();
        return true;
    }
};

// Builds a target with only host and port set; everything else, TLS included, keeps its default.
BrokerTarget Plain(int port, const std::string &host = "127.0.0.1")
{
    BrokerTarget t;
    t.host = host;
    t.port = port;
    return t;
}

// Adds TLS and the CA file to a plain target for the same host and port.
BrokerTarget Tls(int port, const std::string &cafile, const std::string &host = "127.0.0.1")
{
    BrokerTarget t = Plain(port, host);
    t.tls = true;
    t.cafile = cafile;
    return t;
}

// Each row probes one setup and checks the probe's one-line text, whether it calls the failure
// permanent, whether it saw MQTT, how long it took and OpenSSL's error queue.
TEST(BrokerProbe, NamesWhyTheBrokerIsOutOfReach)
{
    Peers p;
    ASSERT_TRUE(p.Make()) << p.error;
    const TestCerts &c = p.certs;
    // In the words, "@" stands for 127.0.0.1:PORT of the row's target.
    struct Row {
        const char *setUp;
        BrokerTarget target;
        std::vector<std::string> words;
        bool permanent;
        bool mqtt;
    };
    // The client-certificate broker accepts this target's certificate; strangerCert keeps the same
    // target but presents a certificate from another CA, which the broker rejects.
    BrokerTarget withClientCert = Tls(p.clientCert.port(), c.ca);
    withClientCert.certfile = c.client;
    withClientCert.keyfile = c.clientKey;
    BrokerTarget strangerCert = withClientCert;
    strangerCert.certfile = c.strangerClient;
    strangerCert.keyfile = c.strangerClientKey;
    // Points at a CA file that does not exist inside the temporary folder.
    BrokerTarget missingCa = Tls(p.tls.port(), p.dir.path().toStdString() + "/no-such-ca.pem");
    const std::vector<Row> rows = {
        {"plain broker", Plain(p.plain.port()), {"broker connected (MQTT 3.1.1) at @"}, false, true},
        {"plain broker by the name localhost", Plain(p.plain.port(), "localhost"), {"broker connected"}, false, true},
        {"broker that refuses anonymous clients", Plain(p.closed.port()),
         {"broker refused: not authorised", "CONNACK code 5"}, true, true},
        {"good TLS broker", Tls(p.tls.port(), c.ca), {"broker connected (MQTT 3.1.1 over TLS) at @"}, false, true},
        {"good TLS broker by the name localhost", Tls(p.tls.port(), c.ca, "localhost"),
         {"broker connected (MQTT 3.1.1 over TLS)"}, false, true},
        {"CA the client does not trust", Tls(p.tls.port(), c.otherCa),
         {"TLS: the broker's certificate is not trusted (unknown CA: "}, true, false},
        {"self-signed broker certificate", Tls(p.selfSigned.port(), c.ca),
         {"not trusted (self-signed", "self-signed certificate"}, true, false},
        {"expired broker certificate", Tls(p.expired.port(), c.ca),
         {"TLS: the broker's certificate has expired (certificate has expired", "2020-01-02 00:00:00 UTC"}, true,
         false},
        {"certificate for another host, by address", Tls(p.wrongHost.port(), c.ca),
         {"TLS: the certificate names another host", "IP address mismatch", "other.invalid, not 127.0.0.1"}, true,
         false},
        {"certificate for another host, by name", Tls(p.wrongHost.port(), c.ca, "localhost"),
         {"TLS: the certificate names another host", "hostname mismatch", "other.invalid, not localhost"}, true,
         false},
        {"mqtt:// to the TLS port", Plain(p.tls.port()), {"the broker at @ speaks TLS: use mqtts://"}, true, false},
        {"mqtt:// to a TLS server that answers with an alert", Plain(p.tlsAlert->port()),
         {"the broker at @ speaks TLS: use mqtts://"}, true, false},
        {"mqtts:// to the plain port", Tls(p.plain.port(), c.ca),
         {"the broker at @ speaks plain MQTT, not TLS: use mqtt://"}, true, false},
        {"broker demanding a client certificate, none given", Tls(p.clientCert.port(), c.ca),
         {"TLS: the broker at @ requires a client certificate and none was given (alert: certificate required)"},
         true, false},
        {"broker demanding a client certificate, given", withClientCert, {"broker connected"}, false, true},
        {"broker demanding a client certificate, given one of another CA", strangerCert,
         {"TLS: the broker at @ did not accept the client certificate (alert: unknown CA)"}, true, false},
        {"CA file that does not exist", missingCa,
         {"TLS: the CA file", "no-such-ca.pem cannot be used (no such file or directory)"}, true, false},
        {"HTTP server, plain", Plain(p.http->port()),
         {"the broker at @ does not speak MQTT", "it answered \"HTTP/1.1 400 Bad Request\""}, true, false},
        {"HTTP server, TLS", Tls(p.http->port(), c.ca),
         {"the broker at @ does not speak MQTT", "it answered \"HTTP/1.1 400 Bad Request\""}, true, false},
        {"silent server, plain", Plain(p.silent->port()),
         {"the broker at @ does not speak MQTT", "sent nothing within 2000 ms"}, true, false},
        {"silent server, TLS", Tls(p.silent->port(), c.ca),
         {"the broker at @ does not speak MQTT", "sent nothing within 2000 ms"}, true, false},
        {"port nobody listens on", Plain(p.nobody), {"broker not reachable: connection refused (@)"}, false, false},
        {"port that does not answer the connection", Plain(p.full.port()),
         {"broker not reachable: connection timed out (no answer within 2000 ms) (@)"}, false, false},
    };
    // The rows' "2000 ms" words depend on this value, and each probe may take at most 300 ms
    // longer, 2300 ms in all.
    const int timeoutMs = 2000;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.setUp);
        const auto start = std::chrono::steady_clock::now();
        const BrokerDiagnosis d = DiagnoseBroker(row.target, timeoutMs);
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        for (std::string words : row.words) {
            const std::size_t at = words.find('@');
            if (at != std::string::npos)
                words.replace(at, 1, "127.0.0.1:" + std::to_string(row.target.port));
            EXPECT_NE(d.line.find(words), std::string::npos) << "wanted \"" << words << "\" in: " << d.line;
        }
        // The diagnosis must stay on one line.
        EXPECT_EQ(d.line.find('\n'), std::string::npos) << d.line;
        EXPECT_EQ(d.permanent, row.permanent) << d.line;
        EXPECT_EQ(d.mqtt, row.mqtt) << d.line;
        EXPECT_LE(took, timeoutMs + 300) << d.line;
        // The probe runs on the MQTT client's thread: it leaves OpenSSL's error queue as empty as it found it.
        EXPECT_EQ(ERR_peek_error(), 0UL) << d.line;
    }
}

} // namespace
