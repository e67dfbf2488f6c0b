// The publisher's queue on disk (--spool DIR): a bounded first-in-first-out
// queue of records kept in a folder, so that readings taken while the broker is
// away survive a restart of the publisher, a kill -9 and (up to the last Sync)
// a power cut.
//
// Records are opaque byte strings of at most RECORD_MAX bytes. Each has a
// position from a counter that only grows, across restarts too: Begin() is the
// oldest record kept, End() the position the next Append gets. Release(upTo)
// says that everything before upTo was delivered; what was released stays
// released.
//
// The folder holds:
//   lock                  flock()ed while a process has the spool open; holds its process id
//   released              the release position, in two slots of 20 bytes at bytes 0 and 512
//                         (a disk sector each): "MXZREL1\n", the position (64 bits,
//                         little-endian), the CRC-32 of those 16 bytes. The newer valid slot
//                         counts. Open makes the file anew (released.tmp written, synced and
//                         renamed over); after that each release overwrites the older slot in
//                         place, so that a write torn by a power cut leaves the other slot
//                         whole. (A replacement by rename costs milliseconds on ext4, which
//                         forces the new file's data out; a slot write costs microseconds.)
//   seg-<first>.dat       a segment: <first> is the position of its first record, 20 decimal
//                         digits; a 16-byte header ("MXZSEG1\n" and <first>, 64 bits,
//                         little-endian), then records back to back:
//                           length   32 bits, little-endian, at most RECORD_MAX
//                           crc      CRC-32 (IEEE) of the 4 length bytes followed by the payload
//                           payload  length bytes
//                         A segment grows to about SEGMENT_BYTES, then the next one begins;
//                         segments hold consecutive positions, and a segment is deleted
//                         once every record in it is released.
// The checksum covers the length too, so that a tail of zeros (a file extended
// by the file system but never written, after a power cut) is never read as records.
//
// Durability:
//   - The process killed (kill -9, a crash): every Append and Release that
//     returned true survives; the data sits in the kernel's page cache.
//   - A power cut or a kernel crash: what was appended and released before the
//     last successful Sync (or Open, which syncs what it found) survives. Later
//     appends may be lost (a cut-short or zeroed tail is found and dropped at
//     Open); a later release may be undone, so that records are sent again:
//     never lost, never garbage. A release durable past appends that were lost
//     leaves the spool empty at that position: positions never go back.
//
// Costs: Append is one writev() (plus a 20-byte pwrite() when the bound drops
// the oldest, and a file creation every SEGMENT_BYTES); memory is an index of
// 4 bytes per record kept and one reused buffer. Not thread safe: one thread
// uses a spool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

class PlantSpool {
public:
    static constexpr std::size_t RECORD_MAX = 4096;
    // How large a segment file grows before the next begins.
    static constexpr std::size_t SEGMENT_BYTES = 4u << 20;

    PlantSpool() = default;
    ~PlantSpool();
    PlantSpool(const PlantSpool &) = delete;
    PlantSpool &operator=(const PlantSpool &) = delete;

    // Opens the folder `dir` (creating it, mode 0700, when it does not exist; its
    // parent must) and reads what an earlier run left: the records after the
    // last released one. At most `maxRecords` (at least 1) are kept; beyond that
    // the oldest go, at Open as at Append. `segmentBytes` is how large a segment
    // grows (tests use small ones; at least one record of RECORD_MAX fits).
    //
    // Refuses, false with a reason that names the path: a path that is not a
    // directory, a symbolic link, a folder that belongs to another user or that
    // its group or others may write, a folder another process has open as a
    // spool, and a folder it cannot write (Open writes the release file, so a
    // read-only folder is found here and not at the first Append).
    //
    // A record cut short at the end (a crash while writing) is dropped and
    // counted; a record whose length or checksum is wrong, a segment whose
    // header is wrong and a missing segment stop the reading there: the rest
    // of that segment and every later segment are dropped, and the folder is
    // repaired (cut off, removed) so that appends go on after the last good
    // record. Counted as dropped: the damaged record, the records after it in
    // its segment that check out, and the records of later segments that
    // check out. Every length read is checked against RECORD_MAX and the
    // file's size before anything is read into memory. OpenReport() says
    // what was dropped and why.
    bool Open(const std::string &dir, std::size_t maxRecords, std::string &error,
              std::size_t segmentBytes = SEGMENT_BYTES);
    // Closes the files and gives the folder up (no Sync: call it first when the
    // end must survive a power cut). Open again to go on.
    void Close();
    bool IsOpen() const { return dirFd_ >= 0; }

