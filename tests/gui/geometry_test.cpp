// The main window's place and size through the settings file, on the real
// window against the simulator: the stored geometry is applied at start, the
// geometry the operator leaves is written at close, and a right double click
// gives the default size in the middle of the screen.
#include "realpanel.h"

#include "rt/controls.h"
#include "rt/rt.h"
#include "ui/mainwindow.h"

#include <QFile>
#include <QScreen>
#include <QTest>

namespace {

void WriteSettings(const RealPanel &panel, const QByteArray &application)
{
    QFile f(panel.settingsDir() + QStringLiteral("/MX-Zelph.ini"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[APPLICATION]\r\n" + application);
}

QByteArray ReadSettings(const RealPanel &panel)
{
    QFile f(panel.settingsDir() + QStringLiteral("/MX-Zelph.ini"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The close box, as the operator presses it: the main panel's close handling
// writes the settings file and ends the user-interface loop.
QByteArray CloseAndReadSettings(RealPanel &panel)
{
    const QByteArray before = ReadSettings(panel);
    panel.window()->close();
    RealPanel::pump(800);
    const QByteArray after = ReadSettings(panel);
    return after == before ? QByteArray("(settings file not written)") : after;
}

// A point of the main window itself, not of one of its controls.
QPoint BarePoint(QWidget *w)
{
    for (int y = w->height() / 2; y < w->height(); ++y)
        for (int x = 0; x < 12; ++x)
            if (!w->childAt(x, y))
                return {x, y};
    return {-1, -1};
}

} // namespace

class GeometryTest : public QObject {
    Q_OBJECT
private slots:
    // Every window starts from a fresh store, as a new program does.
    void init() { ResetControlStore(); }

    void storedPlaceAndSizeAreAppliedAndTheLeftGeometryIsWritten()
    {
        RealPanel panel;
        WriteSettings(panel, "Panel max = 0\r\nPanel pos. x = 17\r\nPanel pos. y = 23\r\n"
                             "Panel width = 830\r\nPanel height = 590\r\nGUI mmButtonState = 0\r\n");
        QVERIFY2(panel.start(), panel.error().c_str());
        MainWindow *w = panel.window();
        QCOMPARE(w->pos(), QPoint(17, 23));
        QCOMPARE(w->size(), QSize(830, 590));
        QVERIFY(!w->isMaximized());

        // The operator moves and enlarges the window, then closes it.
        w->move(41, 52);
        w->resize(900, 620);
        RealPanel::pump(50);
        const QByteArray written = CloseAndReadSettings(panel);
        for (const char *line : {"Panel max = 0\r\n", "Panel pos. x = 41\r\n", "Panel pos. y = 52\r\n",
                                 "Panel width = 900\r\n", "Panel height = 620\r\n"})
            QVERIFY2(written.contains(line), (QByteArray(line) + " missing in:\n" + written).constData());
    }

    void maximisedWindowStartsMaximisedAndStaysSo()
    {
        RealPanel panel;
        WriteSettings(panel, "Panel max = 1\r\nPanel pos. x = 300\r\nPanel pos. y = 200\r\n"
                             "Panel width = 700\r\nPanel height = 500\r\n");
        QVERIFY2(panel.start(), panel.error().c_str());
        QVERIFY(panel.window()->isMaximized());
        QCOMPARE(GetCtrlAttributeInt(PANEL_MAIN, PANEL_SELF, ATTR_MAXIMIZED), 1);
        const QByteArray written = CloseAndReadSettings(panel);
        QVERIFY2(written.contains("Panel max = 1\r\n"), written.constData());
    }

    void withoutPanelMaxTheLayoutGeometryHolds()
    {
        RealPanel panel;
        WriteSettings(panel, "Panel pos. x = 17\r\nPanel pos. y = 23\r\nPanel width = 830\r\nPanel height = 590\r\n");
        QVERIFY2(panel.start(), panel.error().c_str());
        QCOMPARE(panel.window()->size(), QSize(780, 548));
        QVERIFY(panel.window()->pos() != QPoint(17, 23));
    }

    void rightDoubleClickGivesTheDefaultSizeCentred_data()
    {
        QTest::addColumn<QByteArray>("application");
        QTest::newRow("moved and enlarged") << QByteArray("Panel max = 0\r\nPanel pos. x = 3\r\nPanel pos. y = 4\r\n"
                                                          "Panel width = 900\r\nPanel height = 640\r\n");
        QTest::newRow("maximised") << QByteArray("Panel max = 1\r\n");
    }
    void rightDoubleClickGivesTheDefaultSizeCentred()
    {
        QFETCH(QByteArray, application);
        RealPanel panel;
        WriteSettings(panel, application);
        QVERIFY2(panel.start(), panel.error().c_str());
        MainWindow *w = panel.window();
        QVERIFY(w->size() != QSize(780, 548));

        const QPoint bare = BarePoint(w);
        QVERIFY(bare.x() >= 0);
        QTest::mouseDClick(w, Qt::RightButton, Qt::NoModifier, bare);
        RealPanel::pump(100);
        QVERIFY(!w->isMaximized());
        QCOMPARE(w->size(), QSize(780, 548));
        const QPoint screenCentre = w->screen()->availableGeometry().center();
        const QPoint centre = w->frameGeometry().center();
        QVERIFY2(std::abs(centre.x() - screenCentre.x()) <= 1 && std::abs(centre.y() - screenCentre.y()) <= 1,
                 qPrintable(QStringLiteral("window centre %1,%2").arg(centre.x()).arg(centre.y())));

        const QByteArray written = CloseAndReadSettings(panel);
        QVERIFY2(written.contains("Panel max = 0\r\n") && written.contains("Panel width = 780\r\n") &&
                     written.contains("Panel height = 548\r\n"),
                 written.constData());
    }
};

QTEST_MAIN(GeometryTest)
#include "geometry_test.moc"
