// The graphs of the measurement view drawn by each plotting candidate on the
// same data, at the sizes the main window gives them at 780 x 548 and at
// 1920 x 1080: the roll graph with its full history (six traces) and the
// sensor bar, and the video graph (the 256-point profile and its threshold)
// with the sensor bar. One pass is what the window does for a cycle's changes:
// the new data applied in one call per graph, then the events and the repaint
// it asks for. Candidates: the painter-drawn GraphView of the panel, the same
// control on Qt Charts, and on QCustomPlot, when the build is configured with
// -DMXZ_BENCH_PLOT_LIBS=ON (off by default: both must then be installed).
// Rounds alternate between the candidates; medians of the rounds are printed.
//
//   graph_pass [--passes N] [--rounds R] [--grab DIR]   (offscreen platform unless set)
//
// --grab writes each candidate's graphs after the last pass as PNG files, to
// compare how they look.
#include "ui/graphs.h"
#include "ui/mainwindow.h"

#include "rt/rt.h"

#ifdef MXZ_BENCH_QTCHARTS
#include "charts_graph.h"
#endif
#ifdef MXZ_BENCH_QCUSTOMPLOT
#include <qcustomplot.h>
#endif

#include <QApplication>
#include <QElapsedTimer>
#include <QStyleFactory>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// main casts this enum to GraphView::Mode and ChartsGraphView::Mode by value, so its order must
// match theirs.
enum Mode { XY, Strip, Bar };

