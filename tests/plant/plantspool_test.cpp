// The publisher's queue on disk: order and positions through releases and
// reopening, the bound, damage found at open, folders refused, and a writer
// killed while it appends.
#include "cli/plantspool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

bool Has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// The record appended at position i: its number, then bytes of every value, of varying length.
std::string Rec(uint64_t i)
{
    std::string s = "r" + std::to_string(i) + ":";
    const std::size_t size = 10 + (i * 37) % 300;
    for (std::size_t k = s.size(); k < size; ++k)
        s.push_back(static_cast<char>((i * 131 + k * 7) & 0xFF));
    return s;
}

std::vector<std::string> Recs(uint64_t from, uint64_t to)
{
    std::vector<std::string> v;
    for (uint64_t i = from; i < to; ++i)
        v.push_back(Rec(i));
    return v;
}

// Appends Rec(End()) .. Rec(to - 1); the records dropped by the bound.
std::size_t AppendUpTo(PlantSpool &spool, uint64_t to)
{
    std::size_t droppedAll = 0;
    while (spool.End() < to) {
        const std::string r = Rec(spool.End());
        std::size_t dropped = 0;
        std::string error;
        EXPECT_TRUE(spool.Append(r.data(), r.size(), dropped, error)) << error;
        if (!error.empty())
            break;
        droppedAll += dropped;
    }
    return droppedAll;
}

std::vector<std::string> ReadAll(PlantSpool &spool)
{
    std::vector<std::string> out;
    std::string error;
    spool.Read(spool.Begin(), spool.Size(), out, error);
    EXPECT_EQ(error, "");
    return out;
}

std::vector<std::string> SegFiles(const std::string &dir)
{
    std::vector<std::string> v;
    for (const auto &e : fs::directory_iterator(dir)) {
        const std::string n = e.path().filename().string();
        if (n.rfind("seg-", 0) == 0)
            v.push_back(e.path().string());
    }
    std::sort(v.begin(), v.end());
    return v;
}

// The position in a segment file's name.
uint64_t FirstOf(const std::string &file)
{
    return std::stoull(fs::path(file).filename().string().substr(4, 20));
}

// Where each record lies, found by walking the segment files as their format says.
struct Loc {
    std::string file;
    std::size_t segment;
    uint64_t offset;
    uint32_t length;
};
std::vector<Loc> Walk(const std::string &dir)
{
    std::vector<Loc> locs;
    const std::vector<std::string> files = SegFiles(dir);
    for (std::size_t f = 0; f < files.size(); ++f) {
        std::ifstream in(files[f], std::ios::binary);
        const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (std::size_t off = 16; off + 8 <= b.size();) {
            uint32_t len = 0;
            for (int k = 3; k >= 0; --k)
                len = (len << 8) | static_cast<unsigned char>(b[off + static_cast<std::size_t>(k)]);
            locs.push_back({files[f], f, off, len});
            off += 8 + len;
        }
    }
    return locs;
}

void Poke(const std::string &file, uint64_t offset, const std::string &bytes)
{
    std::fstream io(file, std::ios::in | std::ios::out | std::ios::binary);
    io.seekp(static_cast<std::streamoff>(offset));
    io.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(io.good()) << file;
}

class PlantSpoolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/mxz-spool-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        root_ = name;
        dir_ = root_ + "/spool";
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::permissions(root_, fs::perms::owner_all, ec);
        fs::remove_all(root_, ec);
    }
    std::string root_, dir_;
};

// Asks for the smallest segments Open allows (one record of RECORD_MAX and its
// headers): about 24 of the records above each, so a few hundred span many segments.
constexpr std::size_t SMALL_SEGMENTS = 1;

