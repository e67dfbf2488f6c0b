// The real file dialogs of the window against the simulator: one question
// before a file is replaced (the program's own), only the file type's filter,
// the type's extension added to a bare name, and a cancel that is no failure.
#include "link/session.h"
#include "realpanel.h"

#include "app/hwinfo.h"
#include "app/identity.h"
#include "link/flags.h"
#include "link/records.h"
#include "rt/controls.h"
#include "rt/rt.h"
#include "ui/dialogs.h"
#include "ui/mainwindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <deque>

namespace {

// Answers the modal dialogs as they come up, as the operator would, and notes
// each one: "file <filters>" for a file dialog, "question <text>" for a message box.
class Operator : public QObject {
public:
    // A file dialog: the name to type ("" cancels). A question: Yes (1) or No (0).
    std::deque<QString> names;
    std::deque<int> answers;
    QStringList seen;
    QStringList folders;   // the folder each file dialog opened in

    Operator()
    {
        timer_.setInterval(20);
        connect(&timer_, &QTimer::timeout, this, [this] { answer(); });
        timer_.start();
    }

private:
    void answer()
    {
        // A question over a dialog first: it may be modal to that dialog only.
        QWidget *m = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && qobject_cast<QMessageBox *>(w))
                m = w;
        if (!m)
            m = QApplication::activeModalWidget();
        if (m && m == handled_ && ++unanswered_ > 100) {
            // A dialog that stays up after its answer (two seconds): note it and close it.
            seen << QStringLiteral("stuck ") + QString::fromLatin1(m->metaObject()->className());
            m->close();
            unanswered_ = 0;
        }
        if (!m || m == handled_)
            return;
        handled_ = m;
        unanswered_ = 0;
        if (auto *fd = qobject_cast<QFileDialog *>(m)) {
            seen << QStringLiteral("file ") + fd->nameFilters().join(QLatin1Char('|'));
            folders << QDir(fd->directory().absolutePath()).canonicalPath();
            const QString name = names.empty() ? QString() : names.front();
            if (!names.empty())
                names.pop_front();
            auto *box = fd->findChild<QDialogButtonBox *>();
            if (name.isEmpty() || !box) {
                fd->reject();
                return;
            }
            auto *edit = fd->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            QVERIFY(edit);
            edit->setText(name);
            // Clicked from the event loop: a question the click raises must not
            // find this timer still busy.
            for (QAbstractButton *b : box->buttons())
                if (box->buttonRole(b) == QDialogButtonBox::AcceptRole)
                    QMetaObject::invokeMethod(b, &QAbstractButton::click, Qt::QueuedConnection);
            return;
        }
        if (auto *mb = qobject_cast<QMessageBox *>(m)) {
            seen << QStringLiteral("question ") + mb->text();
            const int a = answers.empty() ? 0 : answers.front();
            if (!answers.empty())
                answers.pop_front();
            if (QAbstractButton *b = mb->button(a == 1 ? QMessageBox::Yes : QMessageBox::No))
                QMetaObject::invokeMethod(b, &QAbstractButton::click, Qt::QueuedConnection);
            else
                mb->reject();
            return;
        }
        seen << QStringLiteral("other ") + QString::fromLatin1(m->metaObject()->className());
        m->close();
    }

    QTimer timer_;
    QWidget *handled_ = nullptr;
    int unanswered_ = 0;
};

QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

void WriteFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

QString Status() { return QString::fromStdString(GetCtrlValString(PANEL_MAIN, MAIN_STATUS)); }

} // namespace

class FileDialogsTest : public QObject {
    Q_OBJECT

    RealPanel *panel = nullptr;
    QTemporaryDir files;

private slots:
    void init()
    {
        ResetControlStore();
        panel = new RealPanel;
        QVERIFY2(panel->start(), panel->error().c_str());
        InstallDialogPopups(panel->window());   // the real dialogs, not scripted answers
    }
    void cleanup()
    {
        RemoveDialogPopups();
        delete panel;
        panel = nullptr;
    }

    // A file dialog opens in the folder used last, by any of the dialogs, and
    // after a restart too; before any, in the user's documents folder, never in
    // the program's own folder.
    void dialogsStartInTheFolderUsedLast()
    {
        QTemporaryDir home;
        QVERIFY(QDir(home.path()).mkpath(QStringLiteral("Documents")));
        const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", home.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());
        const QString documents = QDir(home.filePath(QStringLiteral("Documents"))).canonicalPath();
        const QString used = QDir(files.path()).canonicalPath();

        panel->click("MAIN_RBTFile");
        {
            Operator op;
            op.names = {files.filePath(QStringLiteral("first.ini"))};
            panel->click("MAIN_BTNSend");
            op.names = {QString()};
            panel->click("REC_PICBTNrecfile");
            QCOMPARE(op.folders, QStringList({documents, used}));
            QVERIFY(op.folders.first() != QDir(QCoreApplication::applicationDirPath()).canonicalPath());
        }

        // Closed and started again: the settings file remembers the folder.
        panel->window()->close();
        QTRY_COMPARE(Session().loopFlags.exit_flag, 1);
        const QByteArray settings = ReadFile(panel->settingsDir() + QStringLiteral("/MX-Zelph.ini"));
        QVERIFY(settings.contains("File folder = \"" + used.toUtf8() + "/\""));
        RemoveDialogPopups();
        delete panel;
        ResetControlStore();
        panel = new RealPanel;
        WriteFile(panel->settingsDir() + QStringLiteral("/MX-Zelph.ini"), settings);
        QVERIFY2(panel->start(), panel->error().c_str());
        InstallDialogPopups(panel->window());
        panel->click("MAIN_RBTFile");
        QCOMPARE(Session().records.target, DATFILE);
        Operator again;
        again.names = {QString()};
        panel->click("MAIN_BTNGet");
        QCOMPARE(again.folders, QStringList({used}));

        // A remembered folder that is gone: the documents folder again.
        const QString gone = home.filePath(QStringLiteral("gone"));
        QVERIFY(QDir().mkpath(gone));
        again.names = {gone + QStringLiteral("/x.ini")};
        panel->click("MAIN_BTNSend");
        QVERIFY(QDir(gone).removeRecursively());
        again.names = {QString()};
        panel->click("MAIN_BTNGet");
        QCOMPARE(again.folders.size(), 3);
        QCOMPARE(again.folders.last(), documents);

        qputenv("HOME", oldHome);
        if (oldConfig.isEmpty())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", oldConfig);
    }