#ifdef MXZ_BENCH_QCUSTOMPLOT
QColor Rgb(int rgb) { return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

// The graph control on QCustomPlot, as far as the measurement view uses it.
class CustomPlotGraph : public QCustomPlot {
public:
    // The constructor styles both axes alike. The sensor bar hides its y axis and drops the x
    // title.
    CustomPlotGraph(Mode mode, const QString &xTitle, const QString &yTitle) : mode_(mode), xTitle_(xTitle)
    {
        QFont small = font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        for (QCPAxis *a : {xAxis, yAxis}) {
            a->setLabelFont(small);
            a->setTickLabelFont(small);
            a->grid()->setPen(QPen(QColor(225, 225, 225)));
            a->setBasePen(QPen(QColor(214, 214, 214)));
            a->setTickPen(QPen(QColor(214, 214, 214)));
            a->setSubTicks(false);
            a->setTickLabelColor(QColor(64, 64, 68));
            a->setLabelColor(QColor(64, 64, 68));
        }
        xAxis->setLabel(xTitle);
        yAxis->setLabel(yTitle);
        if (mode == Bar) {
            yAxis->setVisible(false);
            xAxis->setLabel(QString());
        }
        setAntialiasedElements(QCP::aePlottables | QCP::aeItems);
    }

    // The graph count is kept at strip traces plus line plots. Rectangle and cursor items only
    // ever grow, and the ones not needed are hidden below.
    void apply(const Control &c)
    {
        std::size_t lines = 0, rects = 0;
        const std::size_t traces = mode_ == Strip ? static_cast<std::size_t>(c.numTraces) : 0;
        for (const GraphPlot &p : c.plots)
            (p.rectangle ? rects : lines)++;
        while (static_cast<std::size_t>(graphCount()) < traces + lines)
            addGraph();
        while (static_cast<std::size_t>(graphCount()) > traces + lines)
            removeGraph(graphCount() - 1);
        while (rects_.size() < rects)
            rects_.push_back(new QCPItemRect(this));
        while (cursors_.size() < c.cursors.size())
            cursors_.push_back(new QCPItemStraightLine(this));
        double xmin = 1e300, xmax = -1e300, ymin = 1e300, ymax = -1e300;
        auto extend = [&](double x, double y) {
            xmin = std::min(xmin, x);
            xmax = std::max(xmax, x);
            ymin = std::min(ymin, y);
            ymax = std::max(ymax, y);
        };
        int g = 0;
        if (mode_ == Strip) {
            // For each trace the whole history is scanned, and only values with k % traces equal
            // to the trace are taken. The cost is therefore traces times the number of values per
            // call.
            std::size_t values = 0;
            for (const auto &b : c.stripHistory)
                values += b.size();
            const std::size_t points = values / traces;
            const std::size_t perScreen = static_cast<std::size_t>(c.pointsPerScreen);
            const std::size_t first = points > perScreen ? points - perScreen : 0;
            for (std::size_t t = 0; t < traces; ++t) {
                // keys_ and vals_ are reused from call to call, so sizing them does not allocate
                // again once they are large enough.
                keys_.resize(static_cast<qsizetype>(points - first));
                vals_.resize(keys_.size());
                std::size_t k = 0;
                for (const auto &b : c.stripHistory)
                    for (double v : b) {
                        const std::size_t p = k / traces, tr = k % traces;
                        ++k;
                        if (tr != t || p < first || p >= points)
                            continue;
                        keys_[static_cast<qsizetype>(p - first)] = static_cast<double>(p - first);
                        vals_[static_cast<qsizetype>(p - first)] = v;
                        extend(static_cast<double>(p - first), v);
                    }
                // The final true tells QCustomPlot the keys are already sorted.
                graph(g)->setData(keys_, vals_, true);
                QPen pen(Rgb(c.traceColors[t]));
                pen.setWidthF(1.5);
                graph(g++)->setPen(pen);
            }
            xmin = 0;
            xmax = static_cast<double>(perScreen - 1);
        }
        std::size_t r = 0;
        for (const GraphPlot &p : c.plots) {
            const QColor color = Rgb(p.color);
            if (p.rectangle) {
                QCPItemRect *item = rects_[r++];
                item->topLeft->setCoords(std::min(p.x[0], p.x[1]), std::max(p.y[0], p.y[1]));
                item->bottomRight->setCoords(std::max(p.x[0], p.x[1]), std::min(p.y[0], p.y[1]));
                item->setBrush(color);
                item->setPen(QPen(color));
                item->setVisible(true);
                continue;
            }
            // Line plots copy their whole x and y vectors, but the bounds only cover the length
            // the two share.
            keys_ = QVector<double>(p.x.begin(), p.x.end());
            vals_ = QVector<double>(p.y.begin(), p.y.end());
            for (std::size_t i = 0; i < p.x.size() && i < p.y.size(); ++i)
                extend(p.x[i], p.y[i]);
            graph(g)->setData(keys_, vals_, true);
            QPen pen(color);
            pen.setStyle(p.lineStyle == VAL_DASH ? Qt::DashLine : Qt::SolidLine);
            graph(g++)->setPen(pen);
        }
        for (; r < rects_.size(); ++r)
            rects_[r]->setVisible(false);
        // A QCPItemStraightLine is infinite through its two points, so two points on the same x
        // give a vertical line over any y range.
        for (std::size_t i = 0; i < cursors_.size(); ++i) {
            QCPItemStraightLine *l = cursors_[i];
            l->setVisible(i < c.cursors.size());
            if (i >= c.cursors.size())
                continue;
            l->point1->setCoords(c.cursors[i].x, 0.0);
            l->point2->setCoords(c.cursors[i].x, 1.0);
            QPen pen(i == 0 ? QColor(Qt::black) : QColor(0, 0x50, 0xC8));
            pen.setWidthF(i == 0 ? 2.0 : 1.5);
            l->setPen(pen);
        }
        const AxisRange &ax = c.axes[VAL_XAXIS], &ay = c.axes[VAL_LEFT_YAXIS];
        xAxis->setRange(ax.manual ? ax.min : xmin, ax.manual ? ax.max : xmax);
        if (xmin > xmax) {
            xmin = ymin = 0.0;
            xmax = ymax = 1.0;
        }
        yAxis->setRange(mode_ == Bar ? 0.0 : ay.manual ? ay.min : ymin, mode_ == Bar ? 1.0 : ay.manual ? ay.max : ymax);
        if (!ay.label.empty() && mode_ != Bar)
            yAxis->setLabel(QString::fromStdString(ay.label));
        // A queued replot draws during the next event processing. main's processEvents runs inside
        // the timed pass, so the drawing is timed too.
        replot(QCustomPlot::rpQueuedReplot);
    }

private:
    Mode mode_;
    QString xTitle_;
    QVector<double> keys_, vals_;
    std::vector<QCPItemRect *> rects_;
    std::vector<QCPItemStraightLine *> cursors_;
};
#endif

// ------------------------------------------------------------------ the data
// The controls as the loops leave them, a little different in each pass.
struct Scene {
    // The three controls are the roll graph's, the video graph's and the sensor bar's, each filled
    // in again for every pass.
    Control roll, video, bar;
};

// The roll data gives 100 points of six values: the tolerance lines at 833 and 641, the set point
// 737, and three copies of a moving value m. m stays within 640..847, and the zoomed axis spans
// 545..929.
void FillScene(Scene &s, int pass)
{
    const int setPoint = 737, tol = 96;
    Control &r = s.roll;
    r.numTraces = 6;
    r.pointsPerScreen = 101;
    r.traceColors = {0x008000, 0x008000, 0x000000, 0xFF0000, 0xFF0000, 0xFF0000};
    // Zoomed to the tolerance band, as the zoom toggle shows it: the trace moves.
    r.axes[VAL_LEFT_YAXIS] = AxisRange{true, double(setPoint - 2 * tol), double(setPoint + 2 * tol), "Measurement-Value [pixel]", 0};
    r.stripHistory.resize(1);
    std::vector<double> &h = r.stripHistory[0];
    // There are 600 values for 100 points of six traces. With 101 points per screen the whole
    // history is drawn from point 0.
    h.resize(6 * 100);
    for (int p = 0; p < 100; ++p) {
        const double m = 640 + (p + pass) % 40 * 5 + (p * 7 + pass) % 13;
        const double v[6] = {double(setPoint + tol), double(setPoint - tol), double(setPoint), m, m, m};
        std::copy(v, v + 6, h.begin() + p * 6);
    }

    Control &v = s.video;
    // Both axes follow the data, as the video loop leaves them: a noisy
    // profile moves the intensity axis in most passes.
    v.axes[VAL_XAXIS] = AxisRange{false, 0.0, 0.0, "Linear-image-sensor [pixel]", -1};
    v.axes[VAL_LEFT_YAXIS] = AxisRange{false, 0.0, 0.0, "Intensity [counts]", -1};
    v.plots.resize(2);
    for (GraphPlot &p : v.plots) {
        p.x.resize(256);
        p.y.resize(256);
    }
    v.plots[0].color = 0xFF0000;
    v.plots[1].color = 0x008000;
    for (int i = 0; i < 256; ++i) {
        // Point 0 lies at x 1 and point 255 at 1 + 6143 = 6144.
        const double x = 1.0 + i * 6143.0 / 255.0;
        // Inside the shadow the profile drops to 40..44. Elsewhere it is a sinusoid around 600
        // with 0..10 of noise. The second plot is a flat threshold line at 410.
        const bool shadow = x > 4520 && x < 5240;
        v.plots[0].x[i] = v.plots[1].x[i] = x;
        v.plots[0].y[i] = shadow ? 40.0 + (i + pass) % 5 : 600.0 + 150.0 * std::sin(x / 900.0) + (i * 7 + pass) % 11;
        v.plots[1].y[i] = 410.0;
    }
    v.cursors = {{1.0, 0.5}, {6144.0, 0.5}};

    Control &b = s.bar;
    b.axes[VAL_XAXIS] = AxisRange{true, 1.0, 6144.0, {}, -1};
    b.cursors = {{4880.0 + pass % 10, 0.5}, {1.0, 0.5}, {6144.0, 0.5}};
    b.plots.resize(4);
    // Each row holds x1, y1, x2, y2 and the colour. The red bars cover the upper half outside the
    // shadow, with the left edge moving by pass % 10, and the green markers lie low at the
    // shadow's edges.
    const double rects[4][5] = {{1, 0.5, 4517.0 + pass % 10, 1.0, 0xFF0000},
                                {5238, 0.5, 6144, 1.0, 0xFF0000},
                                {4480, 0.0, 4560, 0.3, 0x00FF00},
                                {5200, 0.0, 5280, 0.3, 0x00FF00}};
    for (int i = 0; i < 4; ++i) {
        GraphPlot &p = b.plots[i];
        p.rectangle = true;
        p.x = {rects[i][0], rects[i][2]};
        p.y = {rects[i][1], rects[i][3]};
        p.color = static_cast<int>(rects[i][4]);
    }
}

// ------------------------------------------------------------------ candidates
// One candidate: a window holding its graph and its sensor bar, and how new
// data reaches them.
struct Candidate {
    const char *name;
    std::unique_ptr<QWidget> window;
    std::function<void(const Scene &, bool video)> apply;
    std::function<void(bool video)> show;
};

// The three graphs share one window, and the layout makes them its children. Only the shown graph
// and the sensor bar receive data, so a pass updates two graphs, as the main window does.
template <class G, class Make> Candidate MakeCandidate(const char *name, Make make, QSize graph, QSize bar)
{
    Candidate c;
    c.name = name;
    c.window = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(c.window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    G *roll = make(Strip, QStringLiteral("Reading [newest right]"), QStringLiteral("Measurement-Value [pixel]"));
    G *video = make(XY, QStringLiteral("Linear-image-sensor [pixel]"), QStringLiteral("Intensity [counts]"));
    G *sensor = make(Bar, QStringLiteral("Sensor line [px]"), QString());
    for (G *g : {roll, video, sensor})
        layout->addWidget(g);
    roll->setFixedSize(graph);
    video->setFixedSize(graph);
    sensor->setFixedSize(bar);
    video->hide();
    // The lambdas hold raw pointers into the window, which remain valid only while c.window lives.
    c.apply = [roll, video, sensor](const Scene &s, bool showVideo) {
        (showVideo ? video : roll)->apply(showVideo ? s.video : s.roll);
        sensor->apply(s.bar);
    };
    c.show = [roll, video](bool showVideo) {
        roll->setVisible(!showVideo);
        video->setVisible(showVideo);
    };
    c.window->show();
    return c;
}

// For an even count this takes the upper of the two middle values; for example, four values give
// the one at index 2. An empty list gives 0.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// The sizes of the roll graph and the sensor bar in the main window of the given size.
void GraphSizes(QSize windowSize, QSize &graph, QSize &bar)
{
    // A real main window is shown and its events are processed, so its layout fixes the sizes of
    // the graphs found by their object names. The printed shown size may differ from the requested
    // one.
    MainWindow w;
    w.resize(windowSize);
    w.show();
    QApplication::processEvents();
    graph = w.findChild<QWidget *>(QStringLiteral("MAIN_ROLLGRAPH"))->size();
    bar = w.findChild<QWidget *>(QStringLiteral("MAIN_BARGRAPH"))->size();
    std::printf("window %dx%d (shown %dx%d): graph %dx%d, sensor bar %dx%d\n", windowSize.width(), windowSize.height(),
                w.width(), w.height(), graph.width(), graph.height(), bar.width(), bar.height());
}

} // namespace

int main(int argc, char **argv)
{
    int passes = 200, rounds = 5;
    QString grabDir;
    // Arguments are read in pairs, and an unknown flag is skipped together with the value after
    // it.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--passes") == 0)
            passes = std::max(10, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--grab") == 0)
            grabDir = QString::fromLocal8Bit(argv[i + 1]);
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The offscreen platform is set above, before this line, because the platform is chosen here.
    // A value already set in the environment is kept.
    QApplication app(argc, argv);
    // Fusion gives every candidate the same style, whatever the platform's default.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    // The candidates are built again for each window size, at that size's graph and bar
    // dimensions.
    const QSize windows[] = {{780, 548}, {1920, 1080}};
    for (const QSize &ws : windows) {
        QSize graph, bar;
        GraphSizes(ws, graph, bar);
        std::vector<Candidate> cands;
        cands.push_back(MakeCandidate<GraphView>(
            "painter (GraphView)",
            [](Mode m, const QString &x, const QString &y) { return new GraphView(GraphView::Mode(m), x, y); }, graph,
            bar));
#ifdef MXZ_BENCH_QTCHARTS
        cands.push_back(MakeCandidate<ChartsGraphView>(
            "Qt Charts",
            [](Mode m, const QString &x, const QString &y) { return new ChartsGraphView(ChartsGraphView::Mode(m), x, y); },
            graph, bar));
#endif
#ifdef MXZ_BENCH_QCUSTOMPLOT
        cands.push_back(MakeCandidate<CustomPlotGraph>(
            "QCustomPlot",
            [](Mode m, const QString &x, const QString &y) { return new CustomPlotGraph(m, x, y); }, graph, bar));
#endif
        Scene scene;
        // results[candidate][view] = per-round mean pass in ms
        std::vector<std::vector<std::vector<double>>> results(cands.size(), std::vector<std::vector<double>>(2));
        for (int r = 0; r < rounds; ++r) {
            for (std::size_t ci = 0; ci < cands.size(); ++ci) {
                Candidate &c = cands[ci];
                // Each view is first shown, given pass 0 and its events untimed, so showing and
                // the first layout stay outside the measurement.
                for (int view = 0; view < 2; ++view) {
                    c.show(view == 1);
                    FillScene(scene, 0);
                    c.apply(scene, view == 1);
                    QApplication::processEvents();
                    QElapsedTimer t;
                    t.start();
                    // A timed pass includes FillScene, apply and all events, including the
                    // repaints the apply asked for.
                    for (int i = 1; i <= passes; ++i) {
                        FillScene(scene, i);
                        c.apply(scene, view == 1);
                        QApplication::processEvents();
                    }
                    // The result is the mean of one round in milliseconds; for example, 200 passes
                    // taking 400,000,000 ns give 2 ms.
                    results[ci][view].push_back(static_cast<double>(t.nsecsElapsed()) / passes / 1e6);
                    // Only the first round is grabbed, after its timing. "painter (GraphView)"
                    // becomes "painter" and "Qt Charts" becomes "qt-charts", giving for example
                    // DIR/qt-charts-roll-780.png.
                    if (!grabDir.isEmpty() && r == 0) {
                        QString name = QString::fromLatin1(c.name).section(QLatin1String(" ("), 0, 0).toLower();
                        name.replace(QLatin1Char(' '), QLatin1Char('-'));
                        c.window->grab().save(QStringLiteral("%1/%2-%3-%4.png")
                                                  .arg(grabDir, name, QLatin1String(view ? "video" : "roll"))
                                                  .arg(ws.width()));
                    }
                }
            }
        }
        std::printf("  one pass (apply + events and repaint), median of %d rounds of %d passes, ms:\n", rounds, passes);
        std::printf("  %-22s %12s %12s\n", "candidate", "roll + bar", "video + bar");
        for (std::size_t ci = 0; ci < cands.size(); ++ci)
            std::printf("  %-22s %12.3f %12.3f\n", cands[ci].name, Median(results[ci][0]), Median(results[ci][1]));
        std::fflush(stdout);
    }
    return 0;
}
