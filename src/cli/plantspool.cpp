// The publisher's queue on disk: segment files of checked records, a release
// position replaced by rename, and a lock that keeps a second process out.
#include "cli/plantspool.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

// Every segment file starts with these 8 bytes, followed by the segment's first position as 8
// little-endian bytes, which gives the 16-byte SEG_HEADER.
constexpr char SEG_MAGIC[8] = {'M', 'X', 'Z', 'S', 'E', 'G', '1', '\n'};
// Each of the two slots in the released file starts with these bytes, so a slot that was never
// written or was torn does not pass GetSlot.
constexpr char REL_MAGIC[8] = {'M', 'X', 'Z', 'R', 'E', 'L', '1', '\n'};
constexpr std::size_t SEG_HEADER = 16;   // magic, first position
constexpr std::size_t REC_HEADER = 8;    // length, CRC-32
// Magic (8), position (8) and a CRC-32 over those 16 bytes (4) give 20 bytes per slot.
constexpr std::size_t REL_SLOT = 20;     // magic, position, CRC-32
// Slot A is at byte 0 and slot B at byte 512, so the whole file is REL_FILE = 512 + 20 = 532
// bytes; Open accepts no other length.
constexpr std::size_t REL_SLOT_B = 512;  // the second slot: a sector of its own
constexpr std::size_t REL_FILE = REL_SLOT_B + REL_SLOT;
// Segments are scanned 1 MiB at a time into buf_, so a record is checked without a read of its own
// unless it crosses the chunk's end.
constexpr std::size_t SCAN_CHUNK = 1u << 20;
// Record offsets inside a segment are stored as uint32_t; capping a segment at 1 GiB keeps each
// offset in range, and a larger file is refused as damaged.
constexpr std::size_t SEGMENT_LIMIT = 1u << 30;   // offsets are kept in 32 bits
const char *const RELEASED = "released";
const char *const RELEASED_TMP = "released.tmp";
const char *const LOCK = "lock";

// Built entirely at compile time: entry i is the CRC register after shifting the byte i through it
// eight times, so CrcRun can handle a byte per lookup.
struct CrcTable {
    uint32_t t[256];
    constexpr CrcTable() : t()
    {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
    }
};
// A constexpr object, so the table is ready before any code runs and there is no order of
// initialisation to keep.
constexpr CrcTable CRC_TABLE;

// Runs the CRC-32 register over n bytes (the register starts at 0xFFFFFFFF and
// is inverted at the end).
uint32_t CrcRun(uint32_t c, const void *data, std::size_t n)
{
    const auto *p = static_cast<const unsigned char *>(data);
    for (std::size_t i = 0; i < n; ++i)
        c = CRC_TABLE.t[(c ^ p[i]) & 0xFFu] ^ (c >> 8);
    return c;
}

// The CRC of a single buffer, used for the release slots; records go through RecordCrc instead
// because their checksum spans two pieces.
uint32_t Crc32(const void *data, std::size_t n) { return CrcRun(0xFFFFFFFFu, data, n) ^ 0xFFFFFFFFu; }

// Little-endian whatever the host: 0x01020304 is stored as 04 03 02 01, so the files read back the
// same on any machine.
void Put32(unsigned char *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void Put64(unsigned char *p, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}
// Walks from the last byte to the first, shifting left, which undoes Put32: bytes 04 03 02 01 give
// 0x01020304.
uint32_t Get32(const unsigned char *p)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}
uint64_t Get64(const unsigned char *p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// The checksum of a record: its 4 length bytes (lenBytes), then its payload.
uint32_t RecordCrc(const unsigned char *lenBytes, const void *payload, std::size_t size)
{
    // The register is carried from the length bytes into the payload without being inverted in
    // between, so the result equals one CRC-32 over all 4 + size bytes; a damaged length therefore
    // fails the check as well.
    return CrcRun(CrcRun(0xFFFFFFFFu, lenBytes, 4), payload, size) ^ 0xFFFFFFFFu;
}

// The two errors a full disk gives are worded plainly, because the publisher's log shows them when
// appends stop.
std::string Why(int e)
{
    if (e == ENOSPC)
        return "the disk is full";
    if (e == EDQUOT)
        return "the disk quota is used up";
    return std::strerror(e);
}

// Writes every byte of the vector, going on after a short write; 0 or the errno.
int WriteAll(int fd, iovec *iov, int count)
{
    // After a partial write, the entries that were written in full are skipped and the first one
    // left is advanced. Example: lengths 8 and 100 with w = 50 skip the first entry (left = 42),
    // then the second becomes base + 42, length 58. The caller's iovec array is changed in the
    // process.
    while (count > 0) {
        const ssize_t w = ::writev(fd, iov, count);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        // A write that returns 0 would loop forever, so it is taken as an I/O error.
        if (w == 0)
            return EIO;
        auto left = static_cast<std::size_t>(w);
        while (count > 0 && left >= iov->iov_len) {
            left -= iov->iov_len;
            ++iov;
            --count;
        }
        if (count > 0) {
            iov->iov_base = static_cast<char *>(iov->iov_base) + left;
            iov->iov_len -= left;
        }
    }
    return 0;
}

// Reads up to n bytes at offset; the count read (less only at the end of the file), or -1.
ssize_t ReadAt(int fd, void *buf, std::size_t n, uint64_t offset)
{
    // pread does not move the file offset, so the same descriptor can be read at any place while
    // appends go on through O_APPEND.
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::pread(fd, static_cast<char *>(buf) + got, n - got, static_cast<off_t>(offset + got));
        if (r < 0) {
            if (errno == EINTR)
                continue;
            // On -1, errno still holds the cause for the caller's message; EINTR is retried
            // instead.
            return -1;
        }
        if (r == 0)
            break;
        got += static_cast<std::size_t>(r);
    }
    return static_cast<ssize_t>(got);
}