    void savingOverAParameterFileAsksOnceAndKeepsTheExtension()
    {
        const QString existing = files.filePath(QStringLiteral("para.ini"));
        WriteFile(existing, "old");
        panel->click("MAIN_RBTFile");
        QCOMPARE(Session().records.target, DATFILE);

        Operator op;
        op.names = {files.filePath(QStringLiteral("para"))};   // typed without the extension
        op.answers = {1};
        panel->click("MAIN_BTNSend");
        QCOMPARE(op.seen, QStringList({QStringLiteral("file INI files (*.ini)"),
                                       QStringLiteral("question Parameter-File already exists - overwrite ?")}));
        QCOMPARE(Status(), QStringLiteral("Parameter saved to file!"));
        QVERIFY(ReadFile(existing).contains("[PARAMETER]"));
        QVERIFY(!QFile::exists(files.filePath(QStringLiteral("para"))));

        // Declined: the file stands as it was.
        WriteFile(existing, "old");
        op.names = {existing};
        op.answers = {0};
        panel->click("MAIN_BTNSend");
        QCOMPARE(op.seen.size(), 4);
        QCOMPARE(Status(), QStringLiteral("Parameter not saved to file!"));
        QCOMPARE(ReadFile(existing), QByteArray("old"));
    }

    void cancellingTheParameterDialogAsksNothingMore()
    {
        panel->click("MAIN_RBTFile");
        Operator op;
        op.names = {QString()};
        panel->click("MAIN_BTNSend");
        QCOMPARE(op.seen, QStringList({QStringLiteral("file INI files (*.ini)")}));
        QCOMPARE(Status(), QStringLiteral("Parameter not saved to file!"));   // a cancel is no failure

        op.names = {QString()};
        panel->click("MAIN_BTNGet");
        QCOMPARE(op.seen.size(), 2);
        QCOMPARE(op.seen.last(), QStringLiteral("file INI files (*.ini)"));
        QCOMPARE(Status(), QStringLiteral("Parameter not read from file!"));
    }

    void recordFileGetsItsExtensionAndOneQuestion()
    {
        const QString existing = files.filePath(QStringLiteral("run1.dat"));
        WriteFile(existing, "old samples");
        Operator op;
        op.names = {files.filePath(QStringLiteral("run1"))};
        op.answers = {1};
        panel->click("REC_PICBTNrecfile");
        QCOMPARE(op.seen, QStringList({QStringLiteral("file DAT files (*.dat)"),
                                       QStringLiteral("question Output-File already exist! - Overwrite ?")}));
        QCOMPARE(QString::fromStdString(GetCtrlValString(PANEL_REC, REC_FILENAME)), existing);

        // A new name: no question at all.
        op.names = {files.filePath(QStringLiteral("run2"))};
        panel->click("REC_PICBTNrecfile");
        QCOMPARE(op.seen.size(), 3);
        QCOMPARE(QString::fromStdString(GetCtrlValString(PANEL_REC, REC_FILENAME)), files.filePath(QStringLiteral("run2.dat")));
    }

    void hardwareInfoFileIsReplacedWithoutAQuestion()
    {
        const QString existing = files.filePath(QStringLiteral("hw.ini"));
        WriteFile(existing, "old");
        qobject_cast<QTabWidget *>(panel->widget("MAIN_TAB"))->setCurrentIndex(4);
        Operator op;
        op.names = {existing};
        panel->click("CONN_CBTNGenerateHWInfoFile");
        QCOMPARE(op.seen, QStringList({QStringLiteral("file INI files (*.ini)")}));
        QVERIFY(ReadFile(existing).contains("[GENERAL INFO]"));
    }

    // Cancelled, the hardware-info dialog writes nothing and reports nothing as done.
    void cancellingTheHardwareInfoDialogReportsNothingDone()
    {
        qobject_cast<QTabWidget *>(panel->widget("MAIN_TAB"))->setCurrentIndex(4);
        const QDir before(QString::fromStdString(proj_dir));
        const QStringList filesBefore = before.entryList(QDir::Files);
        Operator op;
        op.names = {QString()};
        panel->click("CONN_CBTNGenerateHWInfoFile");
        QCOMPARE(op.seen, QStringList({QStringLiteral("file INI files (*.ini)")}));
        QCOMPARE(Status(), QString::fromLatin1(HWINFO_CANCELLED_TEXT));
        QVERIFY(!Status().contains(QStringLiteral("successful")));
        QCOMPARE(QDir(QString::fromStdString(proj_dir)).entryList(QDir::Files), filesBefore);
    }
};

QTEST_MAIN(FileDialogsTest)
#include "filedialogs_test.moc"
