// Compare through the real window: the pages' values beside the sensor's RAM
// and EEPROM, read as Get reads them, without touching the pages.
#include "link/session.h"
#include "realpanel.h"

#include "link/flags.h"
#include "link/records.h"
#include "model/paramdiff.h"
#include "rt/controls.h"
#include "rt/rt.h"
#include "ui/mainwindow.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// One field's cells as the compare dialog shows them. A cell counts as marked when its font is
// bold; the test expects bold exactly where the sensor's value differs from the panel's.
struct Row {
    QString caption, panel, ram, eeprom;
    bool ramMarked = false, eepromMarked = false;
};

// The column with a header text.
int ColumnOf(QTableWidget *table, const char *header)
{
    // Header items can be null, so each one is checked before its text is read.
    for (int c = 0; c < table->columnCount(); ++c)
        if (table->horizontalHeaderItem(c) && table->horizontalHeaderItem(c)->text() == QLatin1String(header))
            return c;
    // -1 means no header matched. RowOf then returns an empty Row rather than reading a missing
    // column.
    return -1;
}

// The dialog's row of a field.
Row RowOf(QTableWidget *table, const char *tag)
{
    Row r;
    const int caption = ColumnOf(table, "On the pages"), panel = ColumnOf(table, "Panel");
    const int ram = ColumnOf(table, "Sensor RAM"), eeprom = ColumnOf(table, "Sensor EEPROM");
    // If any of the four headers is missing, the Row stays empty with both flags false, so the
    // caller's comparisons fail instead of indexing column -1.
    if (caption < 0 || panel < 0 || ram < 0 || eeprom < 0)
        return r;
    // The field's tag is matched in column 0. The loop does not stop at a match, so if a tag
    // appears twice the last row wins; no match leaves the Row empty.
    for (int i = 0; i < table->rowCount(); ++i) {
        if (table->item(i, 0)->text() != QLatin1String(tag))
            continue;
        r.caption = table->item(i, caption)->text();
        r.panel = table->item(i, panel)->text();
        r.ram = table->item(i, ram)->text();
        r.eeprom = table->item(i, eeprom)->text();
        // Bold is the only mark read here. Colour or other styling is not examined.
        r.ramMarked = table->item(i, ram)->font().bold();
        r.eepromMarked = table->item(i, eeprom)->font().bold();
    }
    return r;
}

// Presses Compare and returns the dialog it opened.
QDialog *Compare(RealPanel &panel)
{
    panel.click("COMPARE_BUTTON");
    auto *dialog = panel.window()->findChild<QDialog *>(QStringLiteral("COMPARE_DIALOG"));
    // Null when no dialog with that object name exists or it is not exposed before
    // qWaitForWindowExposed times out; every caller checks with QVERIFY.
    return dialog && QTest::qWaitForWindowExposed(dialog) ? dialog : nullptr;
}

// Returns long so the sums can be compared with 0L under QCOMPARE, which needs both sides of the
// same type.
long Count(const std::vector<int> &orders, int order) { return std::count(orders.begin(), orders.end(), order); }

} // namespace

