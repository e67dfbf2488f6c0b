// What the window says when a running loop fails, against the simulator's
// faults: the status row keeps the loop's own words and names the cause as the
// link indicator does; a TCP link never names RS232; in the connection log only
// the failure's line is red, the lines before it keep their colour.
#include "realpanel.h"

#include "link/session.h"
#include "rt/controls.h"
#include "rt/rt.h"

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>

namespace {

// The colour of the text at the start of each line of the connection log, with
// the line's text.
std::vector<std::pair<QString, QColor>> LogLines(const RealPanel &panel)
{
    std::vector<std::pair<QString, QColor>> lines;
    auto *log = qobject_cast<QPlainTextEdit *>(panel.widget("CONN_STATUS"));
    for (QTextBlock b = log->document()->begin(); b.isValid(); b = b.next()) {
        if (b.text().isEmpty())
            continue;
        QTextCursor cur(b);
        cur.movePosition(QTextCursor::NextCharacter);
        lines.emplace_back(b.text(), cur.charFormat().foreground().color());
    }
    return lines;
}

bool IsRed(const QColor &c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; }

} // namespace

class FailureWordsTest : public QObject {
    Q_OBJECT
private slots:
    void init() { ResetControlStore(); }

    void aFailedRunNamesItsCause_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("cause");
        QTest::newRow("no reply") << "order 8 from 3 timeout" << "no reply within";
        QTest::newRow("error reply") << "order 8 from 3 error 1" << "error reply 1 from the sensor (invalid order code)";
        QTest::newRow("bad check byte") << "order 8 from 3 bad-payload-crc" << "a reply whose data failed its check (CRC)";
        QTest::newRow("not a frame") << "order 8 from 3 garbage" << "not a frame";
        QTest::newRow("closed") << "order 8 from 3 close" << "the sensor closed the connection";
    }
    void aFailedRunNamesItsCause()
    {
        QFETCH(QString, fault);
        QFETCH(QString, cause);
        RealPanel panel;
        QVERIFY2(panel.start({"--fault", fault.toStdString()}), panel.error().c_str());
        const auto before = LogLines(panel);
        QVERIFY(!before.empty());

        panel.click("MAIN_BTNRun");
        QElapsedTimer t;
        t.start();
        while (LoopsRunning() > 0 && t.elapsed() < 30000)
            RealPanel::pump(20);
        RealPanel::pump(100);
        QCOMPARE(LoopsRunning(), 0);

        const QString status = QString::fromStdString(RealPanel::status());
        QVERIFY2(status.startsWith(QStringLiteral("Timeout TCP-Server! - ")), qPrintable(status));
        QVERIFY2(status.contains(cause), qPrintable(status));
        QVERIFY2(!status.contains(QStringLiteral("RS232")), qPrintable(status));

        // The lines from before the run keep their colour; the failure's is red.
        const auto after = LogLines(panel);
        QVERIFY(after.size() > before.size());
        for (std::size_t i = 0; i < before.size(); ++i)
            QVERIFY2(!IsRed(after[i].second), qPrintable(after[i].first));
        const auto failure = std::find_if(after.begin() + static_cast<std::ptrdiff_t>(before.size()), after.end(),
                                          [&cause](const auto &line) { return line.first.contains(cause); });
        QVERIFY2(failure != after.end(), qPrintable(after.back().first));
        QVERIFY2(IsRed(failure->second), qPrintable(failure->first));
    }
};

QTEST_MAIN(FailureWordsTest)
#include "failurewords_test.moc"