TEST_F(PlantSpoolTest, RecordsComeBackInOrderThroughReleaseAndReopen)
{
    std::string error;
    {
        PlantSpool spool;
        ASSERT_TRUE(spool.Open(dir_, 1000, error, SMALL_SEGMENTS)) << error;
        EXPECT_EQ(fs::status(dir_).permissions() & fs::perms::all, fs::perms::owner_all);
        AppendUpTo(spool, 300);
        // The extremes of length go through as well.
        std::size_t dropped = 0;
        const std::string empty, full(PlantSpool::RECORD_MAX, '\xA5'), over(PlantSpool::RECORD_MAX + 1, 'x');
        ASSERT_TRUE(spool.Append(empty.data(), 0, dropped, error)) << error;
        ASSERT_TRUE(spool.Append(full.data(), full.size(), dropped, error)) << error;
        EXPECT_FALSE(spool.Append(over.data(), over.size(), dropped, error));
        EXPECT_TRUE(Has(error, "longer than 4096")) << error;
        EXPECT_EQ(spool.Begin(), 0u);
        ASSERT_EQ(spool.End(), 302u);
        EXPECT_GT(SegFiles(dir_).size(), 5u);

        std::vector<std::string> out;
        EXPECT_EQ(spool.Read(0, 1000, out, error), 302u);
        std::vector<std::string> expected = Recs(0, 300);
        expected.push_back(empty);
        expected.push_back(full);
        EXPECT_EQ(out, expected);
        // A window in the middle, across segment boundaries.
        EXPECT_EQ(spool.Read(95, 50, out, error), 50u);
        EXPECT_EQ(out, Recs(95, 145));
        EXPECT_EQ(spool.Read(302, 10, out, error), 0u);
        EXPECT_EQ(error, "");
        EXPECT_EQ(spool.Read(303, 10, out, error), 0u);
        EXPECT_TRUE(Has(error, "not kept")) << error;

        // Release: whole segments before the position go.
        const std::size_t before = SegFiles(dir_).size();
        ASSERT_TRUE(spool.Release(150, error)) << error;
        EXPECT_EQ(spool.Begin(), 150u);
        EXPECT_LT(SegFiles(dir_).size(), before);
        const std::vector<std::string> files = SegFiles(dir_);
        ASSERT_GE(files.size(), 2u);
        EXPECT_LE(FirstOf(files[0]), 150u);
        EXPECT_GT(FirstOf(files[1]), 150u) << "a file before the one holding 150 is left";
        EXPECT_EQ(spool.Read(149, 1, out, error), 0u);
        EXPECT_TRUE(spool.Release(100, error)) << "released already: nothing to do";
        EXPECT_EQ(spool.Begin(), 150u);
        EXPECT_FALSE(spool.Release(303, error));
        EXPECT_TRUE(Has(error, "past the newest")) << error;
        // Closed without Sync: a process that ends keeps what it wrote.
    }
    {
        PlantSpool spool;
        ASSERT_TRUE(spool.Open(dir_, 1000, error, SMALL_SEGMENTS)) << error;
        EXPECT_EQ(spool.DroppedAtOpen(), 0u);
        EXPECT_EQ(spool.OpenReport(), "");
        EXPECT_EQ(spool.Begin(), 150u);
        EXPECT_EQ(spool.End(), 302u);
        std::vector<std::string> out;
        EXPECT_EQ(spool.Read(150, 2, out, error), 2u);
        EXPECT_EQ(out, Recs(150, 152));
        // Appends go on from the end; releasing everything keeps the position.
        AppendUpTo(spool, 310);
        EXPECT_EQ(spool.Read(302, 100, out, error), 8u);
        EXPECT_EQ(out, Recs(302, 310));
        ASSERT_TRUE(spool.Release(310, error)) << error;
        ASSERT_TRUE(spool.Sync(error)) << error;
        EXPECT_LE(SegFiles(dir_).size(), 1u);
    }
    {
        PlantSpool spool;
        ASSERT_TRUE(spool.Open(dir_, 1000, error, SMALL_SEGMENTS)) << error;
        EXPECT_EQ(spool.Begin(), 310u);
        EXPECT_EQ(spool.End(), 310u);
        AppendUpTo(spool, 320);
        ASSERT_TRUE(spool.Release(313, error)) << error;
        ASSERT_TRUE(spool.Release(315, error)) << error;
    }
    // The release file's two slots hold the last two positions. A power cut that
    // tears the newer one leaves the one before: records sent again, none lost.
    const std::string released = dir_ + "/released";
    const auto slotPos = [&](uint64_t at) {
        std::ifstream in(released, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(at + 8));
        unsigned char b[8] = {};
        in.read(reinterpret_cast<char *>(b), 8);
        uint64_t v = 0;
        for (int k = 7; k >= 0; --k)
            v = (v << 8) | b[k];
        return v;
    };
    ASSERT_EQ(fs::file_size(released), 532u);
    const uint64_t newer = slotPos(0) == 315 ? 0 : 512;
    ASSERT_EQ(slotPos(newer), 315u);
    ASSERT_EQ(slotPos(512 - newer), 313u);
    Poke(released, newer + 9, "\x7F");
    {
        PlantSpool spool;
        ASSERT_TRUE(spool.Open(dir_, 1000, error, SMALL_SEGMENTS)) << error;
        EXPECT_EQ(spool.OpenReport(), "");
        EXPECT_EQ(spool.Begin(), 313u);
        EXPECT_EQ(ReadAll(spool), Recs(313, 320));
    }
    // Both slots damaged: every record kept is sent again, and the report says why.
    Poke(released, 9, "\x7F");
    Poke(released, 512 + 9, "\x7F");
    PlantSpool spool;
    ASSERT_TRUE(spool.Open(dir_, 1000, error, SMALL_SEGMENTS)) << error;
    EXPECT_TRUE(Has(spool.OpenReport(), released + " is damaged")) << spool.OpenReport();
    EXPECT_EQ(spool.Begin(), FirstOf(SegFiles(dir_).front()));
    EXPECT_LE(spool.Begin(), 313u);
    EXPECT_EQ(spool.End(), 320u);
    EXPECT_EQ(ReadAll(spool), Recs(spool.Begin(), 320));
}