// "seg-" 20 digits ".dat": the position in the name.
bool ParseSegName(const char *name, uint64_t &first)
{
    // 4 + 20 + 4 = 28 characters, exactly what SegName makes, so other files in the folder (lock,
    // released) are never taken for segments.
    if (std::strlen(name) != 28 || std::strncmp(name, "seg-", 4) != 0 || std::strcmp(name + 24, ".dat") != 0)
        return false;
    uint64_t v = 0;
    for (int i = 4; i < 24; ++i) {
        if (name[i] < '0' || name[i] > '9')
            return false;
        const auto d = static_cast<uint64_t>(name[i] - '0');
        // Rejects a 20-digit number above UINT64_MAX before the multiply can wrap; such a name is
        // simply not a segment.
        if (v > (UINT64_MAX - d) / 10)
            return false;
        v = v * 10 + d;
    }
    first = v;
    return true;
}

std::string Num(uint64_t v) { return std::to_string(v); }

// The checksum covers the magic and the position (bytes 0 to 15) and is stored at bytes 16 to 19.
void PutSlot(unsigned char *p, uint64_t pos)
{
    std::memcpy(p, REL_MAGIC, 8);
    Put64(p + 8, pos);
    Put32(p + 16, Crc32(p, 16));
}

// pos is left untouched when the slot fails, so the caller decides what a missing position means.
bool GetSlot(const unsigned char *p, uint64_t &pos)
{
    if (std::memcmp(p, REL_MAGIC, 8) != 0 || Get32(p + 16) != Crc32(p, 16))
        return false;
    pos = Get64(p + 8);
    return true;
}

// Setting -1 makes a second close of the same member harmless, so Close can run from Open, from
// fail paths and from the destructor.
void CloseFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

// Closing on destruction also drops the flock, so the next process can open the folder.
PlantSpool::~PlantSpool() { Close(); }

std::string PlantSpool::SegName(uint64_t first) const
{
    char name[40];
    // Zero-padding to 20 digits makes every name the same length and the same one ParseSegName
    // reads back.
    std::snprintf(name, sizeof name, "seg-%020" PRIu64 ".dat", first);
    return name;
}

std::string PlantSpool::Where(const std::string &name) const { return dir_ + "/" + name; }

// droppedAtOpen_, trimmedAtOpen_ and openReport_ are left alone here; Open resets them itself, so
// they still describe the last Open after a failure.
void PlantSpool::Close()
{
    CloseFd(writeFd_);
    // These are closed without fdatasync; a later Open makes clean segments durable when it scans
    // them.
    for (int &fd : unsynced_)
        CloseFd(fd);
    unsynced_.clear();
    CloseReadFd();
    CloseFd(releasedFd_);
    CloseFd(lockFd_);   // gives the lock up
    CloseFd(dirFd_);
    segs_.clear();
    pendingTruncate_ = dirDirty_ = false;
    laterError_.clear();
    releasedSlot_ = 0;
    begin_ = end_ = releasedWritten_ = releasedDurable_ = 0;
}

void PlantSpool::CloseReadFd() { CloseFd(readFd_); }

