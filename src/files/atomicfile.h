// Whole-file writes that never leave half a file: the bytes go to a temporary
// file in the target's directory, are flushed to the disk and then replace the
// target in one rename. And the one decision what may become an output file.
#pragma once

#include <string>

#include <sys/types.h>

// What is at the path an output file is to be written to.
enum class OutputTargetKind {
    Absent,    // nothing there (the folder may still be missing or closed)
    Regular,   // a regular file, itself or where its link (chain) points
    Refused,   // anything else: never written, removed or replaced
};
struct OutputTarget {
    OutputTargetKind kind = OutputTargetKind::Refused;
    // Where the new file lands: the path itself, or for a link the file it
    // points to (resolved), so that a rename there keeps the link a link.
    std::string writePath;
    // Refused: why, in words ("/tmp/x is a character device, not a regular
    // file: refused"; "/tmp/l is a link to /tmp/gone, which does not exist: refused").
    std::string error;
};
// Looks at the path without changing anything. A link is followed to its
// target, and the target decides; a dangling link is refused.
[[nodiscard]] OutputTarget InspectOutputTarget(const std::string &path);

// Whether PATH may become an output file: nothing there, or a regular file
// (followed through links) when replacing it is allowed. False, with one line
// in `error` saying why, for anything else and for an existing file that may
// not be replaced ("PATH already exists - overwrite ? ...").
[[nodiscard]] bool CheckOutputTarget(const std::string &path, bool mayReplace, std::string &error);

// Returns true when the target now holds exactly `bytes`; on false the previous
// file, if any, is unchanged and no temporary file is left behind, and `why`
// (if given) says what went wrong. A target that is not a regular file (itself
// or where its link points) is left alone: false. A link stays a link: its
// target is replaced.
[[nodiscard]] bool WriteFileAtomically(const std::string &path, const std::string &bytes, std::string *why = nullptr);

// Tests only: makes the next writes fail after half the bytes are written to
// the temporary file, as a full disk or an interrupted write would.
void SetAtomicWriteFaultForTest(bool fail);
