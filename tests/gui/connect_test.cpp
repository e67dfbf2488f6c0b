// The connection page tries the address the operator typed: a text that is no
// address or host name is refused before any look-up, a name that does not
// resolve and a port nobody listens on fail with sentences naming them.
// Nothing here leaves the loopback interface or asks the system's resolver.
#include "link/session.h"
#include "realpanel.h"

#include "link/exchange.h"
#include "rt/controls.h"
#include "rt/rt.h"
#include "ui/linkindicator.h"
#include "ui/mainwindow.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>
#include <QTcpServer>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

namespace {

// Replaces the text of an entry by typing, as the operator does (no Enter).
void Type(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}
} // namespace

class ConnectTest : public QObject {
    Q_OBJECT
private:
    std::shared_ptr<std::vector<std::string>> asked;

    // The panel against the simulator, on the connection page; every look-up
    // goes to a stand-in that knows no name.
    bool open(RealPanel &panel)
    {
        asked = std::make_shared<std::vector<std::string>>();
        auto record = asked;
        SetHostResolverHook([record](const std::string &host) {
            record->push_back(host);
            return std::vector<std::string>{};
        });
        if (!panel.start())
            return false;
        qobject_cast<QTabWidget *>(panel.widget("MAIN_TAB"))->setCurrentIndex(TAB_CONN);
        RealPanel::pump(50);
        return true;
    }
    QLineEdit *hostEntry(RealPanel &panel) { return qobject_cast<QComboBox *>(panel.widget("CONN_STRINGipAddress"))->lineEdit(); }
    QLineEdit *portEntry(RealPanel &panel) { return qobject_cast<QLineEdit *>(panel.widget("CONN_StringPortNumber")); }

private slots:
    void cleanup() { SetHostResolverHook(nullptr); }

    void aTextThatIsNoAddressIsRefusedAsTyped_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("octet above 255") << QStringLiteral("192.168.1.300");
        QTest::newRow("all-numeric name") << QStringLiteral("127.1");
        QTest::newRow("space") << QStringLiteral("abc def");
    }
    void aTextThatIsNoAddressIsRefusedAsTyped()
    {
        QFETCH(QString, typed);
        RealPanel panel;
        QVERIFY2(open(panel), panel.error().c_str());
        const unsigned sensorConversation = Session().linkState.g_hconversation;
        Type(hostEntry(panel), typed);
        panel.click("CONN_CBTNTryToConnect");
        RealPanel::pump(100);

        const std::string sentence = "\"" + typed.toStdString() + "\" is neither an IP address nor a host name";
        QCOMPARE(RealPanel::status(), sentence);
        QVERIFY2(panel.connectionLog().find(sentence + "\n") != std::string::npos, panel.connectionLog().c_str());
        // What was typed stays in the entry; nothing was looked up, and the
        // link to the sensor is the one that was open.
        QCOMPARE(hostEntry(panel)->text(), typed);
        QCOMPARE(GetCtrlValString(PANEL_CONN, CONN_STRINGipAddress), typed.toStdString());
        QVERIFY(asked->empty());
        QCOMPARE(Session().linkState.tcpcon, 1);
        QCOMPARE(Session().linkState.g_hconversation, sensorConversation);
        QCOMPARE(GetCtrlAttributeInt(PANEL_CONN, CONN_CBTNAcceptComSetting, ATTR_DIMMED), 1);
    }

    void aNameThatDoesNotResolveFailsNamingIt()
    {
        RealPanel panel;
        QVERIFY2(open(panel), panel.error().c_str());
        Type(hostEntry(panel), QStringLiteral("abc.def"));
        panel.click("CONN_CBTNTryToConnect");
        RealPanel::pump(100);
        QCOMPARE(RealPanel::status(), std::string("The host name \"abc.def\" is not known"));
        QCOMPARE(*asked, std::vector<std::string>{"abc.def"});
        QCOMPARE(Session().linkState.tcpcon, 0);
    }

    // Sentences, never the platform's identifiers ("FailedToConnect"). The
    // sensor identified on the old link is no longer named, and Run, Video and
    // Get are ready to try again.
    void aRefusedConnectionIsASentence()
    {
        RealPanel panel;
        QVERIFY2(open(panel), panel.error().c_str());
        auto *indicator = panel.window()->findChild<LinkIndicator *>();
        QVERIFY(indicator);
        indicator->refresh();
        QVERIFY(Session().linkState.health.identified);
        QVERIFY2(indicator->summary().contains(QStringLiteral(" S/N ")), qPrintable(indicator->summary()));
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const QString port = QString::number(probe.serverPort());
        probe.close();
        Type(hostEntry(panel), QStringLiteral("127.0.0.1"));
        Type(portEntry(panel), port);
        panel.click("CONN_CBTNTryToConnect");
        RealPanel::pump(100);
        const std::string sentence = "Connection refused by 127.0.0.1:" + port.toStdString();
        QCOMPARE(RealPanel::status(), sentence);
        QVERIFY2(panel.connectionLog().find(sentence + "\n") != std::string::npos, panel.connectionLog().c_str());
        QVERIFY2(panel.connectionLog().find("FailedToConnect") == std::string::npos, panel.connectionLog().c_str());
        QCOMPARE(Session().linkState.tcpcon, 0);
        QVERIFY(!Session().linkState.health.identified);
        indicator->refresh();
        QVERIFY2(!indicator->summary().contains(QStringLiteral(" S/N ")), qPrintable(indicator->summary()));
        for (const char *button : {"MAIN_BTNRun", "MAIN_BTNVideo", "MAIN_BTNGet"})
            QVERIFY2(panel.widget(button)->isEnabled(), button);

        // The sensor's own address and port, typed: the panel connects to it again.
        Type(portEntry(panel), QString::number(panel.sim().port()));
        panel.click("CONN_CBTNTryToConnect");
        RealPanel::pump(100);
        QCOMPARE(Session().linkState.tcpcon, 1);
        QVERIFY(asked->empty());
    }
};

QTEST_MAIN(ConnectTest)
#include "connect_test.moc"
