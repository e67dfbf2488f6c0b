// The graph control as drawn: lines, rectangles and cursors where the axes put
// them, no repaint for a change that moves no pixel, a line of more points
// than pixel columns drawn through each column's extremes, and the strip
// chart's newest points with a steady trace drawn as one segment.
#include "rt/rt.h"
#include "ui/graphs.h"

#include <QApplication>
#include <QImage>
#include <QTest>

#include <algorithm>
#include <cmath>

namespace {

// Counts the paint events a widget receives.
struct PaintCounter : QObject {
    // Counts only; the tests read it after processEvents so that queued paints have been
    // delivered.
    int paints = 0;
    // Returning false lets every event, paint included, go on to the widget, so counting never
    // changes what is drawn.
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// The pixel checks below assume that each axis spans 0 to 100. On that plot, a red line of width 2
// runs level at y 50, a green rectangle covers x 60–80 and y 10–30, and one cursor stands at x 20.
Control Scene()
{
    Control c;
    c.axes[VAL_XAXIS] = AxisRange{true, 0.0, 100.0, {}, -1};
    c.axes[VAL_LEFT_YAXIS] = AxisRange{true, 0.0, 100.0, {}, -1};
    GraphPlot line;
    line.x = {0.0, 100.0};
    line.y = {50.0, 50.0};
    line.color = 0xFF0000;
    line.lineWidth = 2;
    GraphPlot rect;
    rect.rectangle = true;
    rect.x = {60.0, 80.0};
    rect.y = {10.0, 30.0};
    rect.color = 0x00FF00;
    c.plots = {line, rect};
    c.cursors = {GraphCursor{20.0, 0.5}};
    return c;
}

} // namespace

class GraphDrawingTest : public QObject {
    Q_OBJECT
private slots:
    void drawsLinesRectanglesAndCursorsWhereTheAxesPutThem()
    {
        GraphView g(GraphView::XY, QStringLiteral("Position [px]"), QStringLiteral("Intensity [counts]"));
        g.resize(400, 250);
        g.show();
        g.apply(Scene());
        QApplication::processEvents();
        const QImage img = g.grab().toImage();
        const QRectF a = g.plotArea();
        QVERIFY(a.width() > 200 && a.height() > 100);
        // Maps a data point to a pixel, x rightward from the plot area's left edge and y upward
        // from its bottom. For example, on an area 300 wide starting at 50, x 40 gives column 50 +
        // 0.4 × 300 = 170.
        auto at = [&](double x, double y) {
            return img.pixelColor(static_cast<int>(a.left() + x / 100.0 * a.width()),
                                  static_cast<int>(a.bottom() - y / 100.0 * a.height()));
        };
        // The sample points are chosen so that each touches one thing: (40,50) only the line,
        // (70,20) only the rectangle, (20,80) only the cursor above the line, and (40,80) nothing,
        // so it must show the light background.
        const QColor line = at(40.0, 50.0), rect = at(70.0, 20.0), cursor = at(20.0, 80.0), empty = at(40.0, 80.0);
        QVERIFY2(line.red() > 200 && line.green() < 80, qPrintable(line.name()));
        QVERIFY2(rect.green() > 200 && rect.red() < 80, qPrintable(rect.name()));
        QVERIFY2(cursor.lightness() < 80, qPrintable(cursor.name()));
        QVERIFY2(empty.lightness() > 200, qPrintable(empty.name()));
        QCOMPARE(g.axisX()->titleText(), QStringLiteral("Position [px]"));
        QCOMPARE(g.axisY()->titleText(), QStringLiteral("Intensity [counts]"));
    }

    void aChangeThatMovesNoPixelAsksForNoRepaint()
    {
        GraphView g(GraphView::XY, QStringLiteral("x"), QStringLiteral("y"));
        g.resize(300, 200);
        g.show();
        Control c = Scene();
        g.apply(c);
        QApplication::processEvents();
        PaintCounter counter;
        g.installEventFilter(&counter);
        // 0.001 on a 0–100 axis less than 200 px tall is about 0.002 px, so no pixel moves and no
        // paint may follow.
        c.plots[0].y = {50.001, 50.0};   // far less than a pixel
        g.apply(c);
        QApplication::processEvents();
        QCOMPARE(counter.paints, 0);
        c.plots[0].y = {90.0, 10.0};
        g.apply(c);
        QApplication::processEvents();
        QCOMPARE(counter.paints, 1);
        // No pixel moves, yet one paint is still required, so the change check has to compare
        // colour as well as geometry.
        c.plots[0].color = 0x0000FF;   // the same pixels in another colour
        g.apply(c);
        QApplication::processEvents();
        QCOMPARE(counter.paints, 2);
    }

