// Test entry point: a Qt application object so that the link's waits can run events.
// The serial port variables of the user's environment are removed first, so that
// they cannot redirect a test's port to another device.
#include "app/windowview.h"
#include "link/session.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char **environ;

int main(int argc, char **argv)
{
    std::vector<std::string> names;
    for (char **e = environ; *e; ++e) {
        const char *eq = std::strchr(*e, '=');
        if (std::strncmp(*e, "MXZELPH_COM", 11) == 0 && eq)
            names.emplace_back(*e, static_cast<std::size_t>(eq - *e));
    }
    for (const std::string &name : names)
        unsetenv(name.c_str());
    QCoreApplication app(argc, argv);
    // The tests read the status texts where the window shows them.
    Session().view = WindowView();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