// Opening on an open spool starts by closing it, so the object can be reused for another folder.
bool PlantSpool::Open(const std::string &dir, std::size_t maxRecords, std::string &error, std::size_t segmentBytes)
{
    Close();
    droppedAtOpen_ = trimmedAtOpen_ = 0;
    openReport_.clear();
    std::string path = dir;
    // Kept at one character, so "/" stays "/"; only trailing slashes are removed.
    while (path.size() > 1 && path.back() == '/')   // "link/" would follow the link
        path.pop_back();
    dir_ = path;
    if (path.empty()) {
        error = "spool: no folder given";
        return false;
    }
    if (maxRecords == 0) {
        error = "spool " + path + ": the bound must be at least 1 record";
        return false;
    }
    max_ = maxRecords;
    // A segment must hold its header plus at least one record of the largest size, and may not
    // pass SEGMENT_LIMIT. Example: segmentBytes 0 becomes 16 + 8 + RECORD_MAX.
    segmentBytes_ = std::min(std::max(segmentBytes, SEG_HEADER + REC_HEADER + RECORD_MAX), SEGMENT_LIMIT);

    const auto fail = [&](const std::string &why) {
        error = "spool " + path + ": " + why;
        Close();
        return false;
    };

    struct stat st {};
    // lstat, not stat, so a symbolic link is seen as a link and refused below.
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno != ENOENT)
            return fail(std::strerror(errno));
        // EEXIST is tolerated for a folder that appeared between the lstat and the mkdir; the
        // second lstat then checks whatever is there.
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
            return fail(std::string("cannot create the folder: ") + std::strerror(errno));
        if (::lstat(path.c_str(), &st) != 0)
            return fail(std::strerror(errno));
    }
    // Checked by name, then again on what was opened (the name may have changed in between).
    const auto unsafe = [&](const struct stat &s) -> std::string {
        // Returns an empty string when the folder is acceptable, else the reason for the message.
        if (S_ISLNK(s.st_mode))
            return "is a symbolic link; give the folder itself";
        if (!S_ISDIR(s.st_mode))
            return "is not a folder";
        if (s.st_uid != ::geteuid())
            return "belongs to another user (uid " + Num(s.st_uid) + ")";
        if (s.st_mode & (S_IWGRP | S_IWOTH)) {
            char mode[8];
            std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(s.st_mode & 07777));
            return std::string("may be written by others (mode ") + mode + "); allow only its owner to write it";
        }
        return std::string();
    };
    std::string why = unsafe(st);
    if (!why.empty())
        return fail(why);
    // From here on every file is opened relative to dirFd_ with the *at calls, so renaming the
    // path afterwards cannot redirect them.
    dirFd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd_ < 0)
        return fail(errno == ELOOP ? std::string("is a symbolic link; give the folder itself")
                                   : std::string("cannot open the folder: ") + std::strerror(errno));
    // The checks run again on the opened folder, because the name could point elsewhere by now.
    if (::fstat(dirFd_, &st) != 0)
        return fail(std::strerror(errno));
    why = unsafe(st);
    if (!why.empty())
        return fail(why);

    lockFd_ = ::openat(dirFd_, LOCK, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lockFd_ < 0)
        return fail(std::string("cannot write in the folder: ") + Why(errno));
    // Non-blocking: EWOULDBLOCK means another live process holds the lock, which ends when that
    // process exits.
    if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK)
            return fail(std::string("cannot lock ") + LOCK + ": " + std::strerror(errno));
        // The holder's process id is read only to name it in the message; the zeroed buffer keeps
        // the text terminated after at most 23 bytes.
        char text[24] = {};
        const ssize_t n = ReadAt(lockFd_, text, sizeof text - 1, 0);
        long pid = 0;
        if (n > 0)
            pid = std::strtol(text, nullptr, 10);
        return fail("is in use by another running publisher" +
                    (pid > 0 ? " (process " + std::to_string(pid) + ")" : std::string()));
    }
    {
        // Truncating first keeps a shorter id from leaving digits of an earlier, longer one
        // behind.
        const std::string pid = std::to_string(static_cast<long>(::getpid())) + "\n";
        if (::ftruncate(lockFd_, 0) != 0 || ::pwrite(lockFd_, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size()))
            return fail(std::string("cannot write in the folder: ") + Why(errno));
    }

    // The release position.
    uint64_t released = 0;
    bool haveReleased = false, releasedDamaged = false;
    {
        const int fd = ::openat(dirFd_, RELEASED, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno != ENOENT)
            return fail(std::string("cannot read ") + RELEASED + ": " + std::strerror(errno));
        if (fd >= 0) {
            // One byte more than REL_FILE is read, so a longer file is caught: only exactly 532
            // bytes count.
            unsigned char b[REL_FILE + 1];
            const ssize_t n = ReadAt(fd, b, sizeof b, 0);
            const int e = errno;
            ::close(fd);
            if (n < 0)
                return fail(std::string("cannot read ") + RELEASED + ": " + std::strerror(e));
            // The newer of the two slots; one may be torn by a power cut while it was written.
            uint64_t a = 0, c = 0;
            const bool okA = static_cast<std::size_t>(n) == REL_FILE && GetSlot(b, a);
            const bool okB = static_cast<std::size_t>(n) == REL_FILE && GetSlot(b + REL_SLOT_B, c);
            if (okA || okB) {
                // WriteReleased alternates between the slots, and the larger valid position is
                // taken as the newer one. Example: A = 40, B = 37 gives 40; if only B is valid,
                // 37.
                released = std::max(okA ? a : 0, okB ? c : 0);
                haveReleased = true;
            } else {
                releasedDamaged = true;
                openReport_ += Where(RELEASED) + " is damaged (" + Num(static_cast<uint64_t>(n)) +
                               " bytes, no release position): every record kept is sent again. ";
            }
        }
    }
    // A released.tmp left by a CreateReleased that stopped before its rename is stale; a fresh one
    // is made below.
    if (::unlinkat(dirFd_, RELEASED_TMP, 0) != 0 && errno != ENOENT)
        return fail(std::string("cannot remove ") + RELEASED_TMP + ": " + std::strerror(errno));

    if (!ScanSegments(error)) {
        Close();
        return false;
    }

    if (segs_.empty()) {
        // With no segments, nothing is kept and the next record is numbered from the release
        // position.
        begin_ = end_ = released;
    } else {
        end_ = segs_.back().End();
        if (released > end_) {
            // Released beyond what is on disk: appends since the last Sync were
            // lost with the power, or everything was released. Nothing is kept.
            begin_ = end_ = released;
        } else {
            // Positions before the first segment are gone with its file, so the spool cannot begin
            // before it.
            begin_ = std::max(released, segs_.front().first);
        }
        // The missing-file note is added only when records would actually be sent again.
        if (!haveReleased && !releasedDamaged && begin_ < end_)
            openReport_ += Where(RELEASED) + " is missing: every record kept is sent again. ";
    }
    // Example: begin_ 100, end_ 1000, max_ 500 gives trimmedAtOpen_ 400 and begin_ 500.
    if (end_ - begin_ > max_) {
        trimmedAtOpen_ = static_cast<std::size_t>(end_ - begin_ - max_);
        begin_ = end_ - max_;
        openReport_ += "The " + Num(trimmedAtOpen_) + " oldest records were dropped: more than the bound of " +
                       Num(max_) + " were kept. ";
    }
    // Appends go on in the last segment when it ends where the spool ends.
    if (!segs_.empty() && segs_.back().End() == end_) {
        const std::string name = SegName(segs_.back().first);
        // If the last segment ended before end_ (released past it), writeFd_ stays -1 and the
        // first Append starts a segment named after end_.
        writeFd_ = ::openat(dirFd_, name.c_str(), O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
        if (writeFd_ < 0)
            return fail("cannot open " + name + " for writing: " + Why(errno));
    }
    // Segments already released in full are removed now; a failure sits in laterError_ and is
    // reported here.
    Prune();
    if (!laterError_.empty()) {
        error = laterError_;
        Close();
        return false;
    }
    // Made anew now: a folder that cannot be written is found here, and the
    // file holds a valid position from now on.
    if (!CreateReleased(why) || !Sync(why)) {
        // why came from CreateReleased or Sync, which already include the folder in their
        // messages.
        error = why;
        Close();
        return false;
    }
    // Each note ends in a space to join the next; the last one is trimmed.
    if (!openReport_.empty() && openReport_.back() == ' ')
        openReport_.pop_back();
    return true;
}

