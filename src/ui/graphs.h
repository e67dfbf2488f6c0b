// A graph control drawn with QPainter: XY plots with their colour, line style
// and width, filled rectangles, vertical cursors, axis ranges and titles with
// units, and the strip chart of the roll graph.
//
// New data only replaces the plots' points and asks for one repaint; the
// frame, grid, ticks, labels and titles are drawn into a picture that is kept
// until the axes or the size change, so a repaint draws that picture and the
// lines. A line with more points than the plot has pixel columns is drawn
// through the lowest and highest point of each column.
#pragma once

#include "rt/rt.h"

#include <QBrush>
#include <QFrame>
#include <QHash>
#include <QPen>
#include <QPixmap>
#include <QPolygonF>
#include <QStaticText>
#include <QString>
#include <QStringList>

#include <vector>

// One axis as the graph shows it.
class GraphAxis {
public:
    double min() const { return min_; }
    double max() const { return max_; }
    double tickInterval() const { return step_; }
    // The title as drawn: its lines joined by "<br>", each HTML-escaped.
    QString titleText() const { return titleLines_.join(QStringLiteral("<br>")); }
    // The printf format of the tick labels, with the unit where the labels carry it.
    QString labelFormat() const { return suffix_.isEmpty() ? format_ : format_ + QLatin1Char(' ') + suffix_; }

private:
    friend class GraphView;
    double min_ = 0.0, max_ = 1.0, step_ = 0.2;
    QStringList titleLines_;
    QString format_ = QStringLiteral("%g");
    QString suffix_;
    bool visible_ = true;        // labels, line and grid
    QString fittedFull_;         // the title and room the lines were fitted for
    double fittedRoom_ = -1.0;
    bool titleVisible_ = true;
};

// One plot as drawn: a line through its points, or a filled rectangle whose
// two corners are its points.
struct GraphSeries {
    bool area = false;
    QPen pen;
    QBrush brush;
    QPolygonF points;   // in axis units
    int count() const { return static_cast<int>(points.size()); }
};

class GraphView : public QFrame {
    Q_OBJECT
public:
    enum Mode { XY, Strip, Bar };
    GraphView(Mode mode, const QString &xTitle, const QString &yTitle, QWidget *parent = nullptr);

    // Shows the control as the store holds it: one call replaces each series' data.
    void apply(const Control &c);

    // The series drawn for the store's plots, in plot order (tests and screenshots).
    const std::vector<GraphSeries> &plotSeries() const { return plots_; }
    const GraphAxis *axisX() const { return &ax_; }
    const GraphAxis *axisY() const { return &ay_; }
    // What the last change drew for plot i (plots, then cursors), in pixels,
    // and the plot area (tests).
    const QPolygonF &drawnLine(std::size_t i) const { return pixels_.at(i); }
    QRectF plotArea() const { return plot_; }
    // A name for the x axis that replaces the one the store gives, until it is
    // set empty again.
    void setXTitleOverride(const QString &title);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void rightClicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void setAxis(GraphAxis &axis, const AxisRange &a, double autoMin, double autoMax, const QString &fallbackTitle);
    void setTicks(GraphAxis &axis, double lo, double hi);
    void fitTitle(GraphAxis &axis);
    void layoutPlot();
    void drawBackground();
    void mapSeries();
    void mapLine(const QPolygonF &in, QPolygonF &out) const;
    QString tickLabel(const GraphAxis &axis, double v) const;
    const QStaticText &staticText(const QString &text) const;
    QPointF toPixel(double x, double y) const;
    double xTick() const;

    Mode mode_;
    GraphAxis ax_, ay_;
    QFont small_;
    QString xTitle_, yTitle_;
    QString xFull_, yFull_;   // the axis titles before shortening
    QString xStore_;          // the x axis name the store gives
    QString xOverride_;
    std::vector<GraphSeries> plots_;    // strip traces first, then the store's plots
    std::vector<GraphSeries> cursors_;
    std::vector<QPolygonF> pixels_;     // plots_ then cursors_ in pixel coordinates
    std::vector<QPolygonF> shown_;      // the same before the last change
    QRectF plot_;                       // the plot area
    QPixmap background_;
    bool backgroundDirty_ = true;
    QPixmap yTitlePicture_;             // the y axis title, turned
    QString yTitleKey_;
    mutable QHash<QString, QStaticText> texts_;   // laid-out labels and titles
    bool layoutDirty_ = true;           // axes, titles or size changed: new background
    bool pixelsDirty_ = true;           // data or plot area changed
};
