// The graph control as it was drawn with Qt Charts, kept for the drawing
// benchmark only: XY plots, rectangles, cursors, axis ranges and titles, and
// the strip chart of the roll graph.
#pragma once

#include "rt/rt.h"

#include <QChartView>
#include <QString>

#include <vector>

class QAbstractSeries;
class QLineSeries;
class QValueAxis;

class ChartsGraphView : public QChartView {
public:
    enum Mode { XY, Strip, Bar };
    ChartsGraphView(Mode mode, const QString &xTitle, const QString &yTitle, QWidget *parent = nullptr);

    // Shows the control as the store holds it: one call replaces each series' data.
    void apply(const Control &c);

    // The series drawn for the store's plots, in plot order (tests and screenshots).
    const std::vector<QAbstractSeries *> &plotSeries() const { return plotSeries_; }
    QValueAxis *axisX() const { return ax_; }
    // A name for the x axis that replaces the one the store gives, until it is
    // set empty again.
    void setXTitleOverride(const QString &title);
    QValueAxis *axisY() const { return ay_; }

private:
    void ensureSlots(const std::vector<bool> &rectangles);
    QLineSeries *cursorSlot(std::size_t i);
    void attach(QAbstractSeries *s);
    void setAxis(QValueAxis *axis, const AxisRange &a, double autoMin, double autoMax, const QString &fallbackTitle);
    void setTicks(QValueAxis *axis, double lo, double hi);
    void fitTitle(QValueAxis *axis);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:

    Mode mode_;
    QChart *chart_;
    QValueAxis *ax_;
    QValueAxis *ay_;
    QString xTitle_, yTitle_;
    QString unitSuffix_;
    QString xFull_, yFull_;   // the axis titles before shortening
    QString xStore_;          // the x axis name the store gives
    QString xOverride_;
    std::vector<QAbstractSeries *> plotSeries_;
    std::vector<QLineSeries *> cursorSeries_;
};