class CompareTest : public QObject {
    Q_OBJECT
private slots:
    void editedFieldsBesideRamAndEeprom()
    {
        RealPanel panel;
        const std::string log = panel.settingsDir().toStdString() + "/requests.log";
        QVERIFY2(panel.start({"--log", log}), panel.error().c_str());
        auto *tolerance = qobject_cast<QSpinBox *>(panel.widget("PARA1_NEDITToleranceUP"));
        auto *evalMode = qobject_cast<QComboBox *>(panel.widget("PARA1_DROPevalmode"));
        QVERIFY(tolerance && evalMode);
        // These starting values from the simulator are the baseline that the RAM and EEPROM
        // columns must still show after the page edits.
        QCOMPARE(tolerance->value(), 96);
        QCOMPARE(evalMode->currentText(), QStringLiteral("WIDTH"));

        // Two edits on the pages, not sent.
        tolerance->setValue(123);
        const int centre = evalMode->findText(QStringLiteral("CENTRE"));
        evalMode->setCurrentIndex(centre);
        // setCurrentIndex emits only currentIndexChanged. activated is emitted by hand so handlers
        // that wait for a user's choice run too.
        emit evalMode->activated(centre);   // as the operator's choice in the list
        RealPanel::pump(20);
        // A snapshot of the session record, used later to show that Compare's reads leave it
        // unchanged.
        const PSET before = Session().records.pset;
        // The number of requests logged so far. Only the requests after this point are checked as
        // Compare's.
        const std::size_t logged = RealPanel::loggedOrders(log).size();

        QDialog *dialog = Compare(panel);
        QVERIFY(dialog);
        auto *table = dialog->findChild<QTableWidget *>(QStringLiteral("COMPARE_TABLE"));
        QVERIFY(table);
        Row tol = RowOf(table, "Upper-Tolerance");
        QCOMPARE(tol.panel, QStringLiteral("123"));
        QCOMPARE(tol.ram, QStringLiteral("96"));
        QCOMPARE(tol.eeprom, QStringLiteral("96"));
        QVERIFY(tol.ramMarked && tol.eepromMarked);
        Row mode = RowOf(table, "Eval-Mode");
        // List fields show their index with the label, e.g. WIDTH is 2 and CENTRE is 3.
        QCOMPARE(mode.panel, QStringLiteral("3 (CENTRE)"));
        QCOMPARE(mode.ram, QStringLiteral("2 (WIDTH)"));
        QCOMPARE(mode.eeprom, QStringLiteral("2 (WIDTH)"));
        Row power = RowOf(table, "Power");
        QCOMPARE(power.panel, power.ram);
        QVERIFY(!power.ramMarked && !power.eepromMarked);
        // Each field with the page, caption and unit of the control that shows it.
        QCOMPARE(tol.caption, QStringLiteral("Para 1: Tolerance + [px]"));
        QCOMPARE(mode.caption, QStringLiteral("Para 1: Evaluation"));
        QCOMPARE(power.caption, QStringLiteral("Para 2: Light power [\u2030]"));
        QCOMPARE(RowOf(table, "Eval-Begin").caption, QStringLiteral("Measurement: E-BEG [px]"));
        QCOMPARE(RowOf(table, "Para25").caption, QString());
        // Every cell shows its whole text at the dialog's size (long list texts wrap).
        const int margin = 2 * (table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1);
        for (int r = 0; r < table->rowCount(); ++r)
            for (int c = 0; c < table->columnCount(); ++c) {
                const QString text = table->item(r, c)->text();
                const QFontMetrics fm(table->item(r, c)->font());
                const int room = table->columnWidth(c) - margin;
                // The height limit of 10000 lets the text wrap freely inside the usable width, so
                // the returned height is the height of all wrapped lines, which must fit the row.
                const QRect need = fm.boundingRect(QRect(0, 0, room, 10000), Qt::TextWordWrap, text);
                QVERIFY2(need.width() <= room && need.height() <= table->rowHeight(r), qPrintable(text));
            }
        auto *summary = dialog->findChild<QLabel *>(QStringLiteral("COMPARE_SUMMARY"));
        QVERIFY(summary);
        // Two fields differ: Upper-Tolerance (123 vs 96) and Eval-Mode (CENTRE vs WIDTH).
        QVERIFY2(summary->text().startsWith(QStringLiteral("2 of %1 fields differ").arg(PSET_FIELD_COUNT)), qPrintable(summary->text()));
        // Optional: when the variable is set, the dialog is saved as an image at the path it
        // holds.
        if (const char *shot = std::getenv("MXZ_COMPARE_SCREENSHOT"))
            dialog->grab().save(QString::fromLocal8Bit(shot));

        // Read with Get's requests (RAM, then EEPROM); the pages and the record keep their values.
        const std::vector<int> all = RealPanel::loggedOrders(log);
        // The slice holds only the requests issued while the dialog opened. The expected list is
        // one 2 followed by one 4, nothing else.
        const std::vector<int> orders(all.begin() + static_cast<long>(logged), all.end());
        QCOMPARE(orders, (std::vector<int>{2, 4}));
        QCOMPARE(tolerance->value(), 123);
        QCOMPARE(evalMode->currentText(), QStringLiteral("CENTRE"));
        // The control store still holds the edited 123, not the 96 read back.
        QCOMPARE(GetCtrlValInt(pPara1, PARA1_NEDITToleranceUP), 123);
        QCOMPARE(Session().records.pset.Upper_Tolerance, before.Upper_Tolerance);
        QCOMPARE(Session().records.pset.Eval_Mode, before.Eval_Mode);
        dialog->close();
        RealPanel::pump(20);

        // Sent to RAM only: the pages equal RAM, EEPROM still differs.
        panel.click("MAIN_BTNSend");
        // Send writes the edited page values to RAM, so the next Compare sees RAM equal to the
        // pages.
        QCOMPARE(RealPanel::status(), std::string("Transmission successful - Line Ok!"));
        dialog = Compare(panel);
        QVERIFY(dialog);
        table = dialog->findChild<QTableWidget *>(QStringLiteral("COMPARE_TABLE"));
        tol = RowOf(table, "Upper-Tolerance");
        QCOMPARE(tol.ram, QStringLiteral("123"));
        QCOMPARE(tol.eeprom, QStringLiteral("96"));
        // RAM now equals the panel and is unmarked; EEPROM still holds 96 and stays marked.
        QVERIFY(!tol.ramMarked && tol.eepromMarked);
        mode = RowOf(table, "Eval-Mode");
        QCOMPARE(mode.ram, QStringLiteral("3 (CENTRE)"));
        QCOMPARE(mode.eeprom, QStringLiteral("2 (WIDTH)"));
        dialog->close();
        RealPanel::pump(20);

        // While the measurement runs the sensor's records are not read.
        const std::size_t beforeRun = RealPanel::loggedOrders(log).size();
        QDialog *during = nullptr;
        // Both timers fire while the Run click is still being handled. Compare opens during the
        // measurement, and Stop ends it so the click returns; the checks below rely on both having
        // run.
        QTimer::singleShot(150, [&] { during = Compare(panel); });
        QTimer::singleShot(300, [&] { panel.click("MAIN_BTNStop"); });
        panel.click("MAIN_BTNRun");
        QCOMPARE(Session().loopFlags.stop_flag, StopFlag::Stopped);
        QVERIFY(during);
        summary = during->findChild<QLabel *>(QStringLiteral("COMPARE_SUMMARY"));
        QCOMPARE(summary->text(), QString::fromLatin1(COMPARE_BUSY_TEXT));
        const std::vector<int> run = RealPanel::loggedOrders(log);
        const std::vector<int> runOrders(run.begin() + static_cast<long>(beforeRun), run.end());
        // The loop's order 8 was sent during the run, but no RAM or EEPROM read (2 or 4) was.
        QVERIFY(Count(runOrders, 8) > 0);
        QCOMPARE(Count(runOrders, 2) + Count(runOrders, 4), 0L);
    }

