// Settings and parameter files that are not what a text editor leaves behind:
// a byte-order mark, a FIFO, a link to an endless device, an oversized file and
// one with a great many sections. Both files go through the same reader. And
// the record file's lines: bounded when read, never left cut when written.
#include "appstate.h"
#include "files/paramfile.h"
#include "files/recordfile.h"
#include "link/session.h"
#include "textfile.h"

#include <QElapsedTimer>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Writes `text` into a FIFO and closes it as soon as someone opens the FIFO for
// reading, so that a reader that does open it gets the text and an end instead
// of hanging the test.
class FifoFeeder {
public:
    FifoFeeder(const std::string &path, const std::string &text)
        : ignorePipe_((std::signal(SIGPIPE, SIG_IGN), true)),
          thread_([this, path, text] {
              while (!stop_) {
                  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                  if (fd >= 0) {
                      const ssize_t n = ::write(fd, text.data(), text.size());
                      (void)n;
                      ::close(fd);
                      return;
                  }
                  ::usleep(2000);
              }
          })
    {
    }
    ~FifoFeeder()
    {
        stop_ = true;
        thread_.join();
    }

private:
    // A reader that refuses the FIFO may close it before the text is written:
    // the write then fails with EPIPE instead of ending the test by SIGPIPE.
    bool ignorePipe_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

enum class Kind { Text, Fifo, DevZeroLink };

// Both files' sections: a reader that takes them shows COMM TYPE 1 and Power 321.
const std::string CONTENT = "[CONNECTION]\r\nCOMM TYPE = 1\r\n\r\n[PARAMETER]\r\nPower = 321\r\n\r\n";

// The text followed by comment lines up to exactly `size` bytes.
std::string Padded(const std::string &text, std::size_t size)
{
    std::string s = text;
    const std::string comment = std::string(78, ';') + "\r\n";
    while (s.size() + comment.size() <= size)
        s += comment;
    s.append(size - s.size(), ';');
    return s;
}

std::string ManySections(int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += "[S" + std::to_string(i) + "]\r\nA = " + std::to_string(i) + "\r\n";
    return s + CONTENT;
}

class HostileFilesTest : public AppTest {
protected:
    // Puts the hostile thing at `path`; a FIFO gets a feeder that lives until the read is done.
    std::unique_ptr<FifoFeeder> Make(Kind kind, const std::string &path, const std::string &text)
    {
        ::unlink(path.c_str());
        switch (kind) {
        case Kind::Text: {
            QFile f(QString::fromStdString(path));
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(text.data(), static_cast<qint64>(text.size()));
            return nullptr;
        }
        case Kind::Fifo:
            EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
            return std::make_unique<FifoFeeder>(path, text);
        case Kind::DevZeroLink:
            EXPECT_EQ(::symlink("/dev/zero", path.c_str()), 0) << std::strerror(errno);
            return nullptr;
        }
        return nullptr;
    }
};

TEST_F(HostileFilesTest, OnlyRegularFilesOfASaneSizeAreReadAndABomIsSkipped)
{
    DeviceRecords &records = Session().records;
    const struct {
        const char *name;
        Kind kind;
        std::string text;
        const char *why;      // nullptr: the file is read
    } cases[] = {
        {"byte-order mark", Kind::Text, "\xEF\xBB\xBF" + CONTENT, nullptr},
        {"FIFO", Kind::Fifo, CONTENT, "not a regular file"},
        {"link to /dev/zero", Kind::DevZeroLink, "", "not a regular file"},
        {"exactly 1 MB", Kind::Text, Padded(CONTENT, 1024 * 1024), nullptr},
        {"1 MB and one byte", Kind::Text, Padded(CONTENT, 1024 * 1024 + 1), "larger than 1 MB"},
        {"20,000 sections", Kind::Text, ManySections(20000), nullptr},
    };
    const std::string paraPath = dir.filePath("para.ini").toStdString();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ResetModelState();
        options.settingsDir = dir.path().toStdString();

        QElapsedTimer clock;
        {
            auto feeder = Make(c.kind, SettingsPath(), c.text);
            clock.start();
            InitVars(options);
        }
        // A reader that looks sections up one by one through all of them takes
        // many seconds for 20,000; one that finds them directly, milliseconds.
        EXPECT_LT(clock.elapsed(), 5000);
        const std::string status = GetCtrlValString(pConn, CONN_STATUS);
        if (c.why) {
            EXPECT_EQ(Session().linkState.comtype, 0);
            EXPECT_EQ(status, SettingsUnreadableText(appini_pathname, c.why) + "\n");
        } else {
            EXPECT_EQ(Session().linkState.comtype, 1);
            EXPECT_EQ(status, "");
        }

        records.pset.Power = 500;
        {
            auto feeder = Make(c.kind, paraPath, c.text);
            EXPECT_EQ(ReadParaFromIniFile(records.pset, records.cal, paraPath), c.why == nullptr);
        }
        EXPECT_EQ(records.pset.Power, c.why ? 500 : 321);
    }
}

