// One sensor session: everything that belongs to one sensor. Its link (the
// settings, the open link, the frame buffers, `head` and the link's health),
// its records and the model-dependent values, the loop flags, the status text
// and what the sensor told of itself. The window, the command line, the plant
// publisher and the tests each create the sessions they need.
//
// The program runs on one thread and its exchanges are cooperative: the code of
// the link layer and the layers above works on the session that is in use
// (Session()). A consumer puts its session in use for the work it does on it
// (UseSession); the TCP receive handler puts in use the session whose
// connection received the bytes, so that bytes a second sensor sends while the
// first one's exchange waits land in the second session. Two sessions share
// nothing of a sensor's; they share what is the process's (the window's control
// store, the popups, the serial device map).
#pragma once

#include "link/flags.h"
#include "link/linkstate.h"
#include "link/records.h"

#include <string>

// What shows a session's status texts and its serial port: the window's status
// line, connection log and port display, or a command line's echo. A member
// left null shows nothing.
struct SessionView {
    void (*statusLine)(const std::string &text) = nullptr;   // the status line shows this text
    void (*connLog)(const std::string &text) = nullptr;      // appended to the connection log
    void (*statusColour)(int color) = nullptr;               // of the status line and the log
    void (*serialPort)(int port) = nullptr;                  // the serial port being opened
};

// Who takes what the session's running loop hands out (the loops in
// measure/measure.h): each reading, each good cycle, each failed cycle it rides
// through. Null members: the window's way.
struct LoopConsumers {
    void (*reading)(const RAW &reading) = nullptr;
    void (*cycle)() = nullptr;
    void (*failure)(bool closed) = nullptr;
};

struct SensorSession {
    LinkState linkState;      // the link, its buffers and its health
    DeviceRecords records;    // the records and the model-dependent values
    HeldCalibration calHeld;  // the calibration the sensor was last known to hold
    LoopFlags loopFlags;
    std::string szStatus;     // the status line's text
    std::string szFirmwareVersion;   // as the sensor sends it, at most 71 characters
    std::string szVersion;           // family name and version, at most 71 characters
    SessionView view;         // null members: shown nowhere
    LoopConsumers loopConsumers;
    // Bytes on the line for one reading of the running loop; 0 while none runs.
    int bytesPerReading = 0;
    // The loops running now on this session (see LoopsRunning()).
    int loopsRunning = 0;

    SensorSession() = default;
    SensorSession(const SensorSession &) = delete;
    SensorSession &operator=(const SensorSession &) = delete;
};

namespace session_detail {
extern SensorSession *inUse;
}

// The session in use. Before any UseSession it is the program's first session,
// which a program with one sensor may use as its own.
inline SensorSession &Session() { return *session_detail::inUse; }

// Puts a session in use for the scope; the one in use before comes back at its end.
class UseSession {
public:
    explicit UseSession(SensorSession &session) : previous_(session_detail::inUse)
    {
        session_detail::inUse = &session;
    }
    ~UseSession() { session_detail::inUse = previous_; }
    UseSession(const UseSession &) = delete;
    UseSession &operator=(const UseSession &) = delete;

private:
    SensorSession *previous_;
};

// The loops that are running now on the session in use (measurement, video,
// recording), nested ones counted; a loop that has been told to stop counts
// until it has ended. While one runs, a second must not start under it, and
// Stop leaves the loop's buttons to the loop's own end.
inline int LoopsRunning() { return Session().loopsRunning; }
class LoopScope {
public:
    LoopScope() : session_(Session()) { ++session_.loopsRunning; }
    ~LoopScope()
    {
        // A Stop that found no wait to end is not left for the next request.
        if (--session_.loopsRunning == 0)
            session_.loopFlags.stop_waits = 0;
    }
    LoopScope(const LoopScope &) = delete;
    LoopScope &operator=(const LoopScope &) = delete;

private:
    SensorSession &session_;
};
