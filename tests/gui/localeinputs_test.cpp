// Every kind of numeric input of the real window under a German locale (set in
// this process before the application object exists, as LC_ALL=de_DE.UTF-8
// does): a number typed with the dot or the comma means what was typed, a text
// that is no number of the input is refused and the input keeps its value, and
// the window shows every number with the dot.
#include "link/session.h"
#include "realpanel.h"

#include "app/connection.h"
#include "link/transport.h"
#include "model/controltable.h"
#include "rt/controls.h"
#include "rt/rt.h"
#include "ui/mainwindow.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <clocale>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

bool g_german = false;

const ControlRow *RowNamed(const QString &name)
{
    for (const ControlRow &row : ControlTable())
        if (name == QLatin1String(row.name))
            return &row;
    return nullptr;
}

// Brings the page that holds w to the front (and the page of that page).
void ShowPageOf(QWidget *w)
{
    for (QWidget *p = w->parentWidget(); p; p = p->parentWidget())
        if (auto *tabs = qobject_cast<QTabWidget *>(p)) {
            for (int i = 0; i < tabs->count(); ++i)
                if (tabs->widget(i)->isAncestorOf(w))
                    tabs->setCurrentIndex(i);
        }
}

// Picks the link type on the connection page as the operator does.
void ChooseProtocol(RealPanel &panel, int type)
{
    auto *ring = qobject_cast<QComboBox *>(panel.widget("CONN_DROPComType"));
    const int index = ring->findData(type);
    ring->setCurrentIndex(index);
    emit ring->activated(index);
    RealPanel::pump(30);
}

// Types (key by key) or pastes (the whole text at once) into the input over
// its selected text, then Enter.
void Enter(QWidget *input, const QString &text, bool paste)
{
    input->setFocus();
    if (auto *box = qobject_cast<QAbstractSpinBox *>(input))
        box->selectAll();
    else if (auto *edit = qobject_cast<QLineEdit *>(input))
        edit->selectAll();
    if (paste) {
        QGuiApplication::clipboard()->setText(text);
        QTest::keyClick(input, Qt::Key_V, Qt::ControlModifier);
    } else {
        QTest::keyClicks(input, text);
    }
    QTest::keyClick(input, Qt::Key_Return);
    RealPanel::pump(30);
}

QString Shown(QWidget *w)
{
    if (auto *box = qobject_cast<QAbstractSpinBox *>(w))
        return box->text();
    return qobject_cast<QLineEdit *>(w)->text();
}

// A number written with the comma as its decimal point.
const QRegularExpression COMMA_NUMBER(QStringLiteral("\\d,\\d"));

} // namespace

class LocaleInputsTest : public QObject {
    Q_OBJECT

    RealPanel *panel = nullptr;

private slots:
    void initTestCase()
    {
        QVERIFY2(g_german, "the locale de_DE.UTF-8 is missing (scripts/setup.sh builds it)");
        // The locale is really German here: Qt's own reading takes the dot as a digit group.
        QCOMPARE(QLocale().toDouble(QStringLiteral("0,5")), 0.5);
        QCOMPARE(QString::fromLatin1(std::localeconv()->decimal_point), QStringLiteral(","));
        ResetControlStore();
        panel = new RealPanel;
        QVERIFY2(panel->start(), panel->error().c_str());
        // The XFLASH record's inputs take input once the service user reveals them.
        QWidget *caption = panel->widget("CALIB_TEXTcalibration");
        ShowPageOf(caption);
        QTest::mouseDClick(caption, Qt::RightButton, Qt::NoModifier, caption->rect().center());
        RealPanel::pump(50);
        QVERIFY(panel->widget("CAL2_SLOPE")->isEnabled());
    }
    void cleanupTestCase()
    {
        delete panel;
        panel = nullptr;
    }

    void numbersMeanWhatWasTyped_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("paste");
        QTest::addColumn<double>("value");   // NaN: refused, the input keeps its value
        QTest::addColumn<QString>("shown");  // empty: as before

