// Settings and parameter files that are not what a text editor leaves behind:
// a byte-order mark, a FIFO, a link to an endless device, an oversized file and
// one with a great many sections. Both files go through the same reader.
#include "appstate.h"
#include "files/paramfile.h"
#include "link/session.h"

#include <QElapsedTimer>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <csignal>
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

} // namespace
