// A fixture for the program's frame: the start-up state, a settings directory
// of the test's own, and serial port 1 on a device that does not exist, so
// that no test reaches a real serial port.
#pragma once

#include "modelstate.h"

#include "app/connpage.h"
#include "app/settingsfile.h"
#include "app/startup.h"
#include "files/atomicfile.h"
#include "files/ini.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <string>

constexpr const char *NO_SUCH_TTY = "/nonexistent/mx-zelph-test-tty";

class AppTest : public ::testing::Test {
protected:
    // Each test runs the program's frame on a session of its own.
    SensorSession session;
    UseSession useSession{session};

    void SetUp() override
    {
        ResetModelState();
        ASSERT_TRUE(dir.isValid());
        SetComDevice(1, NO_SUCH_TTY);
        options.settingsDir = dir.path().toStdString();
    }
    void TearDown() override
    {
        SetTimerHook(nullptr);
        CloseLink();
        SetComDevice(1, "");
        KeepStoredLinkSettings(false);
    }
    std::string SettingsPath() const { return dir.path().toStdString() + "/MX-Zelph.ini"; }
    void WriteSettings(const std::string &text) const
    {
        QFile f(QString::fromStdString(SettingsPath()));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.data(), static_cast<qint64>(text.size()));
    }
    std::string ReadSettings() const
    {
        QFile f(QString::fromStdString(SettingsPath()));
        if (!f.open(QIODevice::ReadOnly))
            return "<missing>";
        return f.readAll().toStdString();
    }
    // The settings file with the given items of the CONNECTION section.
    static std::string Connection(const std::string &items) { return "[CONNECTION]\r\n" + items + "\r\n"; }

    QTemporaryDir dir;
    StartOptions options;
};
