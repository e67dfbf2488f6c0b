// Numeric inputs that read and show numbers with the dot in every locale.
#include "ui/numberinput.h"

#include "files/numtext.h"

#include <cmath>

namespace {

// The C locale without digit grouping: the dot, and never a separator that
// groups digits.
QLocale DotLocale()
{
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return c;
}

// The typed number between the box's prefix and suffix (which Qt keeps in the
// editor's text), blanks removed.
QString Body(const QString &text, const QString &prefix, const QString &suffix, qsizetype *start = nullptr)
{
    qsizetype from = 0, to = text.size();
    if (!prefix.isEmpty() && text.startsWith(prefix))
        from = prefix.size();
    if (!suffix.isEmpty() && to - from >= suffix.size() && text.endsWith(suffix))
        to -= suffix.size();
    while (from < to && text.at(from).isSpace())
        ++from;
    while (to > from && text.at(to - 1).isSpace())
        --to;
    if (start)
        *start = from;
    return text.mid(from, to - from);
}

} // namespace

QValidator::State ReadTypedNumber(QString &text, int decimals, double min, double max, double *value)
{
    qsizetype digits = 0, afterPoint = 0, points = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        if (ch == QLatin1Char(',')) {
            text[i] = QLatin1Char('.');   // the decimal point as the window shows it
        }
        if (text.at(i) == QLatin1Char('.')) {
            if (++points > 1)
                return QValidator::Invalid;
        } else if (ch == QLatin1Char('-') || ch == QLatin1Char('+')) {
            if (i != 0 || (ch == QLatin1Char('-') && min >= 0))
                return QValidator::Invalid;
        } else if (ch >= QLatin1Char('0') && ch <= QLatin1Char('9')) {
            ++digits;
            if (points > 0)
                ++afterPoint;
        } else {
            return QValidator::Invalid;
        }
    }
    if (digits == 0)
        return QValidator::Intermediate;
    // A point in a whole number, or more decimals than the box shows, is no
    // value of the box: it is refused on Enter, not rounded.
    if ((decimals == 0 && points > 0) || afterPoint > decimals)
        return QValidator::Intermediate;
    double v = 0;
    if (!ParseReal(text.toStdString(), v))
        return QValidator::Intermediate;
    if (v < min || v > max)
        return QValidator::Intermediate;
    if (value)
        *value = v;
    return QValidator::Acceptable;
}

RealSpinBox::RealSpinBox(QWidget *parent) : QDoubleSpinBox(parent) { setLocale(DotLocale()); }

QValidator::State RealSpinBox::validate(QString &text, int &) const
{
    qsizetype start = 0;
    QString body = Body(text, prefix(), suffix(), &start);
    const QValidator::State state = ReadTypedNumber(body, decimals(), minimum(), maximum());
    if (state != QValidator::Invalid)
        text.replace(start, body.size(), body);   // a comma typed shows as the point
    return state;
}

double RealSpinBox::valueFromText(const QString &text) const
{
    QString body = Body(text, prefix(), suffix());
    double v = value();
    return ReadTypedNumber(body, decimals(), minimum(), maximum(), &v) == QValidator::Acceptable ? v : value();
}

QString RealSpinBox::textFromValue(double v) const { return DotLocale().toString(v, 'f', decimals()); }

WholeSpinBox::WholeSpinBox(QWidget *parent) : QSpinBox(parent) { setLocale(DotLocale()); }

QValidator::State WholeSpinBox::validate(QString &text, int &) const
{
    qsizetype start = 0;
    QString body = Body(text, prefix(), suffix(), &start);
    const QValidator::State state = ReadTypedNumber(body, 0, minimum(), maximum());
    if (state != QValidator::Invalid)
        text.replace(start, body.size(), body);
    return state;
}

int WholeSpinBox::valueFromText(const QString &text) const
{
    QString body = Body(text, prefix(), suffix());
    double v = value();
    if (ReadTypedNumber(body, 0, minimum(), maximum(), &v) != QValidator::Acceptable)
        return value();
    return static_cast<int>(std::lround(v));
}

QString WholeSpinBox::textFromValue(int v) const { return QString::number(v); }