    // Appends one record (at most RECORD_MAX bytes) with one write(); beyond
    // maxRecords the oldest go: `dropped` is how many went with this call
    // (they are released, one more small write).
    // False with a reason on a write error (a full disk is named as such); a
    // record written in part is taken back, so the spool stays readable.
    bool Append(const char *data, std::size_t size, std::size_t &dropped, std::string &error);

    uint64_t Begin() const { return begin_; }   // position of the oldest record kept
    uint64_t End() const { return end_; }       // position after the newest
    std::size_t Size() const { return static_cast<std::size_t>(end_ - begin_); }

    // Replaces `out` with up to `max` records from position `from`
    // (Begin() <= from <= End()) and returns how many. Fewer than were asked
    // for and available only with `error` set: `from` out of range, or the
    // record at from + the count could not be read back from the disk (the
    // caller may Release past it). Cost: one pread per segment touched.
    std::size_t Read(uint64_t from, std::size_t max, std::vector<std::string> &out, std::string &error);

    // Every record before `upTo` (at most End()) was delivered: they are
    // released, the release file written at once (it survives the process
    // being killed; Sync makes it survive a power cut) and every segment
    // whose records are all released deleted. A position before Begin() is
    // already released: true, nothing done. Costs one small write, plus an
    // unlink when a segment goes.
    bool Release(uint64_t upTo, std::string &error);

    // Makes what was appended and released durable: fdatasync of the segments
    // written since the last Sync and of the release file, and fsync of the
    // folder when files were made or removed. The caller calls it at most about
    // once a second. Also reports what failed after an Append had succeeded
    // (a release by the bound not written, a released segment not removed).
    bool Sync(std::string &error);

    std::size_t DroppedAtOpen() const { return droppedAtOpen_; }   // cut-short or corrupt records dropped by Open
    std::size_t TrimmedAtOpen() const { return trimmedAtOpen_; }   // records beyond maxRecords dropped by Open
    // What Open found amiss, one sentence per finding; empty when all was well.
    const std::string &OpenReport() const { return openReport_; }

private:
    struct Segment {
        uint64_t first = 0;              // position of the first record
        uint64_t size = 0;               // bytes in the file, header included
        std::vector<uint32_t> offsets;   // file offset of each record
        uint64_t End() const { return first + offsets.size(); }
    };

    bool ScanSegments(std::string &error);
    bool StartSegment(std::string &error);
    void Prune();
    bool CreateReleased(std::string &error);
    bool WriteReleased(std::string &error);
    std::size_t Locate(uint64_t pos) const;
    int ReadFd(const Segment &seg, std::string &error);
    void CloseReadFd();
    std::string SegName(uint64_t first) const;
    std::string Where(const std::string &name) const;

    std::string dir_;
    std::size_t max_ = 0;
    std::size_t segmentBytes_ = SEGMENT_BYTES;
    int dirFd_ = -1;
    int lockFd_ = -1;
    int writeFd_ = -1;                 // the last segment's, when appends go to it
    std::vector<int> unsynced_;        // earlier segments written since the last Sync
    int readFd_ = -1;
    uint64_t readFirst_ = 0;           // which segment readFd_ is
    bool pendingTruncate_ = false;     // a failed append left bytes past the last segment's size
    bool dirDirty_ = false;            // names created or removed since the last Sync
    std::string laterError_;           // for the next Release or Sync: a segment not removed, a release not written
    uint64_t begin_ = 0, end_ = 0;
    int releasedFd_ = -1;
    int releasedSlot_ = 0;             // the slot the next release goes to
    uint64_t releasedWritten_ = 0;     // the position in the release file
    uint64_t releasedDurable_ = 0;     // ... as last synced
    std::deque<Segment> segs_;
    std::vector<char> buf_;            // reused by Read and Open
    std::size_t droppedAtOpen_ = 0, trimmedAtOpen_ = 0;
    std::string openReport_;
};
