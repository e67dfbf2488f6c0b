// The large readout: the measurement value in the selected unit, in figures
// readable from across the room, coloured as the value displays are by the
// tolerance test, with the set-point, the tolerances and the figures of the
// readings small beneath it. It reads what the displays of the last reading
// left in the control store, when the binding has mirrored them (at most 30
// times a second), so a running loop does no work for it.
#pragma once

#include <QWidget>

class QLabel;

class BigReadout : public QWidget {
    Q_OBJECT
public:
    explicit BigReadout(QWidget *parent = nullptr);

    // Takes the value, its colour, the limits and the figures from the store.
    void refresh();
    // An old value (no reading since the link failed or closed) is drawn grey.
    void setStale(bool stale);

    QLabel *valueLabel() const { return value_; }
    QLabel *unitLabel() const { return unit_; }
    QLabel *limitsLabel() const { return limits_; }
    QLabel *statsLabel() const { return stats_; }

    // Small: the readout takes the room the window gives it and never widens it.
    QSize sizeHint() const override { return {1, 1}; }
    QSize minimumSizeHint() const override { return {1, 1}; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void arrange();
    // The widest text the value may show on this sensor in the current unit and precision.
    QString widestValue() const;

    QLabel *value_;
    QLabel *unit_;
    QLabel *limits_;
    QLabel *stats_;
    bool stale_ = false;
    bool millimetres_ = false;
    int precision_ = 0;
    int wholeDigits_ = 5;    // digits before the point of the widest value
    int arrangedFor_ = -1;   // window height and width the fonts were chosen for
    int arrangedWidth_ = -1;
};
