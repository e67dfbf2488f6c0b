// The publisher under the service manager (mx-zelph-publish@NAME.service,
// Type=notify): it says when it is up and what it is doing, keeps the watchdog
// fed while its loop turns, says when it stops, and finds the broker's
// credentials the unit loaded for it. Outside the service manager every call
// does nothing and cannot fail.
#pragma once

#include <string>

// The publisher is up (the sensor and broker attempts have started): READY=1
// with a STATUS= line. Reads the watchdog's interval afresh (WATCHDOG_USEC, when
// WATCHDOG_PID is this process); the first WATCHDOG=1 is due half an interval later.
void ServiceReady(const std::string &status);

// A new STATUS= line (e.g. "broker connected (MQTT 5); sensor connected"),
// sent only when it differs from the last one sent. Line ends and other
// control characters become blanks; a text longer than 512 bytes is cut.
void ServiceStatus(const std::string &status);

// Called on every pass of the publisher's loop, as often as it likes: kicks the
// watchdog (WATCHDOG=1) at most every half of WATCHDOG_USEC. Without a watchdog
// it only reads a flag; with one, a read of the monotonic clock (no system
// call) on every call that sends nothing.
void ServiceAlive();

// STOPPING=1: the publisher has begun to stop (SIGTERM or SIGINT received).
void ServiceStopping();

// The credentials the unit loaded (LoadCredential=mqtt:...): the file
// $CREDENTIALS_DIRECTORY/mqtt, when the variable is set and the file exists and
// holds more than blanks; else empty. The unit's fallback when no credentials
// file is installed (SetCredential=mqtt:\n) is a blank line and so counts as
// none. The service manager makes the file readable by the service's user and
// root only, either by ownership (mode 0400) or by an ACL entry, which stat()
// shows as the group's read bit: a check that refuses files others may read
// must look at the other bits only for this file.
std::string ServiceCredentialsFile();
