// The link indicator of the status row: the link (TCP host:port, or serial
// device and baud rate), the sensor the handshake identified, and the link's
// state with a lamp colour, in words that name the kind of failure ("no reply",
// "bad replies", "error reply", "closed by the sensor", "no link") or a sensor
// that answers far more slowly than it scans ("slow"). Its tool tip names what
// really happened, the readings a second and the failed cycles a loop rode
// through. It reads the link's health record a few times a second; the loops
// do not wait for it.
#pragma once

#include "link/health.h"

#include <QColor>
#include <QFrame>
#include <QString>

class QLabel;
class QTimer;

class LinkIndicator : public QFrame {
    Q_OBJECT
public:
    explicit LinkIndicator(QWidget *parent = nullptr);

    // What the indicator shows now, as plain text: "connected · K-ORB-MX-50 S/N 4711 · TCP 127.0.0.1:5000".
    QString summary() const { return summary_; }
    QString stateWord() const { return word_; }
    QColor lampColour() const { return colour_; }

    // Reads the link's state at once (the timer does it every 250 ms).
    void refresh();
    // The readings a second the last refresh measured (known once a loop has
    // measured for a second or more).
    ReadingRateMeter::Rate readingRate() const { return rate_; }

    static QColor colourConnected();     // green (also "slow": the link works)
    static QColor colourUnidentified();  // amber: the link is open, no sensor identified on it
    static QColor colourNotAnswering();  // red: the sensor stopped answering or answers wrongly
    static QColor colourDisconnected();  // grey

signals:
    // After every refresh.
    void refreshed();

private:
    QLabel *lamp_ = nullptr;
    QLabel *wordLabel_ = nullptr;
    QLabel *text_ = nullptr;
    QTimer *timer_ = nullptr;
    QString summary_;
    QString word_;
    QString tip_;
    QColor colour_;
    ReadingRateMeter meter_;
    ReadingRateMeter::Rate rate_;
    bool loopWasRunning_ = false;
};