    // After a loop that failed no loop runs: Compare reads the sensor's records.
    void afterAFailedLoop()
    {
        RealPanel panel;
        // The fault option makes the simulator answer order 8 with an error, so Run ends in Failed
        // rather than Stopped.
        QVERIFY2(panel.start({"--fault", "order 8 every 2 error 3"}), panel.error().c_str());
        panel.click("MAIN_BTNRun");
        QCOMPARE(Session().loopFlags.stop_flag, StopFlag::Failed);
        RealPanel::pump(50);
        QDialog *dialog = Compare(panel);
        QVERIFY(dialog);
        const Row tol = RowOf(dialog->findChild<QTableWidget *>(QStringLiteral("COMPARE_TABLE")), "Upper-Tolerance");
        QCOMPARE(tol.ram, QStringLiteral("96"));
        QCOMPARE(tol.eeprom, QStringLiteral("96"));
        auto *summary = dialog->findChild<QLabel *>(QStringLiteral("COMPARE_SUMMARY"));
        // A comparison sentence rather than the busy or unread text shows the records were read.
        QVERIFY2(summary->text().startsWith(QStringLiteral("The parameter pages, the sensor's RAM and its EEPROM")),
                 qPrintable(summary->text()));
    }

    // The sensor's records not read: the summary says what happened, in the
    // link's words, not the read's "Timeout-RS-232...".
    void saysWhyTheSensorsRecordsWereNotRead_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("why");
        // An empty fault means no fault option is passed; the test instead closes the link with
        // Disconnect.
        QTest::newRow("no link") << QString() << QStringLiteral("no link open");
        // The handshake reads RAM once; Compare's read is the second.
        QTest::newRow("error reply") << QStringLiteral("order 2 from 2 error 3") << QStringLiteral("error reply 3 from the sensor");
    }
    void saysWhyTheSensorsRecordsWereNotRead()
    {
        QFETCH(QString, fault);
        QFETCH(QString, why);
        RealPanel panel;
        std::vector<std::string> options;
        if (!fault.isEmpty())
            options = {"--fault", fault.toStdString()};
        QVERIFY2(panel.start(options), panel.error().c_str());
        if (fault.isEmpty()) {
            // Disconnect is on the connection page, so that page is shown before its button is
            // clicked.
            qobject_cast<QTabWidget *>(panel.widget("MAIN_TAB"))->setCurrentIndex(TAB_CONN);
            RealPanel::pump(50);
            panel.click("CONN_CBTNDisconnect");
            RealPanel::pump(50);
        }
        QDialog *dialog = Compare(panel);
        QVERIFY(dialog);
        auto *summary = dialog->findChild<QLabel *>(QStringLiteral("COMPARE_SUMMARY"));
        // The summary is exactly the unread prefix followed by the row's reason, with nothing
        // after it.
        QCOMPARE(summary->text(), QString::fromLatin1(COMPARE_UNREAD_TEXT) + why);
    }
};

// QTEST_MAIN builds the application and runs each private slot; a slot with a _data companion runs
// once per data row.
QTEST_MAIN(CompareTest)
#include "compare_test.moc"
