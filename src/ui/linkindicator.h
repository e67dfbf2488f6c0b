// The link indicator of the status row: the link (TCP host:port, or serial
// device and baud rate), the sensor the handshake identified, and the link's
// state in one word with a lamp colour. Its tool tip names what really happened
// when the sensor stopped answering. It reads the link's health record a few
// times a second; the loops do not wait for it.
#pragma once

#include <QColor>
#include <QFrame>
#include <QString>

class QLabel;
class QTimer;

class LinkIndicator : public QFrame {
    Q_OBJECT
public:
    explicit LinkIndicator(QWidget *parent = nullptr);

    // What the indicator shows now, as plain text: "connected · TCP 127.0.0.1:5000 · K-ORB-MX-50 S/N 4711".
    QString summary() const { return summary_; }
    QString stateWord() const { return word_; }
    QColor lampColour() const { return colour_; }

    // Reads the link's state at once (the timer does it every 250 ms).
    void refresh();

    static QColor colourConnected();     // green
    static QColor colourUnidentified();  // amber: the link is open, no sensor identified on it
    static QColor colourNotAnswering();  // red: the sensor stopped answering
    static QColor colourDisconnected();  // grey

private:
    QLabel *lamp_ = nullptr;
    QLabel *wordLabel_ = nullptr;
    QLabel *text_ = nullptr;
    QTimer *timer_ = nullptr;
    QString summary_;
    QString word_;
    QString tip_;
    QColor colour_;
};
