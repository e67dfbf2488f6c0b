// What `-o` may write to: nothing there, or a regular file (through a link too)
// that is replaced only with --yes where the command asks. A device, a FIFO,
// a folder or a dangling link is refused before the link to the sensor opens,
// and left exactly as it was.
#include "clitext.h"
#include "simprocess.h"
#include "textfile.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What a row leaves at the target path (and, for a link, where it points).
enum class After {
    Device,        // still the character device it was
    Fifo,          // still a FIFO
    Folder,        // still an empty folder
    LinkToNew,     // still a link to real.txt, which now holds the command's output
    LinkToFifo,    // still a link to a FIFO that is still one
    Dangling,      // still a link to a file that does not exist
    Unchanged,     // the regular file with its old text
    Replaced,      // a regular file holding the command's output
};

constexpr const char *OLD_TEXT = "old text\n";

std::string LinkTarget(const std::string &path)
{
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

mode_t TypeOf(const std::string &path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

std::set<std::string> Entries(const std::string &folder)
{
    std::set<std::string> names;
    for (const QString &n : QDir(QString::fromStdString(folder)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        names.insert(n.toStdString());
    return names;
}

int LineCount(const std::string &path)
{
    const std::string text = ReadFile(path);
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

TEST(CliOutputs, HostileTargetsOfOutputAreRefusedUntouchedAndAnExistingFileNeedsYes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string root = dir.path().toStdString();
    const std::string log = root + "/requests.log";
    SimProcess sim;
    ASSERT_TRUE(sim.start({"--log", log})) << sim.error();

    // A record file for export to read.
    const std::string record = root + "/input.dat";
    const CliResult made = RunCli({"--tcp", sim.tcpTarget(), "record", "-n", "2", "-i", "0.1", "-o", record});
    ASSERT_EQ(made.exitCode, 0) << made.err;

    // A character device that is harmless to write to: a node with /dev/null's
    // numbers inside the test's own folder (needs root or CAP_MKNOD).
    struct stat null {};
    ASSERT_EQ(::stat("/dev/null", &null), 0);
    const std::string probe = root + "/probe-node";
    const bool canMakeDevice = ::mknod(probe.c_str(), S_IFCHR | 0666, null.st_rdev) == 0;
    const std::string noDevice = canMakeDevice ? std::string() : std::strerror(errno);
    ::unlink(probe.c_str());

    // Each command with its arguments around -o TARGET, and a text only its output holds.
    struct Command {
        const char *name;
        std::function<std::vector<std::string>(const std::string &target, bool yes)> args;
        const char *output;
        bool sensor;
    };
    const auto linked = [&](std::vector<std::string> tail, bool yes) {
        std::vector<std::string> a{"--tcp", sim.tcpTarget()};
        if (yes)
            a.push_back("--yes");
        a.insert(a.end(), tail.begin(), tail.end());
        return a;
    };
    const std::vector<Command> commands{
        {"record", [&](const std::string &t, bool yes) { return linked({"record", "-n", "1", "-i", "0.1", "-o", t}, yes); },
         "TIME\t\tM-VALUE\tE-LEFT", true},
        {"params", [&](const std::string &t, bool yes) { return linked({"params", "get", "-o", t}, yes); },
         "[PARAMETER]", true},
        {"hwinfo", [&](const std::string &t, bool yes) { return linked({"hwinfo", "-o", t}, yes); },
         "Hardware Initial File", true},
        {"export", [&](const std::string &t, bool yes) {
             std::vector<std::string> a;
             if (yes)
                 a.push_back("--yes");
             a.insert(a.end(), {"export", record, "-o", t});
             return a;
         },
         "TIME [ISO 8601],M-VALUE [pixel]", false},
    };

    struct Row {
        const char *target;
        std::string commands;   // which of the commands the row is for
        bool yes;
        int exitCode;
        std::string errHas;
        After after;
    } rows[] = {
        {"character device", "record params hwinfo export", true, 2, "out is a character device, not a regular file: refused", After::Device},
        {"FIFO", "record params hwinfo export", true, 2, "out is a FIFO, not a regular file: refused", After::Fifo},
        {"empty folder", "record params hwinfo export", true, 2, "out is a directory, not a regular file: refused", After::Folder},
        {"link to a FIFO", "record params hwinfo export", true, 2, "out is a link to pipe, a FIFO, not a regular file: refused", After::LinkToFifo},
        {"dangling link", "record params hwinfo export", true, 2, "out is a link to gone.txt, which does not exist: refused", After::Dangling},
        {"link to a file", "record params hwinfo", false, 2, "out already exists - overwrite ? no: give --yes", After::Unchanged},
        {"link to a file", "record params hwinfo export", true, 0, "", After::LinkToNew},
        {"existing file", "record params hwinfo", false, 2, "out already exists - overwrite ? no: give --yes", After::Unchanged},
        // An export is a copy of a record file: an earlier one is replaced without a question.
        {"existing file", "export", false, 0, "", After::Replaced},
        {"existing file", "record params hwinfo export", true, 0, "", After::Replaced},
        {"nothing", "record params hwinfo export", false, 0, "", After::Replaced},
    };

    int folder = 0;
    for (const Row &row : rows) {
        for (const Command &command : commands) {
            if (!Has(" " + row.commands + " ", std::string(" ") + command.name + " "))
                continue;
            SCOPED_TRACE(std::string(command.name) + " -o " + row.target + (row.yes ? " --yes" : ""));
            if (row.after == After::Device && !canMakeDevice) {
                std::printf("[ NOTE ] %s: no device node made here (%s); row not run\n", command.name, noDevice.c_str());
                continue;
            }
            // Each row in a folder of its own: what is left there afterwards is all it may hold.
            const std::string here = root + "/" + std::to_string(++folder);
            ASSERT_EQ(::mkdir(here.c_str(), 0755), 0);
            const std::string out = here + "/out";
            const std::string real = here + "/real.txt";
            std::set<std::string> expected{"out"};
            switch (row.after) {
            case After::Device: ASSERT_EQ(::mknod(out.c_str(), S_IFCHR | 0666, null.st_rdev), 0) << std::strerror(errno); break;
            case After::Fifo: ASSERT_EQ(::mkfifo(out.c_str(), 0644), 0); break;
            case After::Folder: ASSERT_EQ(::mkdir(out.c_str(), 0755), 0); break;
            case After::LinkToFifo:
                ASSERT_EQ(::mkfifo((here + "/pipe").c_str(), 0644), 0);
                ASSERT_EQ(::symlink("pipe", out.c_str()), 0);
                expected.insert("pipe");
                break;
            case After::Dangling: ASSERT_EQ(::symlink("gone.txt", out.c_str()), 0); break;
            case After::LinkToNew:
            case After::Unchanged:
            case After::Replaced:
                if (std::string(row.target) == "nothing") {
                    break;
                }
                if (std::string(row.target) == "link to a file") {
                    std::ofstream(real, std::ios::binary) << OLD_TEXT;
                    ASSERT_EQ(::symlink("real.txt", out.c_str()), 0);
                    expected.insert("real.txt");
                } else {
                    std::ofstream(out, std::ios::binary) << OLD_TEXT;
                }
                break;
            }

            const int requestsBefore = LineCount(log);
            const CliResult r = RunCli(command.args(out, row.yes), 15000);
            EXPECT_EQ(r.exitCode, row.exitCode) << r.err;
            EXPECT_TRUE(Has(r.err, row.errHas)) << r.err;
            if (row.exitCode != 0) {
                EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
                EXPECT_EQ(LineCount(log), requestsBefore) << "a request reached the sensor";
            }

            // No temporary file left behind, nothing removed.
            EXPECT_EQ(Entries(here), expected);
            switch (row.after) {
            case After::Device: {
                struct stat st {};
                ASSERT_EQ(::lstat(out.c_str(), &st), 0);
                EXPECT_TRUE(S_ISCHR(st.st_mode));
                EXPECT_EQ(st.st_rdev, null.st_rdev);
                break;
            }
            case After::Fifo: EXPECT_EQ(TypeOf(out), static_cast<mode_t>(S_IFIFO)); break;
            case After::Folder:
                EXPECT_EQ(TypeOf(out), static_cast<mode_t>(S_IFDIR));
                EXPECT_TRUE(Entries(out).empty());
                break;
            case After::LinkToFifo:
                EXPECT_EQ(LinkTarget(out), "pipe");
                EXPECT_EQ(TypeOf(here + "/pipe"), static_cast<mode_t>(S_IFIFO));
                break;
            case After::Dangling:
                EXPECT_EQ(LinkTarget(out), "gone.txt");
                EXPECT_EQ(TypeOf(here + "/gone.txt"), 0u);
                break;
            case After::LinkToNew:
                EXPECT_EQ(LinkTarget(out), "real.txt");
                EXPECT_EQ(TypeOf(real), static_cast<mode_t>(S_IFREG));
                EXPECT_TRUE(Has(ReadFile(real), command.output)) << ReadFile(real);
                break;
            case After::Unchanged: {
                const std::string file = std::string(row.target) == "link to a file" ? real : out;
                if (file == real) {
                    EXPECT_EQ(LinkTarget(out), "real.txt");
                }
                EXPECT_EQ(ReadFile(file), OLD_TEXT);
                break;
            }
            case After::Replaced:
                EXPECT_EQ(TypeOf(out), static_cast<mode_t>(S_IFREG));
                EXPECT_TRUE(Has(ReadFile(out), command.output)) << ReadFile(out);
                EXPECT_FALSE(Has(ReadFile(out), OLD_TEXT));
                break;
            }
            // The log does show a command that ran: its silence above means something.
            if (command.sensor && row.exitCode == 0) {
                EXPECT_GT(LineCount(log), requestsBefore);
            }
        }
    }
}

} // namespace