TEST_F(PlantSpoolTest, BeyondTheBoundTheOldestGoAndAreCounted)
{
    std::string error;
    {
        PlantSpool spool;
        ASSERT_TRUE(spool.Open(dir_, 5, error)) << error;
        EXPECT_EQ(AppendUpTo(spool, 12), 7u);
        EXPECT_EQ(spool.Begin(), 7u);
        EXPECT_EQ(ReadAll(spool), Recs(7, 12));
        std::vector<std::string> out;
        EXPECT_EQ(spool.Read(6, 1, out, error), 0u);
        EXPECT_TRUE(Has(error, "not kept")) << error;
    }
    {
        // The same bound after a kill: the same records.
        PlantSpool spool;
        ASSERT_TRUE(spool.Open(dir_, 5, error)) << error;
        EXPECT_EQ(spool.TrimmedAtOpen(), 0u);
        EXPECT_EQ(spool.Begin(), 7u);
        EXPECT_EQ(ReadAll(spool), Recs(7, 12));
    }
    {
        // A smaller bound at open drops the oldest and says so.
        PlantSpool spool;
        ASSERT_TRUE(spool.Open(dir_, 3, error)) << error;
        EXPECT_EQ(spool.TrimmedAtOpen(), 2u);
        EXPECT_EQ(spool.DroppedAtOpen(), 0u);
        EXPECT_TRUE(Has(spool.OpenReport(), "2 oldest records were dropped")) << spool.OpenReport();
        EXPECT_EQ(spool.Begin(), 9u);
        EXPECT_EQ(ReadAll(spool), Recs(9, 12));
    }
    // The bound keeps the folder small: segments of dropped records are deleted.
    PlantSpool spool;
    ASSERT_TRUE(spool.Open(dir_, 30, error, SMALL_SEGMENTS)) << error;
    EXPECT_EQ(AppendUpTo(spool, 2000), 2000u - 12 - 30 + 3);
    EXPECT_EQ(ReadAll(spool), Recs(1970, 2000));
    EXPECT_LE(SegFiles(dir_).size(), 4u);
    spool.Close();
    ASSERT_TRUE(spool.Open(dir_, 30, error, SMALL_SEGMENTS)) << error;
    EXPECT_EQ(spool.TrimmedAtOpen(), 0u);
    EXPECT_EQ(ReadAll(spool), Recs(1970, 2000));
}