bool PlantSpool::ScanSegments(std::string &error)
{
    std::vector<uint64_t> firsts;
    {
        // fdopendir takes over the new descriptor and closedir closes it, so dirFd_ itself stays
        // open.
        const int fd = ::openat(dirFd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR *d = fd >= 0 ? ::fdopendir(fd) : nullptr;
        if (!d) {
            error = "spool " + dir_ + ": cannot list the folder: " + std::strerror(errno);
            if (fd >= 0)
                ::close(fd);
            return false;
        }
        while (const dirent *e = ::readdir(d)) {
            uint64_t first = 0;
            if (ParseSegName(e->d_name, first))
                firsts.push_back(first);
        }
        ::closedir(d);
    }
    // Sorted as numbers, so the walk below goes in position order.
    std::sort(firsts.begin(), firsts.end());

    bool stopped = false;
    std::size_t later = 0;          // segments dropped after a stop
    std::size_t laterRecords = 0;   // the records framed in them
    for (std::size_t k = 0; k < firsts.size(); ++k) {
        const uint64_t first = firsts[k];
        const std::string name = SegName(first);
        const bool last = k + 1 == firsts.size();
        // Read and write access, because a damaged end may be cut off with ftruncate.
        const int fd = ::openat(dirFd_, name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        struct stat st {};
        // ELOOP comes from O_NOFOLLOW on a link; it is reported as not a regular file.
        if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            error = "spool " + Where(name) + ": " +
                    (fd < 0 && errno != ELOOP ? std::string(std::strerror(errno)) : std::string("is not a regular file"));
            if (fd >= 0)
                ::close(fd);
            return false;
        }
        const auto fileSize = static_cast<uint64_t>(st.st_size);

        Segment seg;
        seg.first = first;
        // Clean: every byte frames a good record. Short: the file ends inside a record or the
        // header. Bad: bytes that no completed write makes.
        enum { Clean, Short, Bad } state = Clean;
        bool headerBad = false;   // nothing in the file can be used
        std::string why;          // what is wrong, for the report

        // The buffer holds the file from bufAt, bufLen bytes; load() makes
        // sure that it holds `need` bytes from `off`.
        uint64_t off = 0, bufAt = 0;
        std::size_t bufLen = 0;
        // Fails with error set; getting fewer bytes than the size from fstat promised is taken as
        // the file changing under the scan.
        const auto load = [&](std::size_t need) {
            if (off >= bufAt && off + need <= bufAt + bufLen)
                return true;
            if (buf_.size() < SCAN_CHUNK)
                buf_.resize(SCAN_CHUNK);
            const ssize_t r = ReadAt(fd, buf_.data(), SCAN_CHUNK, off);
            if (r < 0) {
                error = "spool " + Where(name) + ": cannot read: " + std::strerror(errno);
                return false;
            }
            bufAt = off;
            bufLen = static_cast<std::size_t>(r);
            if (bufLen < need) {
                error = "spool " + Where(name) + ": the file changed while it was read";
                return false;
            }
            return true;
        };

        if (fileSize < SEG_HEADER) {
            state = Short;
            headerBad = true;
            why = "its header is cut short";
        } else if (fileSize > SEGMENT_LIMIT) {
            state = Bad;
            headerBad = true;
            why = "it is larger than a segment can be (" + Num(fileSize) + " bytes)";
        } else {
            if (!load(SEG_HEADER)) {
                ::close(fd);
                return false;
            }
            const auto *head = reinterpret_cast<const unsigned char *>(buf_.data());
            // The position in the header must match the one in the name; a renamed or copied
            // segment is refused.
            if (std::memcmp(head, SEG_MAGIC, 8) != 0 || Get64(head + 8) != first) {
                state = Bad;
                headerBad = true;
                why = "its header is not a segment's header for position " + Num(first);
            }
            off = SEG_HEADER;
        }

        // The records.
        while (state == Clean && off < fileSize) {
            if (fileSize - off < REC_HEADER) {
                state = Short;
                why = "its last record is cut short (" + Num(fileSize - off) + " of " + Num(REC_HEADER) +
                      " header bytes)";
                break;
            }
            if (!load(REC_HEADER)) {
                ::close(fd);
                return false;
            }
            const uint32_t len = Get32(reinterpret_cast<const unsigned char *>(buf_.data() + (off - bufAt)));
            // A length above RECORD_MAX is Bad rather than Short, because Append never writes one.
            if (len > RECORD_MAX) {
                state = Bad;
                why = "the record at byte " + Num(off) + " claims " + Num(len) + " bytes, more than " + Num(RECORD_MAX);
                break;
            }
            // A length running past the end of the file is what an interrupted append leaves,
            // hence Short.
            if (len > fileSize - off - REC_HEADER) {
                state = Short;
                why = "its last record is cut short (" + Num(fileSize - off - REC_HEADER) + " of " + Num(len) +
                      " bytes)";
                break;
            }
            if (!load(REC_HEADER + len)) {
                ::close(fd);
                return false;
            }
            const auto *p = reinterpret_cast<const unsigned char *>(buf_.data() + (off - bufAt));
            if (RecordCrc(p, p + REC_HEADER, len) != Get32(p + 4)) {
                state = Bad;
                why = "the record at byte " + Num(off) + " has a wrong checksum";
                break;
            }
            // The offset fits in 32 bits because the file is at most SEGMENT_LIMIT bytes.
            seg.offsets.push_back(static_cast<uint32_t>(off));
            off += REC_HEADER + len;
        }
        const uint64_t cut = off;   // where the good part ends
        // The segment's size is where the last good record ends, so appends and reads go no
        // further.
        seg.size = cut;
        // Records after one with a wrong checksum that still check out are
        // dropped all the same (their positions would not follow on), but counted.
        std::size_t goodAfter = 0;
        // The bad record's own length is used to jump past it, and the valid records after it are
        // counted in a run; they are still dropped, because their positions would skip the bad
        // one.
        if (state == Bad && !headerBad && cut + REC_HEADER <= fileSize) {
            const uint32_t badLen = Get32(reinterpret_cast<const unsigned char *>(buf_.data() + (cut - bufAt)));
            off = cut + REC_HEADER + badLen;
            while (badLen <= RECORD_MAX && fileSize >= off && fileSize - off >= REC_HEADER) {
                if (!load(REC_HEADER)) {
                    ::close(fd);
                    return false;
                }
                const uint32_t len = Get32(reinterpret_cast<const unsigned char *>(buf_.data() + (off - bufAt)));
                if (len > RECORD_MAX || len > fileSize - off - REC_HEADER)
                    break;
                if (!load(REC_HEADER + len)) {
                    ::close(fd);
                    return false;
                }
                const auto *p = reinterpret_cast<const unsigned char *>(buf_.data() + (off - bufAt));
                if (RecordCrc(p, p + REC_HEADER, len) != Get32(p + 4))
                    break;
                ++goodAfter;
                off += REC_HEADER + len;
            }
        }

        // Once reading has stopped, each later segment is removed and its good records are added
        // to the dropped count.
        if (stopped) {
            ::close(fd);
            ++later;
            laterRecords += seg.offsets.size();
            if (::unlinkat(dirFd_, name.c_str(), 0) != 0) {
                error = "spool " + Where(name) + ": cannot remove: " + std::strerror(errno);
                return false;
            }
            continue;
        }
        // Each segment must start exactly where the one before ended.
        if (!segs_.empty() && first != segs_.back().End()) {
            // A gap: what the missing positions held is gone, and the later
            // segments cannot be numbered on from the last good record.
            ::close(fd);
            openReport_ += Where(name) + " does not follow " + SegName(segs_.back().first) + " (positions " +
                           Num(segs_.back().End()) + " to " + Num(first - 1) + " are missing). Reading stopped there: ";
            stopped = true;
            ++later;
            laterRecords += seg.offsets.size();
            if (::unlinkat(dirFd_, name.c_str(), 0) != 0) {
                error = "spool " + Where(name) + ": cannot remove: " + std::strerror(errno);
                return false;
            }
            continue;
        }
        // A clean segment is synced now, before anything relies on it.
        if (state == Clean) {
            // What a killed run left unsynced is made durable now.
            const int e = ::fdatasync(fd) != 0 ? errno : 0;
            ::close(fd);
            if (e) {
                error = "spool " + Where(name) + ": cannot sync: " + Why(e);
                return false;
            }
            segs_.push_back(std::move(seg));
            continue;
        }
        // Cut short or damaged: keep what is good, drop the rest.
        const bool tornTail = state == Short && last;
        // With a bad header the file holds nothing usable and is removed; its positions are then
        // missing, so reading stops after it.
        if (headerBad) {
            ::close(fd);
            if (::unlinkat(dirFd_, name.c_str(), 0) != 0) {
                error = "spool " + Where(name) + ": cannot remove: " + std::strerror(errno);
                return false;
            }
            openReport_ += Where(name) + ": " + why + "; the file was removed. ";
        } else {
            // Counts the cut-off record plus goodAfter; an unreadable part of a record with no
            // header counts as one.
            droppedAtOpen_ += 1 + goodAfter;   // the record cut short or damaged, and the good ones after it
            // The file is cut back to the good part and synced, so the next run finds it Clean.
            if (::ftruncate(fd, static_cast<off_t>(cut)) != 0 || ::fdatasync(fd) != 0) {
                error = "spool " + Where(name) + ": cannot cut off the damaged end: " + Why(errno);
                ::close(fd);
                return false;
            }
            ::close(fd);
            openReport_ += Where(name) + ": " + why +
                           (tornTail ? std::string(", as a crash while writing leaves it; it was dropped. ")
                                     : "; the " + Num(fileSize - cut) + " bytes from there on (" + Num(1 + goodAfter) +
                                           " record(s)) were dropped. ");
            segs_.push_back(std::move(seg));
        }
        // Any damage other than a torn tail stops the scan, because positions after it cannot be
        // trusted to follow on.
        if (!tornTail) {
            stopped = true;
            openReport_ += "Reading stopped there: ";
        }
    }
    if (stopped) {
        droppedAtOpen_ += laterRecords;
        openReport_ += Num(later) + " later segment(s) with " + Num(laterRecords) + " record(s) were dropped. ";
    }
    return true;
}

// Removes leading segments whose records all lie before begin_. Example: segments 0 to 100 and 100
// to 250 with begin_ 120 remove the first only. The segment being written is kept when it is the
// only one, so appends have a file to go to.
void PlantSpool::Prune()
{
    while (!segs_.empty()) {
        const Segment &s = segs_.front();
        const bool writing = writeFd_ >= 0 && segs_.size() == 1;
        if (writing || s.End() > begin_)
            break;
        // The cached read descriptor is dropped with its file.
        if (readFd_ >= 0 && readFirst_ == s.first)
            CloseReadFd();
        const std::string name = SegName(s.first);
        // ENOENT counts as removed, so a retry after a partial failure goes on.
        if (::unlinkat(dirFd_, name.c_str(), 0) != 0 && errno != ENOENT) {
            // Kept and tried again at the next release or Sync.
            laterError_ = "spool " + Where(name) + ": cannot remove a released segment: " + std::strerror(errno);
            return;
        }
        segs_.pop_front();
        // The folder changed; Sync will fsync it.
        dirDirty_ = true;
    }
}

bool PlantSpool::StartSegment(std::string &error)
{
    // The new segment is named after the next position, so its first record gets position end_.
    const std::string name = SegName(end_);
    // O_EXCL refuses an existing file rather than appending behind another header.
    const int fd = ::openat(dirFd_, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "spool " + Where(name) + ": cannot create: " + Why(errno);
        return false;
    }
    unsigned char head[SEG_HEADER];
    std::memcpy(head, SEG_MAGIC, 8);
    Put64(head + 8, end_);
    iovec iov{head, SEG_HEADER};
    // On failure the half-made file is removed, so no headerless segment is left for the next
    // scan.
    if (const int e = WriteAll(fd, &iov, 1)) {
        ::close(fd);
        ::unlinkat(dirFd_, name.c_str(), 0);
        error = "spool " + Where(name) + ": cannot write: " + Why(e);
        return false;
    }
    // The old descriptor waits in unsynced_ until Sync has made its data durable.
    if (writeFd_ >= 0)
        unsynced_.push_back(writeFd_);
    writeFd_ = fd;
    Segment seg;
    seg.first = end_;
    seg.size = SEG_HEADER;
    segs_.push_back(std::move(seg));
    dirDirty_ = true;
    Prune();   // the segment before may be all released
    return true;
}

bool PlantSpool::Append(const char *data, std::size_t size, std::size_t &dropped, std::string &error)
{
    dropped = 0;
    if (dirFd_ < 0) {
        error = "spool: not open";
        return false;
    }
    if (size > RECORD_MAX) {
        error = "spool " + dir_ + ": a record of " + Num(size) + " bytes is longer than " + Num(RECORD_MAX);
        return false;
    }
    // A record written in part that could not be taken back before is removed first, so the new
    // one starts on a record boundary.
    if (pendingTruncate_) {
        if (::ftruncate(writeFd_, static_cast<off_t>(segs_.back().size)) != 0) {
            error = "spool " + Where(SegName(segs_.back().first)) + ": cannot take back a record written in part: " +
                    Why(errno);
            return false;
        }
        pendingTruncate_ = false;
    }
    // Example: a segment of 1000 bytes, a 100-byte record and segmentBytes_ 1100 give 1000 + 8 +
    // 100 = 1108 > 1100, so a new segment is started.
    if (writeFd_ < 0 || segs_.back().size + REC_HEADER + size > segmentBytes_) {
        if (!StartSegment(error))
            return false;
    }
    Segment &seg = segs_.back();
    unsigned char head[REC_HEADER];
    Put32(head, static_cast<uint32_t>(size));
    Put32(head + 4, RecordCrc(head, data, size));
    iovec iov[2] = {{head, REC_HEADER}, {const_cast<char *>(data), size}};
    // An empty record writes only its 8-byte header.
    if (const int e = WriteAll(writeFd_, iov, size > 0 ? 2 : 1)) {
        // Whatever part was written is taken back, so that the next record follows this one's start.
        if (::ftruncate(writeFd_, static_cast<off_t>(seg.size)) != 0)
            pendingTruncate_ = true;
        error = "spool " + Where(SegName(seg.first)) + ": cannot write: " + Why(e);
        return false;
    }
    // The offset is recorded only after the whole record is written, so the index never points at
    // a partial record.
    seg.offsets.push_back(static_cast<uint32_t>(seg.size));
    seg.size += REC_HEADER + size;
    ++end_;
    // Example: max_ 3, begin_ 10, end_ now 14 gives dropped = 1 and begin_ = 11.
    if (end_ - begin_ > max_) {
        // The oldest go for good: released as if delivered, so that a restart
        // neither sends them nor counts them again. A failure here does not
        // undo the append; Sync reports it.
        dropped = static_cast<std::size_t>(end_ - begin_ - max_);
        begin_ += dropped;
        std::string why;
        // The new position is written but not synced; Sync syncs it and reports laterError_.
        if (!WriteReleased(why))
            laterError_ = why;
        Prune();
    }
    return true;
}

// upper_bound finds the first segment starting after pos; the one before it holds pos. segs_ must
// not be empty and pos must be at least the first segment's start, or the subtraction wraps.
std::size_t PlantSpool::Locate(uint64_t pos) const
{
    const auto it = std::upper_bound(segs_.begin(), segs_.end(), pos,
                                     [](uint64_t p, const Segment &s) { return p < s.first; });
    return static_cast<std::size_t>(it - segs_.begin()) - 1;
}

int PlantSpool::ReadFd(const Segment &seg, std::string &error)
{
    // The segment being appended to is read through writeFd_; pread needs no second descriptor.
    if (writeFd_ >= 0 && &seg == &segs_.back())
        return writeFd_;
    // One read descriptor is cached at a time, keyed by the segment's first position.
    if (readFd_ >= 0 && readFirst_ == seg.first)
        return readFd_;
    CloseReadFd();
    const std::string name = SegName(seg.first);
    readFd_ = ::openat(dirFd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (readFd_ < 0) {
        error = "spool " + Where(name) + ": cannot open: " + std::strerror(errno);
        return -1;
    }
    readFirst_ = seg.first;
    return readFd_;
}

std::size_t PlantSpool::Read(uint64_t from, std::size_t max, std::vector<std::string> &out, std::string &error)
{
    out.clear();
    error.clear();
    if (dirFd_ < 0) {
        error = "spool: not open";
        return 0;
    }
    if (from < begin_ || from > end_) {
        error = "spool " + dir_ + ": position " + Num(from) + " is not kept (" + Num(begin_) + " to " + Num(end_) + ")";
        return 0;
    }
    // No more than the records kept after from, so the loop ends at end_.
    const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(max, end_ - from));
    out.reserve(want);
    uint64_t pos = from;
    while (out.size() < want) {
        const Segment &s = segs_[Locate(pos)];
        const auto i = static_cast<std::size_t>(pos - s.first);
        // j is one past the last record taken from this segment: either the batch is complete or
        // the segment's records run out.
        const std::size_t j = std::min(s.offsets.size(), i + (want - out.size()));
        const uint64_t a = s.offsets[i];
        // All the records are read at once, from the first record's start to the next record's
        // start or the segment's end.
        const uint64_t b = j < s.offsets.size() ? s.offsets[j] : s.size;
        const int fd = ReadFd(s, error);
        if (fd < 0)
            return out.size();
        // buf_ only grows and is shared with the scan, so its contents do not survive from one
        // call to the next.
        if (buf_.size() < b - a)
            buf_.resize(static_cast<std::size_t>(b - a));
        const ssize_t r = ReadAt(fd, buf_.data(), static_cast<std::size_t>(b - a), a);
        const std::string where = Where(SegName(s.first));
        if (r < 0) {
            error = "spool " + where + ": cannot read: " + std::strerror(errno);
            return out.size();
        }
        for (std::size_t k = i; k < j; ++k) {
            const uint64_t o = s.offsets[k] - a;
            const uint64_t e = (k + 1 < j ? s.offsets[k + 1] : b) - a;
            const auto *p = reinterpret_cast<const unsigned char *>(buf_.data() + o);
            // Checked against the index and against what was read before anything is copied.
            if (e > static_cast<uint64_t>(r) || e - o < REC_HEADER) {
                error = "spool " + where + ": the record at byte " + Num(s.offsets[k]) + " is cut short on the disk";
                return out.size();
            }
            const uint32_t len = Get32(p);
            // The length on disk must match the distance between offsets in the index.
            if (len > RECORD_MAX || REC_HEADER + len != e - o) {
                error = "spool " + where + ": the record at byte " + Num(s.offsets[k]) + " changed length on the disk";
                return out.size();
            }
            if (RecordCrc(p, p + REC_HEADER, len) != Get32(p + 4)) {
                error = "spool " + where + ": the record at byte " + Num(s.offsets[k]) + " has a wrong checksum";
                return out.size();
            }
            out.emplace_back(reinterpret_cast<const char *>(p + REC_HEADER), len);
        }
        // The next pass continues at the first position of the next segment.
        pos += j - i;
    }
    return out.size();
}

// Both slots get begin_, the file is synced, then renamed over released, so released is either the
// old file or the whole new one. The descriptor stays open for WriteReleased.
bool PlantSpool::CreateReleased(std::string &error)
{
    CloseFd(releasedFd_);
    unsigned char b[REL_FILE] = {};
    PutSlot(b, begin_);
    PutSlot(b + REL_SLOT_B, begin_);
    const int fd = ::openat(dirFd_, RELEASED_TMP, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "spool " + dir_ + ": cannot write in the folder: " + Why(errno);
        return false;
    }
    iovec iov{b, REL_FILE};
    int e = WriteAll(fd, &iov, 1);
    if (!e && ::fdatasync(fd) != 0)
        e = errno;
    if (::close(fd) != 0 && !e)
        e = errno;
    if (!e && ::renameat(dirFd_, RELEASED_TMP, dirFd_, RELEASED) != 0)
        e = errno;
    if (!e) {
        releasedFd_ = ::openat(dirFd_, RELEASED, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (releasedFd_ < 0)
            e = errno;
    }
    if (e) {
        ::unlinkat(dirFd_, RELEASED_TMP, 0);
        error = "spool " + Where(RELEASED) + ": cannot write: " + Why(e);
        return false;
    }
    // Slot A was written last, so the next in-place write goes to A again; both hold the same
    // position.
    releasedWritten_ = releasedDurable_ = begin_;
    releasedSlot_ = 0;
    dirDirty_ = true;
    return true;
}

// Overwrites one slot in place without a sync; Sync makes it durable.
bool PlantSpool::WriteReleased(std::string &error)
{
    unsigned char b[REL_SLOT];
    PutSlot(b, begin_);
    const off_t at = releasedSlot_ ? static_cast<off_t>(REL_SLOT_B) : 0;
    ssize_t w;
    do
        w = ::pwrite(releasedFd_, b, REL_SLOT, at);
    while (w < 0 && errno == EINTR);
    // A short write of the 20 bytes counts as EIO.
    if (w != static_cast<ssize_t>(REL_SLOT)) {
        error = "spool " + Where(RELEASED) + ": cannot write: " + Why(w < 0 ? errno : EIO);
        return false;
    }
    // The next write goes to the other slot, so that this one stays whole
    // whatever happens to that one.
    releasedSlot_ ^= 1;
    releasedWritten_ = begin_;
    return true;
}

// Only moves forward: an upTo at or below begin_ changes nothing, but still prunes and reports a
// pending laterError_.
bool PlantSpool::Release(uint64_t upTo, std::string &error)
{
    if (dirFd_ < 0) {
        error = "spool: not open";
        return false;
    }
    if (upTo > end_) {
        error = "spool " + dir_ + ": cannot release up to " + Num(upTo) + ", past the newest record (" + Num(end_) + ")";
        return false;
    }
    if (upTo > begin_) {
        begin_ = upTo;
        if (!WriteReleased(error))
            return false;
    }
    Prune();
    if (!laterError_.empty()) {
        error = laterError_;
        laterError_.clear();
        return false;
    }
    return true;
}

// Order: take back a partial record, sync older segments, then the current one, write and sync the
// release position, remove released segments, fsync the folder. A failure stops there and the
// remaining steps run on the next call.
bool PlantSpool::Sync(std::string &error)
{
    if (dirFd_ < 0) {
        error = "spool: not open";
        return false;
    }
    if (pendingTruncate_) {
        if (::ftruncate(writeFd_, static_cast<off_t>(segs_.back().size)) != 0) {
            error = "spool " + Where(SegName(segs_.back().first)) + ": cannot take back a record written in part: " +
                    Why(errno);
            return false;
        }
        pendingTruncate_ = false;
    }
    // A descriptor leaves unsynced_ only after its sync succeeded, so a failure is retried by the
    // next Sync.
    while (!unsynced_.empty()) {
        if (::fdatasync(unsynced_.back()) != 0) {
            error = "spool " + dir_ + ": cannot sync a segment: " + Why(errno);
            return false;
        }
        CloseFd(unsynced_.back());
        unsynced_.pop_back();
    }
    if (writeFd_ >= 0 && ::fdatasync(writeFd_) != 0) {
        error = "spool " + Where(SegName(segs_.back().first)) + ": cannot sync: " + Why(errno);
        return false;
    }
    // A position changed in memory (by Release or by a drop in Append) whose write failed is
    // written again here.
    if (releasedWritten_ != begin_ && !WriteReleased(error))
        return false;
    if (releasedDurable_ != releasedWritten_) {
        if (::fdatasync(releasedFd_) != 0) {
            error = "spool " + Where(RELEASED) + ": cannot sync: " + Why(errno);
            return false;
        }
        releasedDurable_ = releasedWritten_;
    }
    Prune();
    // Makes segment creations, removals and the released rename durable as entries in the folder.
    if (dirDirty_) {
        if (::fsync(dirFd_) != 0) {
            error = "spool " + dir_ + ": cannot sync the folder: " + Why(errno);
            return false;
        }
        dirDirty_ = false;
    }
    // Reported once and cleared; the segment that could not be removed is tried again by the next
    // Prune.
    if (!laterError_.empty()) {
        error = laterError_;
        laterError_.clear();
        return false;
    }
    return true;
}
