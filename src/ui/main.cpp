// mx-zelph: the panel program. Starts the Qt application with the Fusion style,
// reads the command line, builds the main window, runs the start-up (settings,
// link, handshake), the user-interface loop and the shutdown.
#include "app/startup.h"
#include "link/session.h"
#include "rt/rt.h"
#include "ui/dialogs.h"
#include "ui/mainwindow.h"
#include "ui/screenshots.h"
#include "ui/windowstart.h"

#include <QApplication>
#include <QStyleFactory>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A hidden option for documentation and checks: render every page into PNG
// files (--screenshot DIR) and exit.
struct ScreenshotOption {
    std::string dir;
    std::string prefix;
};

std::vector<char *> TakeScreenshotOption(int argc, char **argv, ScreenshotOption &shot)
{
    std::vector<char *> rest;
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc) {
            shot.dir = argv[++i];
            continue;
        }
        if (i > 0 && std::strcmp(argv[i], "--screenshot-prefix") == 0 && i + 1 < argc) {
            shot.prefix = argv[++i];
            continue;
        }
        rest.push_back(argv[i]);
    }
    rest.push_back(nullptr);
    return rest;
}

// Qt's own command-line options (the application object takes them out of the
// list), with whether each takes a value. They may be written with one dash or two.
struct QtOption {
    const char *name;
    bool takesValue;
};
const QtOption QT_OPTIONS[] = {
    {"platform", true},     {"platformpluginpath", true}, {"platformtheme", true}, {"plugin", true},
    {"qwindowgeometry", true}, {"qwindowicon", true},     {"qwindowtitle", true},  {"style", true},
    {"stylesheet", true},   {"session", true},            {"display", true},       {"geometry", true},
    {"reverse", false},     {"widgetcount", false},       {"nograb", false},       {"dograb", false},
    {"sync", false},        {"testability", false},
};

// The command line without Qt's options, so that the program's own options
// (and -h, and mistakes) are answered before Qt looks for a display.
std::vector<char *> WithoutQtOptions(int argc, char **argv)
{
    std::vector<char *> rest;
    for (int i = 0; i < argc; ++i) {
        const char *a = argv[i];
        const QtOption *match = nullptr;
        if (i > 0 && a[0] == '-') {
            const char *name = a + (a[1] == '-' ? 2 : 1);
            const char *eq = std::strchr(name, '=');
            const std::size_t len = eq ? static_cast<std::size_t>(eq - name) : std::strlen(name);
            for (const QtOption &o : QT_OPTIONS)
                if (std::strlen(o.name) == len && std::strncmp(o.name, name, len) == 0)
                    match = &o;
            if (match && eq && !match->takesValue)
                match = nullptr;
        }
        if (!match) {
            rest.push_back(argv[i]);
            continue;
        }
        if (match->takesValue && !std::strchr(a, '=') && i + 1 < argc)
            ++i;   // its value
    }
    rest.push_back(nullptr);
    return rest;
}

} // namespace

int main(int argc, char **argv)
{
    ScreenshotOption shot;
    std::vector<char *> args = TakeScreenshotOption(argc, argv, shot);
    int n = static_cast<int>(args.size()) - 1;

    StartOptions options;
    std::string out;
    // --help, -h, --version and wrong usage are answered without a display.
    {
        std::vector<char *> own = WithoutQtOptions(n, args.data());
        const int r = ParseStartOptions(static_cast<int>(own.size()) - 1, own.data(), options, out);
        if (r != 0) {
            std::fputs(out.c_str(), r == 2 ? stderr : stdout);
            return r == 2 ? 2 : 0;
        }
    }

    QApplication app(n, args.data());   // takes the Qt options out of the list
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setApplicationName(QStringLiteral("mx-zelph"));
    QApplication::setDesktopFileName(QStringLiteral("mx-zelph"));

    options = StartOptions{};
    out.clear();
    const int r = ParseStartOptions(n, args.data(), options, out);
    if (r != 0) {
        std::fputs(out.c_str(), r == 2 ? stderr : stdout);
        return r == 2 ? 2 : 0;
    }

    // The sensor the window works with, for the program's whole run.
    SensorSession sensor;
    UseSession useSensor(sensor);

    SetUserInterfaceLoopHooks([&app] { return app.exec(); }, [&app](int code) { app.exit(code); });
    auto *window = new MainWindow;
    InstallDialogPopups(window);
    StartMainWindow(window, options);

    if (!shot.dir.empty()) {
        QTimer::singleShot(300, window, [window, &shot] {
            const QStringList files = SaveScreenshots(*window, QString::fromStdString(shot.dir), QString::fromStdString(shot.prefix));
            for (const QString &f : files)
                std::printf("%s\n", f.toLocal8Bit().constData());
            std::fflush(stdout);
            QuitUserInterface(files.isEmpty() ? 1 : 0);
        });
    }

    const int code = RunUserInterface();
    ShutDown();
    RemoveDialogPopups();
    SetUserInterfaceLoopHooks(nullptr, nullptr);
    delete window;
    return code;
}