// Damage as a crash, a power cut or a bad disk leaves it; reopening keeps every
// record before the damage, drops and counts the rest, and leaves a folder
// that the next run appends to and reads cleanly.
TEST_F(PlantSpoolTest, DamageIsFoundAtOpenAndRepaired)
{
    struct Case {
        const char *name;
        // Damages the folder whose records lie at `locs`; returns how many records stay.
        std::function<uint64_t(const std::string &dir, const std::vector<Loc> &locs)> damage;
        bool tornTail;        // the end cut short: reading does not stop, nothing later is dropped
        std::size_t damaged;  // dropped at open besides the records of later segments
        bool restCounted;     // ... and besides the records after it in its segment (intact, but stopped at)
        const char *report;   // part of the report
    };
    const auto cutAt = [](const std::string &file, uint64_t size) { fs::resize_file(file, size); };
    const Case cases[] = {
        {"the last record cut in its payload",
         [&](const std::string &, const std::vector<Loc> &l) {
             cutAt(l.back().file, l.back().offset + 8 + 3);
             return l.size() - 1;
         },
         true, 1, false, "as a crash while writing leaves it"},
        {"the last record cut in its header",
         [&](const std::string &, const std::vector<Loc> &l) {
             cutAt(l.back().file, l.back().offset + 3);
             return l.size() - 1;
         },
         true, 1, false, "cut short (3 of 8 header bytes)"},
        {"zeros after the last record (a file extended, never written)",
         [&](const std::string &, const std::vector<Loc> &l) {
             Poke(l.back().file, l.back().offset + 8 + l.back().length, std::string(64, '\0'));
             return l.size();
         },
         false, 1, false, "wrong checksum"},
        {"a new segment whose header was never written",
         [&](const std::string &dir, const std::vector<Loc> &l) {
             std::ofstream(dir + "/seg-" + std::string(20 - std::to_string(l.size()).size(), '0') +
                           std::to_string(l.size()) + ".dat")
                 << "MXZ";
             return l.size();
         },
         true, 0, false, "header is cut short; the file was removed"},
        {"a payload byte flipped in the middle",
         [&](const std::string &, const std::vector<Loc> &l) {
             Poke(l[100].file, l[100].offset + 8 + 5, "\x01");
             return uint64_t{100};
         },
         false, 1, true, "record at byte"},
        {"a length beyond the largest record",
         [&](const std::string &, const std::vector<Loc> &l) {
             Poke(l[100].file, l[100].offset, "\xFF\xFF\xFF\x7F");
             return uint64_t{100};
         },
         false, 1, false, "claims 2147483647 bytes, more than 4096"},
        {"a length one short",
         [&](const std::string &, const std::vector<Loc> &l) {
             Poke(l[100].file, l[100].offset, std::string(1, static_cast<char>(l[100].length - 1)));
             return uint64_t{100};
         },
         false, 1, false, "wrong checksum"},
        {"a middle segment's header damaged",
         [&](const std::string &, const std::vector<Loc> &l) {
             Poke(l[100].file, 0, "XX");
             uint64_t kept = 0;
             while (l[kept].segment != l[100].segment)
                 ++kept;
             return kept;
         },
         false, 0, false, "not a segment's header"},
        {"a middle segment missing",
         [&](const std::string &, const std::vector<Loc> &l) {
             fs::remove(l[100].file);
             uint64_t kept = 0;
             while (l[kept].segment != l[100].segment)
                 ++kept;
             return kept;
         },
         false, 0, false, "does not follow"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_);
        std::string error;
        PlantSpool spool;
        ASSERT_TRUE(spool.Open(dir_, 1000, error, SMALL_SEGMENTS)) << error;
        AppendUpTo(spool, 200);
        spool.Close();
        const std::vector<Loc> locs = Walk(dir_);
        ASSERT_EQ(locs.size(), 200u);
        const uint64_t kept = c.damage(dir_, locs);
        // The records framed in the segments after the damaged one are counted too.
        const std::size_t later =
            kept < locs.size()
                ? static_cast<std::size_t>(std::count_if(locs.begin(), locs.end(),
                                                         [&](const Loc &l) { return l.segment > locs[kept].segment; }))
                : 0;
        const std::size_t rest =
            c.restCounted ? static_cast<std::size_t>(std::count_if(locs.begin() + static_cast<std::ptrdiff_t>(kept) + 1,
                                                                   locs.end(), [&](const Loc &l) {
                                                                       return l.segment == locs[kept].segment;
                                                                   }))
                          : 0;

        ASSERT_TRUE(spool.Open(dir_, 1000, error, SMALL_SEGMENTS)) << error;
        EXPECT_TRUE(Has(spool.OpenReport(), c.report)) << spool.OpenReport();
        EXPECT_TRUE(Has(spool.OpenReport(), dir_ + "/seg-")) << spool.OpenReport();
        if (c.restCounted) {
            ASSERT_GT(rest, 0u) << "the damaged record must not be its segment's last";
        }
        EXPECT_EQ(spool.DroppedAtOpen(), c.damaged + rest + later) << spool.OpenReport();
        EXPECT_EQ(Has(spool.OpenReport(), "Reading stopped there"), !c.tornTail) << spool.OpenReport();
        EXPECT_EQ(spool.Begin(), 0u);
        ASSERT_EQ(spool.End(), kept);
        EXPECT_EQ(ReadAll(spool), Recs(0, kept));

        // The next run appends after the last good record and reads it all back.
        AppendUpTo(spool, kept + 50);
        spool.Close();
        ASSERT_TRUE(spool.Open(dir_, 1000, error, SMALL_SEGMENTS)) << error;
        EXPECT_EQ(spool.OpenReport(), "");
        EXPECT_EQ(spool.DroppedAtOpen(), 0u);
        EXPECT_EQ(ReadAll(spool), Recs(0, kept + 50));
    }
}