        const double refused = std::nan("");
        const QString um = QStringLiteral("\u00B5m");
        // Real numbers with a unit: the recorder's interval (one decimal), the slopes (seven and five).
        QTest::newRow("interval, dot") << "REC_NUMinctime" << "0.5" << false << 0.5 << "0.5 s";
        QTest::newRow("interval, comma") << "REC_NUMinctime" << "2,5" << false << 2.5 << "2.5 s";
        QTest::newRow("interval, comma pasted") << "REC_NUMinctime" << "0,7" << true << 0.7 << "0.7 s";
        QTest::newRow("interval, more decimals than shown") << "REC_NUMinctime" << "0.25" << false << refused << "";
        QTest::newRow("interval, German thousands") << "REC_NUMinctime" << "1.000,5" << true << refused << "";
        QTest::newRow("interval, below its range") << "REC_NUMinctime" << "0.0" << false << refused << "";
        QTest::newRow("interval, letters") << "REC_NUMinctime" << "abc" << true << refused << "";
        QTest::newRow("interval, two points") << "REC_NUMinctime" << "1.2.3" << true << refused << "";
        QTest::newRow("slope, dot") << "CAL1_NUMslope" << "7.94" << false << 7.94 << "7.9400000 " + um + "/px";
        QTest::newRow("slope, comma") << "CAL1_NUMslope" << "12,5" << false << 12.5 << "12.5000000 " + um + "/px";
        QTest::newRow("slope, letters after the number") << "CAL1_NUMslope" << "7.9x" << true << refused << "";
        QTest::newRow("XFLASH slope, comma") << "CAL2_SLOPE" << "7,94" << false << 7.94 << "7.94000 " + um + "/px";
        // Whole numbers: with a unit, without, negative, on the main panel and the pages.
        QTest::newRow("samples") << "REC_NUMsample" << "250" << false << 250.0 << "250";
        QTest::newRow("samples, German thousands") << "REC_NUMsample" << "1.000" << false << refused << "";
        QTest::newRow("samples, comma") << "REC_NUMsample" << "12,5" << true << refused << "";
        QTest::newRow("samples, sign") << "REC_NUMsample" << "-5" << true << refused << "";
        QTest::newRow("evaluation begin") << "MAIN_NEDITEdgeLeft" << "120" << false << 120.0 << "120 px";
        QTest::newRow("evaluation begin, a point") << "MAIN_NEDITEdgeLeft" << "1.5" << false << refused << "";
        QTest::newRow("teach value") << "PARA1_NEDITTeach" << "1500" << false << 1500.0 << "1500 px";
        QTest::newRow("tolerance, comma") << "PARA1_NEDITToleranceUP" << "3,0" << false << refused << "";
        QTest::newRow("diameter") << "CAL1_NUMdiameter1" << "8000" << false << 8000.0 << "8000 " + um;
        QTest::newRow("offset, negative") << "CAL1_NUMoffset" << "-1250" << false << -1250.0 << "-1250 " + um;
        QTest::newRow("offset, grouped") << "CAL1_NUMoffset" << "-1.250" << true << refused << "";
        QTest::newRow("XFLASH serial number") << "CAL2_SERNO" << "4711" << false << 4711.0 << "4711";
        QTest::newRow("XFLASH serial number, beyond its range") << "CAL2_SERNO" << "70000" << false << refused << "";
        QTest::newRow("COM port") << "CONN_NUMrs232comport" << "3" << false << 3.0 << "3";
        QTest::newRow("COM port, point") << "CONN_NUMrs232comport" << "2.0" << false << refused << "";
        // The TCP port is a text field: the link takes the number typed, or refuses the text on Connect.
        QTest::newRow("TCP port") << "CONN_StringPortNumber" << "%port" << false << -1.0 << "%port";
        QTest::newRow("TCP port, German thousands") << "CONN_StringPortNumber" << "5.000" << false << refused << "5.000";
        QTest::newRow("TCP port, comma") << "CONN_StringPortNumber" << "500,0" << false << refused << "500,0";
        QTest::newRow("TCP port, letters") << "CONN_StringPortNumber" << "50a0" << false << refused << "50a0";
    }
    void numbersMeanWhatWasTyped()
    {
        QFETCH(QString, control);
        QFETCH(QString, input);
        QFETCH(bool, paste);
        QFETCH(double, value);
        QFETCH(QString, shown);
        const ControlRow *row = RowNamed(control);
        QWidget *w = panel->widget(qPrintable(control));
        QVERIFY(row && w);
        const bool tcpPort = row->id == CONN_StringPortNumber && row->panel == PANEL_CONN;
        if (row->panel == PANEL_CONN)
            ChooseProtocol(*panel, tcpPort ? COMTYPE_TCP : COMTYPE_RS232);
        ShowPageOf(w);
        RealPanel::pump(30);
        QVERIFY2(w->isVisible() && w->isEnabled(), qPrintable(control));
        const QString port = QString::number(panel->sim().port());
        input.replace(QStringLiteral("%port"), port);
        shown.replace(QStringLiteral("%port"), port);
        if (value == -1.0)
            value = panel->sim().port();

        if (tcpPort) {
            const int portBefore = Session().linkState.tcpport;
            Enter(w, input, paste);
            panel->click("CONN_CBTNTryToConnect");
            RealPanel::pump(300);
            QCOMPARE(Shown(w), shown);
            if (std::isnan(value)) {
                QCOMPARE(RealPanel::status(), InvalidPortText(input.toStdString()));
                QCOMPARE(Session().linkState.tcpport, portBefore);
            } else {
                QCOMPARE(Session().linkState.tcpport, static_cast<int>(value));
                QVERIFY2(RealPanel::status().find("INVALID") == std::string::npos, RealPanel::status().c_str());
            }
            return;
        }

        const double before = GetCtrlValDouble(row->panel, row->id);
        const QString shownBefore = Shown(w);
        Enter(w, input, paste);
        const double now = GetCtrlValDouble(row->panel, row->id);
        if (std::isnan(value)) {
            QCOMPARE(now, before);
            QCOMPARE(Shown(w), shownBefore);
        } else {
            QCOMPARE(now, value);
            QCOMPARE(Shown(w), shown);
        }
    }

    // Every number the window shows, after a measurement and in the large
    // readout, is written with the dot.
    void everyNumberShownWithTheDot()
    {
        ChooseProtocol(*panel, COMTYPE_TCP);
        // The loop runs inside Run's click: Stop comes from a timer.
        QTimer::singleShot(400, [this] { panel->click("MAIN_BTNStop"); });
        panel->click("MAIN_BTNRun");
        RealPanel::pump(100);
        QVERIFY(GetCtrlValDouble(PANEL_MAIN, MAIN_MVAL_MM) != 0.0);
        auto *large = qobject_cast<QAbstractButton *>(panel->widget("MAIN_BTNBigReadout"));
        QVERIFY(large);
        for (bool big : {false, true}) {
            large->setChecked(big);
            RealPanel::pump(50);
            QStringList texts;
            for (QWidget *w : panel->window()->findChildren<QWidget *>()) {
                if (w == panel->widget("CONN_STATUS"))
                    continue;   // it quotes the port texts the table typed
                if (auto *l = qobject_cast<QLabel *>(w))
                    texts << l->text();
                else if (auto *box = qobject_cast<QAbstractSpinBox *>(w))
                    texts << box->text();
                else if (auto *edit = qobject_cast<QLineEdit *>(w))
                    texts << edit->text();
                else if (auto *b = qobject_cast<QAbstractButton *>(w))
                    texts << b->text();
                else if (auto *t = qobject_cast<QPlainTextEdit *>(w))
                    texts << t->toPlainText();
            }
            QVERIFY(texts.join(QString()).contains(QLatin1Char('.')));
            for (const QString &t : texts)
                QVERIFY2(!t.contains(COMMA_NUMBER), qPrintable(t.mid(std::max<qsizetype>(0, t.indexOf(COMMA_NUMBER) - 60), 120)));
        }
        large->setChecked(false);
    }
};

int main(int argc, char **argv)
{
    // What LC_ALL=de_DE.UTF-8 does to a program: the C library's locale, and
    // Qt's default locale, which Qt takes from the environment.
    qputenv("LC_ALL", "de_DE.UTF-8");
    qputenv("LANG", "de_DE.UTF-8");
    g_german = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    LocaleInputsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "localeinputs_test.moc"