// Closing writes the settings file; what stands in its place and is no regular
// file stays (the writer would otherwise rename its file over a link's target).
TEST_F(HostileFilesTest, ClosingReplacesNoFifoBehindTheSettingsFile)
{
    const std::string fifo = dir.filePath("fifo").toStdString();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    for (const bool viaLink : {false, true}) {
        SCOPED_TRACE(viaLink ? "link to a FIFO" : "FIFO");
        ResetModelState();
        options.settingsDir = dir.path().toStdString();
        ::unlink(SettingsPath().c_str());
        ASSERT_EQ(viaLink ? ::symlink(fifo.c_str(), SettingsPath().c_str()) : ::mkfifo(SettingsPath().c_str(), 0600), 0);
        InitVars(options);
        EXPECT_FALSE(WriteIniFile(appini_pathname));
        struct stat st {};
        ASSERT_EQ(::lstat(SettingsPath().c_str(), &st), 0);
        EXPECT_EQ(viaLink ? S_ISLNK(st.st_mode) : S_ISFIFO(st.st_mode), true);
        ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
    }
}

// A line of a record file is held whole only up to RECORD_READ_LINE_MAX bytes
// (its CR LF included): one byte more is refused with its line number, wherever
// the line stands and whether or not it ends.
TEST_F(HostileFilesTest, ARecordFileLineIsBoundedWhereverItStands)
{
    const std::string header = RecordFileHeader("12-16-2026", "10:00:00", 0.5, 1, 0, 1.0);
    const std::string rest = header.substr(header.find("\r\n") + 2);   // lines 2 to 7
    // Line 1 of exactly `size` bytes: its date text padded.
    const auto dateLine = [](std::size_t size) {
        return "Date:\t" + std::string(size - 8, '1') + "\r\n";
    };
    const struct {
        const char *name;
        std::string text;
        const char *error;   // after the path; nullptr: read
    } cases[] = {
        {"line 1 of 4096 bytes", dateLine(4096) + rest, nullptr},
        {"line 1 of 4097 bytes", dateLine(4097) + rest, ": line 1: longer than 4096 bytes: not a record file line"},
        {"a data line of 100 kB", header + std::string(100000, '7') + "\r\n",
         ": line 8: longer than 4096 bytes: not a record file line"},
        {"8 MB without a line end", std::string(8 << 20, 'x'), ": line 1: longer than 4096 bytes: not a record file line"},
    };
    const std::string path = dir.filePath("long.dat").toStdString();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Make(Kind::Text, path, c.text);
        std::vector<ColumnStats> stats;
        std::string error;
        std::string csv;
        EXPECT_EQ(ReadRecordStats(path, stats, error), c.error == nullptr);
        EXPECT_EQ(error, c.error ? path + c.error : "");
        error.clear();
        EXPECT_EQ(RecordFileToCsv(path, csv, error), c.error == nullptr);
        EXPECT_EQ(error, c.error ? path + c.error : "");
    }
}

// A write stopped by a full disk (here: a file-size limit, in a child process so
// that nothing else of the test is limited) is taken back to the end of the last
// complete line it wrote, and the failure is named.
TEST_F(HostileFilesTest, AnAppendStoppedPartWayLeavesOnlyCompleteLines)
{
    const std::string header = RecordFileHeader("12-16-2026", "10:00:00", 0.5, 3, 0, 1.0);
    const std::string l1 = "10:00:01\t2\t1\t3\t2\t10\r\n";
    const std::string l2 = "10:00:02\t4\t1\t5\t2\t20\r\n";
    const std::string l3 = "10:00:03\t9\t1\t7\t2\t40\r\n";
    const struct {
        const char *name;
        std::string appended;   // in one append behind the header
        std::size_t room;       // bytes the limit allows behind the header
        std::string kept;       // behind the header afterwards
    } cases[] = {
        {"one line cut", l1, 10, ""},
        {"three lines, the second cut", l1 + l2 + l3, l1.size() + 5, l1},
        {"the third cut after its CR", l1 + l2 + l3, l1.size() + l2.size() + l3.size() - 1, l1 + l2},
        {"the limit at a line's end", l1 + l2, l1.size(), l1},
        {"no room at all", l1, 0, ""},
    };
    const std::string path = dir.filePath("full.dat").toStdString();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Make(Kind::Text, path, header);
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeFds[0]);
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = header.size() + c.room;
            ::setrlimit(RLIMIT_FSIZE, &limit);
            std::string error;
            const bool ok = AppendToFile(path, c.appended.data(), c.appended.size(), false, &error);
            (void)!::write(pipeFds[1], error.data(), error.size());
            ::_exit(ok ? 0 : 1);
        }
        ::close(pipeFds[1]);
        std::string error;
        char buf[256];
        for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;)
            error.append(buf, static_cast<std::size_t>(n));
        ::close(pipeFds[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_EQ(error, std::strerror(EFBIG));   // in the locale's words
        EXPECT_EQ(ReadFile(path), header + c.kept);

        // What is left reads without a word about a cut line.
        std::vector<ColumnStats> stats;
        std::string warning = "unset";
        ASSERT_TRUE(ReadRecordStats(path, stats, error, &warning)) << error;
        EXPECT_EQ(warning, "");
        EXPECT_EQ(stats[0].count, static_cast<long>(c.kept.size() / l1.size()));
    }
}

} // namespace