// A record damaged on the disk while the spool is open: a Read stops before it
// and says why, never hands it out; the caller can release past it.
TEST_F(PlantSpoolTest, ARecordDamagedAfterOpenIsNotHandedOut)
{
    std::string error;
    PlantSpool spool;
    ASSERT_TRUE(spool.Open(dir_, 100, error)) << error;
    AppendUpTo(spool, 10);
    const std::vector<Loc> locs = Walk(dir_);
    Poke(locs[5].file, locs[5].offset + 8 + 2, "\xEE");
    std::vector<std::string> out;
    EXPECT_EQ(spool.Read(0, 10, out, error), 5u);
    EXPECT_EQ(out, Recs(0, 5));
    EXPECT_TRUE(Has(error, locs[5].file + ": the record at byte " + std::to_string(locs[5].offset) +
                               " has a wrong checksum"))
        << error;
    EXPECT_EQ(spool.Read(5, 10, out, error), 0u);
    EXPECT_FALSE(error.empty());
    ASSERT_TRUE(spool.Release(6, error)) << error;
    EXPECT_EQ(spool.Read(6, 10, out, error), 4u);
    EXPECT_EQ(out, Recs(6, 10));
    EXPECT_EQ(error, "");
}

// A power cut loses appends that were not synced, while the release of some of
// them was: the spool starts empty at the release position, which never goes back.
TEST_F(PlantSpoolTest, AppendsLostWithThePowerAfterTheirReleaseLeaveTheSpoolEmpty)
{
    std::string error;
    PlantSpool spool;
    ASSERT_TRUE(spool.Open(dir_, 1000, error)) << error;
    AppendUpTo(spool, 20);
    ASSERT_TRUE(spool.Release(15, error)) << error;
    ASSERT_TRUE(spool.Sync(error)) << error;
    spool.Close();
    const std::vector<Loc> locs = Walk(dir_);
    fs::resize_file(locs[10].file, locs[10].offset);   // only 10 records reached the disk
    ASSERT_TRUE(spool.Open(dir_, 1000, error)) << error;
    EXPECT_EQ(spool.Begin(), 15u);
    EXPECT_EQ(spool.End(), 15u);
    EXPECT_TRUE(SegFiles(dir_).empty());
    AppendUpTo(spool, 18);
    spool.Close();
    ASSERT_TRUE(spool.Open(dir_, 1000, error)) << error;
    EXPECT_EQ(spool.OpenReport(), "");
    EXPECT_EQ(spool.Begin(), 15u);
    EXPECT_EQ(ReadAll(spool), Recs(15, 18));
}

