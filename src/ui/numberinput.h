// The window's numeric inputs: spin boxes that show every number with the dot
// whatever the locale, take a typed comma as the decimal point, and refuse a
// text that is not a number of the box (the box keeps its previous value),
// never reading it as another number. Qt's own spin boxes read the typed text
// in the locale: under a German locale "0.5" is five (the dot groups digits).
#pragma once

#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QValidator>

// How far a typed text is a number of a box with `decimals` digits after the
// point (0: whole numbers) and the range min..max. A comma is taken as the
// point, and `text` is given back with the dot. Acceptable: a number the box
// holds as typed (its value in `value`). Intermediate: a start of one, or a
// number the box does not hold (more decimals than it shows, outside its
// range): Enter or leaving the box keeps the previous value. Invalid: a text
// that no further typing makes a number (letters, a second point or sign).
QValidator::State ReadTypedNumber(QString &text, int decimals, double min, double max, double *value = nullptr);

class RealSpinBox : public QDoubleSpinBox {
    Q_OBJECT
public:
    explicit RealSpinBox(QWidget *parent = nullptr);
    QValidator::State validate(QString &text, int &pos) const override;
    double valueFromText(const QString &text) const override;
    QString textFromValue(double value) const override;
    void fixup(QString &) const override {}
};

class WholeSpinBox : public QSpinBox {
    Q_OBJECT
public:
    explicit WholeSpinBox(QWidget *parent = nullptr);
    QValidator::State validate(QString &text, int &pos) const override;
    int valueFromText(const QString &text) const override;
    QString textFromValue(int value) const override;
    void fixup(QString &) const override {}
};
