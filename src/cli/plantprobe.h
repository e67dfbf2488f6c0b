// Why a broker cannot be reached: a connection of its own, made after the MQTT
// client's attempt failed, that names the cause from what the network, the TLS
// library and the peer said (connection refused, a certificate not trusted or
// expired or for another host, a TLS alert, a TLS port reached without TLS or a
// plain one with it, a peer that does not speak MQTT, a CONNACK that refuses).
#pragma once

#include <string>

struct BrokerTarget {
    std::string host;   // a name or an address as given in --broker
    int port = 1883;
    bool tls = false;
    std::string cafile, certfile, keyfile;   // as given to the channel (cafile required with tls)
};

struct BrokerDiagnosis {
    std::string line;        // the cause as one log line, e.g.
                             // "TLS: the broker's certificate has expired (certificate has expired: valid until …)"
    bool permanent = false;  // a certificate or configuration error that does not pass by waiting
    bool mqtt = false;       // the peer answered an MQTT CONNECT with a CONNACK (over TLS when tls)
};

// Connects once (within timeoutMs overall), over TLS when target.tls, verifying
// the chain against cafile and the host name (an address against the
// certificate's IP names, a name against its DNS names), sends an MQTT 3.1.1
// CONNECT (clean session, a client id of its own, no credentials), reads the
// CONNACK and disconnects cleanly. When the handshake or the CONNECT fails in a
// way that suggests the other transport, a second connection tries it (a plain
// CONNECT after a TLS handshake that got no TLS answer; a TLS ClientHello after
// a plain CONNECT that was closed). Never blocks past timeoutMs, writes nothing
// to the log itself, and leaves the calling thread's OpenSSL error queue empty.
BrokerDiagnosis DiagnoseBroker(const BrokerTarget &target, int timeoutMs);
