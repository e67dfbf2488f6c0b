// The real window at its smallest size, 780 x 548: the texts that were cut are
// shown whole. The status line wraps a long text onto its second line, cuts a
// longer one with "…" and its tool tip holds the whole text; the link indicator keeps the sensor's serial number; the
// recorder's figures wrap in their box.
#include "link/session.h"
#include "realpanel.h"

#include "link/health.h"
#include "link/status.h"
#include "rt/controls.h"
#include "rt/rt.h"
#include "ui/linkindicator.h"
#include "ui/mainwindow.h"
#include "ui/widgets.h"

#include <QDoubleSpinBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include <cstdlib>

class TextFitTest : public QObject {
    Q_OBJECT

    RealPanel *panel = nullptr;

private slots:
    void initTestCase()
    {
        ResetControlStore();
        panel = new RealPanel;
        QVERIFY2(panel->start(), panel->error().c_str());
        panel->window()->resize(780, 548);
        RealPanel::pump(50);
        QCOMPARE(panel->window()->size(), QSize(780, 548));
    }
    void cleanupTestCase()
    {
        delete panel;
        panel = nullptr;
    }

    void statusLineToolTipHoldsTheWholeText()
    {
        auto *status = qobject_cast<StatusLine *>(panel->widget("MAIN_STATUS"));
        QVERIFY(status);
        const QString firmware = status->toolTip();
        QVERIFY(!firmware.isEmpty());   // the firmware text, as the status line's own tool tip

        // The recorder's longest usual text and the long messages an operator
        // meets are shown whole, wrapped at their blanks onto the second line.
        for (const char *text : {"Data-Recorder completed successfully!",
                                 "Write refused: slope -1000 \u00b5m/pixel is not above 0 - nothing sent!",
                                 "Timeout TCP-Server! - error reply 1 from the sensor (invalid order code)",
                                 "Hardware-info file not written: no file chosen"}) {
            const int height = status->height();
            ShowStatusText(text);
            RealPanel::pump(50);
            QVERIFY2(!status->isCut(), text);
            QCOMPARE(status->shownLines().join(QLatin1Char(' ')), QString::fromUtf8(text));
            QCOMPARE(status->height(), height);   // the row does not jump
        }
        // A longer one is cut, and whole in the tool tip.
        const std::string longText = "Data-Recorder error - cannot write /home/operator/records/line-4/RECORD.DAT (No space left on device)";
        ShowStatusText(longText);
        RealPanel::pump(50);
        QVERIFY(status->isCut());
        QCOMPARE(status->shownToolTip(), QString::fromStdString(longText) + QStringLiteral("\n\n") + firmware);

        ShowStatusText("Ok!");
        RealPanel::pump(50);
        QVERIFY(!status->isCut());
        QCOMPARE(status->shownToolTip(), firmware);
    }

    void linkIndicatorShowsTheSerialNumber()
    {
        QVERIFY(Session().linkState.health.identified);
        const QString serial = QStringLiteral("S/N %1").arg(Session().linkState.health.serialNo);
        auto *indicator = qobject_cast<LinkIndicator *>(panel->widget("LINK_INDICATOR"));
        QVERIFY(indicator);
        indicator->refresh();
        RealPanel::pump(50);
        QLabel *details = nullptr;
        for (QLabel *l : indicator->findChildren<QLabel *>())
            if (l->text().contains(serial))
                details = l;
        QStringList texts;
        for (QLabel *l : indicator->findChildren<QLabel *>())
            texts << l->text();
        QVERIFY2(details, qPrintable(serial + QStringLiteral(" in ") + texts.join(QStringLiteral(" | "))));
        // What the label draws in its width.
        const QString drawn = details->fontMetrics().elidedText(details->text(), Qt::ElideRight, details->contentsRect().width());
        QVERIFY2(drawn.contains(serial), qPrintable(drawn));
    }

    void recorderFiguresFitTheirBox()
    {
        auto *tabs = qobject_cast<QTabWidget *>(panel->widget("MAIN_TAB"));
        tabs->setCurrentIndex(3);
        RealPanel::pump(50);
        const std::string file = panel->settingsDir().toStdString() + "/fit.dat";
        panel->popups().fileAnswers.push_back(file);
        panel->click("REC_PICBTNrecfile");
        qobject_cast<QSpinBox *>(panel->widget("REC_NUMsample"))->setValue(3);
        qobject_cast<QDoubleSpinBox *>(panel->widget("REC_NUMinctime"))->setValue(0.1);
        panel->click("REC_CBTNStartRecord");   // returns when the recording has ended
        RealPanel::pump(100);
        auto *stats = qobject_cast<QPlainTextEdit *>(panel->widget("REC_STATS"));
        QVERIFY(stats && stats->toPlainText().contains(QStringLiteral("count=3")));
        if (const char *shot = std::getenv("MXZ_TEXTFIT_SCREENSHOT"))
            panel->window()->grab().save(QString::fromLocal8Bit(shot));
        // Nothing to scroll to: every figure is in sight.
        QCOMPARE(stats->horizontalScrollBar()->maximum(), 0);
        QCOMPARE(stats->verticalScrollBar()->maximum(), 0);
    }
};

QTEST_MAIN(TextFitTest)
#include "textfit_test.moc"