TEST_F(PlantSpoolTest, UnsafeFoldersAreRefusedWithTheirReason)
{
    ASSERT_EQ(::mkdir(dir_.c_str(), 0700), 0);
    const auto mkdirMode = [&](const std::string &name, mode_t mode) {
        const std::string p = root_ + "/" + name;
        EXPECT_EQ(::mkdir(p.c_str(), 0700), 0);
        EXPECT_EQ(::chmod(p.c_str(), mode), 0);
        return p;
    };
    ASSERT_EQ(::symlink(dir_.c_str(), (root_ + "/link").c_str()), 0);
    std::ofstream(root_ + "/file") << "x";
    struct Case {
        std::string path;
        const char *reason;
    } cases[] = {
        {root_ + "/link", "is a symbolic link"},
        {root_ + "/link/", "is a symbolic link"},
        {root_ + "/file", "is not a folder"},
        {mkdirMode("open-to-all", 0777), "may be written by others (mode 0777)"},
        {mkdirMode("open-to-group", 0770), "may be written by others (mode 0770)"},
        {root_ + "/no/such/parent", "cannot create the folder"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        PlantSpool spool;
        std::string error;
        EXPECT_FALSE(spool.Open(c.path, 100, error));
        EXPECT_FALSE(spool.IsOpen());
        EXPECT_TRUE(Has(error, "spool " + c.path.substr(0, c.path.find_last_not_of('/') + 1) + ": ")) << error;
        EXPECT_TRUE(Has(error, c.reason)) << error;
    }
    // A folder it cannot write and one of another user: checked as an ordinary
    // user, in a child process when the tests run as root.
    const std::string readOnly = mkdirMode("read-only", 0500);
    const std::string others = mkdirMode("others", 0700);
    const bool root = ::geteuid() == 0;
    const uid_t nobody = 65534;
    if (root) {
        ASSERT_EQ(::chown(readOnly.c_str(), nobody, nobody), 0);
        ASSERT_EQ(::chmod(root_.c_str(), 0755), 0);
    }
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = root ? ::fork() : 0;
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (root && ::setuid(nobody) != 0)
            ::_exit(3);
        std::string lines;
        for (const std::string &p : {readOnly, others}) {
            PlantSpool spool;
            std::string error;
            lines += (spool.Open(p, 100, error) ? std::string("opened") : error) + "\n";
        }
        if (::write(fds[1], lines.data(), lines.size()) != static_cast<ssize_t>(lines.size()))
            ::_exit(4);
        if (root)
            ::_exit(0);
    }
    ::close(fds[1]);
    std::string text;
    char b[512];
    for (ssize_t n; (n = ::read(fds[0], b, sizeof b)) > 0;)
        text.append(b, static_cast<std::size_t>(n));
    ::close(fds[0]);
    if (root) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    EXPECT_TRUE(Has(text, readOnly + ": cannot write in the folder: Permission denied\n")) << text;
    if (root) {   // (only root can give a folder away)
        EXPECT_TRUE(Has(text, others + ": belongs to another user (uid 0)\n")) << text;
    }
}

TEST_F(PlantSpoolTest, AFolderInUseIsRefusedUntilItsHolderLetsGo)
{
    std::string error;
    PlantSpool first, second;
    ASSERT_TRUE(first.Open(dir_, 100, error)) << error;
    EXPECT_FALSE(second.Open(dir_, 100, error));
    EXPECT_TRUE(Has(error, dir_ + ": is in use by another running publisher (process " + std::to_string(::getpid()) + ")"))
        << error;
    first.Close();
    EXPECT_TRUE(second.Open(dir_, 100, error)) << error;
}