    void moreLinePointsThanColumnsKeepTheirExtremes()
    {
        GraphView g(GraphView::XY, QStringLiteral("x"), QStringLiteral("y"));
        g.resize(300, 200);
        g.show();
        Control c;
        // 20000 points across a plot area of roughly 250 px give about 80 points per pixel column,
        // so the drawn line must be thinned.
        c.axes[VAL_XAXIS] = AxisRange{true, 0.0, 20000.0, {}, -1};
        c.axes[VAL_LEFT_YAXIS] = AxisRange{true, -2.0, 2.0, {}, -1};
        GraphPlot p;
        for (int i = 0; i < 20000; ++i) {
            p.x.push_back(i);
            p.y.push_back(0.5 * std::sin(i / 500.0));
        }
        p.y[5000] = -1.9;    // one-point spikes, each narrower than a column
        p.y[12345] = 1.8;
        c.plots = {p};
        g.apply(c);
        const QPolygonF &drawn = g.drawnLine(0);
        const QRectF a = g.plotArea();
        // Allows at most four points per column plus four. A 250.3 px wide area, for instance,
        // allows 4 × 251 + 4 = 1008 points.
        QVERIFY2(static_cast<double>(drawn.size()) <= 4 * std::ceil(a.width()) + 4, qPrintable(QString::number(drawn.size())));
        // Each starts at the opposite edge so that the first point replaces both; screen y grows
        // downward, which makes the minimum the top.
        double top = a.bottom(), bottom = a.top();
        for (const QPointF &q : drawn) {
            top = std::min(top, q.y());
            bottom = std::max(bottom, q.y());
        }
        // Maps a value on the −2..2 axis to a pixel row: 1.8 lies 3.8/4 = 95 % of the height up
        // from the bottom.
        auto py = [&](double y) { return a.bottom() - (y + 2.0) / 4.0 * a.height(); };
        QVERIFY2(std::abs(top - py(1.8)) <= 1.0, qPrintable(QStringLiteral("%1 %2").arg(top).arg(py(1.8))));
        QVERIFY2(std::abs(bottom - py(-1.9)) <= 1.0, qPrintable(QStringLiteral("%1 %2").arg(bottom).arg(py(-1.9))));
        // In order along x.
        for (qsizetype i = 1; i < drawn.size(); ++i)
            QVERIFY(drawn[i].x() >= drawn[i - 1].x());
    }

    void stripShowsTheNewestPointsAndASteadyTraceAsOneSegment()
    {
        GraphView g(GraphView::Strip, QStringLiteral("Reading"), QStringLiteral("Value"));
        g.resize(400, 200);
        g.show();
        Control c;
        c.numTraces = 2;
        c.pointsPerScreen = 50;
        c.axes[VAL_LEFT_YAXIS] = AxisRange{true, 0.0, 200.0, {}, -1};
        std::vector<double> block;
        // Each point of the block holds both traces in turn: trace 0 steady at 100 and trace 1
        // swinging between 150 and 50.
        for (int p = 0; p < 80; ++p) {
            block.push_back(100.0);        // the set-point: steady
            block.push_back(p % 2 ? 50.0 : 150.0);   // the value: moving
        }
        c.stripHistory = {block};
        g.apply(c);
        QCOMPARE(g.plotSeries().size(), std::size_t(2));
        // Of 80 points with 50 per screen, the last 50 are kept at x 0–49. Point 79 is odd, so it
        // ends on 50.
        QCOMPARE(g.plotSeries()[1].count(), 50);   // the newest 50 of 80 points
        QCOMPARE(g.plotSeries()[1].points.last(), QPointF(49.0, 50.0));
        const QPolygonF &steady = g.drawnLine(0), &moving = g.drawnLine(1);
        // The steady trace collapses to its two end points, while the moving one keeps all 50.
        QCOMPARE(steady.size(), qsizetype(2));
        QCOMPARE(moving.size(), qsizetype(50));
        QCOMPARE(steady.first().x(), moving.first().x());
        QCOMPARE(steady.last().x(), moving.last().x());
    }
};

QTEST_MAIN(GraphDrawingTest)
#include "graphdrawing_test.moc"
