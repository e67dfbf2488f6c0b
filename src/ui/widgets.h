// Small widgets of the main window that Qt has no ready form for: the indicator
// lamp, the two-position switch, the numeric display, the slider with its value
// and the vendor banner.
#pragma once

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QSlider>
#include <QWidget>

class QButtonGroup;
class QHBoxLayout;
class QToolButton;

// A round indicator lamp: on or off.
class Lamp : public QWidget {
    Q_OBJECT
public:
    explicit Lamp(const QColor &onColor, QWidget *parent = nullptr);
    void setOn(bool on);
    bool isOn() const { return on_; }
    // An old state (no reading has come since the link failed or closed): the
    // lamp is drawn grey, on or off, until it is live again.
    void setStale(bool stale);
    bool isStale() const { return stale_; }
    // The colour the lamp is drawn in now.
    QColor fillColour() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QColor onColor_;
    bool on_ = false;
    bool stale_ = false;
};

// Two-position switch drawn as two adjoining buttons ("pixel | mm"). Its value is
// offValue or onValue.
class BinarySwitch : public QWidget {
    Q_OBJECT
public:
    BinarySwitch(const QString &offText, const QString &onText, int offValue, int onValue, QWidget *parent = nullptr);
    int value() const;
    void setValue(int value);   // emits nothing
    int offValue() const { return offValue_; }
    int onValue() const { return onValue_; }
    QToolButton *button(bool on) const { return on ? onButton_ : offButton_; }

signals:
    void pressed();
    void userChanged(int value);

protected:
    void focusInEvent(QFocusEvent *event) override;

private:
    QToolButton *offButton_;
    QToolButton *onButton_;
    int offValue_, onValue_;
};

// A read-only numeric or text display: sunken, right-aligned, with a unit.
class ValueDisplay : public QLabel {
    Q_OBJECT
public:
    explicit ValueDisplay(const QString &unit, int minChars, QWidget *parent = nullptr);
    const QString &unit() const { return unit_; }
    // The value and the unit, shown together.
    void setValueText(const QString &value);
    void setUnit(const QString &unit);
    // An old value (no reading has come since the link failed or closed): drawn
    // in the grey of disabled text, whatever colour the logic gave it, until it
    // is live again.
    void setStale(bool stale);
    bool isStale() const { return stale_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    void compose();
    QString unit_;
    QString value_;
    int minChars_;
    bool stale_ = false;
};

// The grey of a value that is no longer live (the large readout, the value
// displays and the lamps of the measurement view).
QColor StaleColour(const QWidget *w);

// A one-line status text that fits any width: cut at its end with "…" when the
// row is short, and its tool tip then starts with the whole text (before the
// tool tip the store gives, the firmware text of the main status line).
class StatusLine : public QLabel {
    Q_OBJECT
public:
    // Lines the status line always has room for: a text wraps at its blanks
    // into them, so that a message is whole and the row never changes height.
    static constexpr int LINES = 2;
    explicit StatusLine(QWidget *parent = nullptr);
    // Whether the text is cut at the present width (it needs more than LINES lines).
    bool isCut() const;
    // The lines drawn at the present width, the last one cut with "…" when
    // the text needs more.
    QStringList shownLines() const;
    // The tool tip shown on hovering: the whole text when cut, then the control's own.
    QString shownToolTip() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};

// A horizontal slider with its value and unit beside it.
class SliderBox : public QWidget {
    Q_OBJECT
public:
    SliderBox(int min, int max, const QString &unit, QWidget *parent = nullptr);
    QSlider *slider() const { return slider_; }
    void setValueSilently(int v);

private:
    void showValue(int v);
    QSlider *slider_;
    QLabel *value_;
    QString unit_;
};

// The vendor banner: a coloured strip with the identity texts and the logo in
// one row, ordered as the logic places them.
class Banner : public QFrame {
    Q_OBJECT
public:
    explicit Banner(QWidget *parent = nullptr);
    QHBoxLayout *row() const { return row_; }

private:
    QHBoxLayout *row_;
};