// A partial write (here: the file size limit; on a plant: a full disk) is taken
// back, so the folder stays readable and later records follow the last good one.
TEST_F(PlantSpoolTest, ARecordWrittenInPartIsTakenBack)
{
    std::string error;
    PlantSpool spool;
    ASSERT_TRUE(spool.Open(dir_, 100, error)) << error;
    AppendUpTo(spool, 3);
    const auto segSize = [&] { return fs::file_size(SegFiles(dir_).back()); };
    const uintmax_t good = segSize();

    struct Limit {
        rlimit saved{};
        void (*oldHandler)(int) = SIG_DFL;
        Limit(rlim_t bytes)
        {
            ::getrlimit(RLIMIT_FSIZE, &saved);
            oldHandler = std::signal(SIGXFSZ, SIG_IGN);
            rlimit l = saved;
            l.rlim_cur = bytes;
            ::setrlimit(RLIMIT_FSIZE, &l);
        }
        ~Limit()
        {
            ::setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, oldHandler);
        }
    };
    const std::string r = Rec(3);
    {
        const Limit limit(good + r.size() / 2);
        std::size_t dropped = 0;
        EXPECT_FALSE(spool.Append(r.data(), r.size(), dropped, error));
        EXPECT_TRUE(Has(error, "cannot write: File too large")) << error;
        EXPECT_TRUE(Has(error, SegFiles(dir_).back())) << error;
        EXPECT_EQ(segSize(), good);
        EXPECT_EQ(spool.End(), 3u);
    }
    AppendUpTo(spool, 5);
    ASSERT_TRUE(spool.Sync(error)) << error;
    spool.Close();
    ASSERT_TRUE(spool.Open(dir_, 100, error)) << error;
    EXPECT_EQ(spool.DroppedAtOpen(), 0u) << spool.OpenReport();
    EXPECT_EQ(ReadAll(spool), Recs(0, 5));
}

// A writer killed with SIGKILL: every append that returned is there at the next
// Open, nothing else, and nothing garbled.
TEST_F(PlantSpoolTest, AWriterKilledLosesNothingItAppended)
{
    // Appends (up to `count`, or without end) and reports each count through
    // the pipe; without end, it also releases up to 50 behind every 100th.
    const auto writer = [&](int out, uint64_t count) {
        PlantSpool spool;
        std::string error;
        if (!spool.Open(dir_, 1000000, error, SMALL_SEGMENTS))
            ::_exit(2);
        for (uint64_t n = 1; count == 0 || n <= count; ++n) {
            const std::string r = Rec(n - 1);
            std::size_t dropped = 0;
            if (!spool.Append(r.data(), r.size(), dropped, error))
                ::_exit(3);
            if (count == 0 && n % 100 == 0 && !spool.Release(n - 50, error))
                ::_exit(4);
            if (::write(out, &n, sizeof n) != sizeof n)
                ::_exit(5);
        }
        for (;;)
            ::pause();
    };
    // Runs the writer, kills it once it reported `killAt`; the last count it reported.
    const auto runAndKill = [&](uint64_t count, uint64_t killAt) {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            writer(fds[1], count);
            ::_exit(5);
        }
        ::close(fds[1]);
        uint64_t last = 0, n = 0;
        bool killed = false;
        while (::read(fds[0], &n, sizeof n) == sizeof n) {
            last = n;
            if (!killed && n >= killAt) {
                ::kill(pid, SIGKILL);
                killed = true;
            }
        }
        ::close(fds[0]);
        int status = 0;
        EXPECT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer ended by itself: " << status;
        return last;
    };

    std::string error;
    // Killed while waiting: exactly the N records.
    const uint64_t n = runAndKill(1000, 1000);
    ASSERT_EQ(n, 1000u);
    {
        PlantSpool spool;
        ASSERT_TRUE(spool.Open(dir_, 1000000, error, SMALL_SEGMENTS)) << error;
        EXPECT_EQ(spool.DroppedAtOpen(), 0u) << spool.OpenReport();
        EXPECT_EQ(spool.Begin(), 0u);
        EXPECT_EQ(spool.End(), 1000u);
        EXPECT_EQ(ReadAll(spool), Recs(0, 1000));
    }
    // Killed in the middle of appending, releasing, starting and deleting
    // segments: every reported record is there and every reported release
    // holds; the step in flight may have been done, whole, or not at all.
    fs::remove_all(dir_);
    const uint64_t reported = runAndKill(0, 5000);
    ASSERT_GE(reported, 5000u);
    const auto releasedAfter = [](uint64_t count) { return count / 100 * 100 - 50; };
    // Released segments went at once: only the one holding the release
    // position starts at or before it (none, when the release in flight went past it).
    const std::vector<std::string> files = SegFiles(dir_);
    EXPECT_LE(std::count_if(files.begin(), files.end(),
                            [&](const std::string &f) { return FirstOf(f) <= releasedAfter(reported); }),
              1);
    PlantSpool spool;
    ASSERT_TRUE(spool.Open(dir_, 1000000, error, SMALL_SEGMENTS)) << error;
    EXPECT_LE(spool.DroppedAtOpen(), 1u) << spool.OpenReport();
    EXPECT_GE(spool.Begin(), releasedAfter(reported));
    EXPECT_LE(spool.Begin(), releasedAfter(reported + 1));
    EXPECT_GE(spool.End(), reported);
    EXPECT_LE(spool.End(), reported + 1);
    EXPECT_EQ(ReadAll(spool), Recs(spool.Begin(), spool.End()));
}

// A publisher draining the spool after a long outage: the whole default queue
// goes through in order, and the folder is empty again. Prints the rates.
TEST_F(PlantSpoolTest, ALongOutageDrainsInOrder)
{
    constexpr uint64_t N = 100000;
    std::string error;
    PlantSpool spool;
    ASSERT_TRUE(spool.Open(dir_, N, error)) << error;
    // Readings of a typical message size, each numbered; a Sync every 20 000
    // (a second's worth at 2 ms each would be 500).
    std::string reading(300, 'm');
    using Clock = std::chrono::steady_clock;
    double syncMs = 0;
    const auto append = [&](uint64_t from, uint64_t to, std::size_t droppedEach) {
        for (uint64_t i = from; i < to; ++i) {
            std::snprintf(&reading[0], 21, "%020llu", static_cast<unsigned long long>(i));
            std::size_t dropped = 0;
            ASSERT_TRUE(spool.Append(reading.data(), reading.size(), dropped, error)) << error;
            ASSERT_EQ(dropped, droppedEach);
            if (i % 20000 == 19999) {
                const Clock::time_point s = Clock::now();
                ASSERT_TRUE(spool.Sync(error)) << error;
                syncMs = std::max(syncMs, std::chrono::duration<double, std::milli>(Clock::now() - s).count());
            }
        }
    };
    const Clock::time_point t0 = Clock::now();
    append(0, N, 0);
    ASSERT_FALSE(HasFatalFailure());
    const double appendS = std::chrono::duration<double>(Clock::now() - t0).count();
    // Full: each append drops the oldest.
    const Clock::time_point tf = Clock::now();
    append(N, N + N / 5, 1);
    ASSERT_FALSE(HasFatalFailure());
    const double fullS = std::chrono::duration<double>(Clock::now() - tf).count();
    ASSERT_TRUE(spool.Sync(error)) << error;
    spool.Close();

    const Clock::time_point t1 = Clock::now();
    ASSERT_TRUE(spool.Open(dir_, N, error)) << error;
    const double openS = std::chrono::duration<double>(Clock::now() - t1).count();
    ASSERT_EQ(spool.Size(), N);
    EXPECT_EQ(spool.TrimmedAtOpen(), 0u) << "the records the bound dropped stay released";
    EXPECT_EQ(spool.Begin(), N / 5);
    const Clock::time_point t2 = Clock::now();
    std::vector<std::string> out;
    uint64_t next = N / 5;
    while (spool.Begin() < spool.End()) {
        const std::size_t got = spool.Read(spool.Begin(), 200, out, error);
        ASSERT_EQ(error, "");
        ASSERT_GT(got, 0u);
        for (const std::string &r : out) {
            ASSERT_EQ(r.size(), 300u);
            ASSERT_EQ(std::strtoull(r.substr(0, 20).c_str(), nullptr, 10), next) << "out of order";
            ++next;
        }
        ASSERT_TRUE(spool.Release(spool.Begin() + got, error)) << error;
    }
    const double drainS = std::chrono::duration<double>(Clock::now() - t2).count();
    EXPECT_EQ(next, N + N / 5);
    EXPECT_LE(SegFiles(dir_).size(), 1u);
    std::printf("[ spool    ] %llu appends of 300 bytes: %.0f per second; full, dropping the oldest: %.0f per second; "
                "slowest Sync %.1f ms; reopen %.3f s; drain (read 200, release) %.0f records per second\n",
                static_cast<unsigned long long>(N), N / appendS, (N / 5) / fullS, syncMs, openS, N / drainS);
}

} // namespace
