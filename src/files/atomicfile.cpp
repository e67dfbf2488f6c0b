// Whole-file writes through a temporary file in the target's directory, and
// what may become an output file.
#include "files/atomicfile.h"
#include "rt/rt.h"

#include <QSaveFile>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {
bool g_failForTest = false;


// Where a link points, as the link holds it (for the words only).
std::string LinkText(const std::string &path)
{
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string("?");
}
} // namespace

void SetAtomicWriteFaultForTest(bool fail) { g_failForTest = fail; }

OutputTarget InspectOutputTarget(const std::string &path)
{
    OutputTarget t;
    if (path.empty()) {
        t.error = "an empty file name: refused";
        return t;
    }
    struct stat own {};
    if (::lstat(path.c_str(), &own) != 0) {
        if (errno == ENOENT) {
            // Nothing there: a missing folder is said when the file is written.
            t.kind = OutputTargetKind::Absent;
            t.writePath = path;
        } else {
            t.error = path + ": " + std::strerror(errno) + ": refused";
        }
        return t;
    }
    if (S_ISREG(own.st_mode)) {
        t.kind = OutputTargetKind::Regular;
        t.writePath = path;
        return t;
    }
    if (!S_ISLNK(own.st_mode)) {
        t.error = path + " is " + KindOfFile(own.st_mode) + ", not a regular file: refused";
        return t;
    }
    // A link: what it points to decides, and it is never removed or replaced itself.
    const std::string to = LinkText(path);
    struct stat target {};
    if (::stat(path.c_str(), &target) != 0) {
        const int e = errno;
        t.error = path + " is a link to " + to + ", which " +
                  (e == ENOENT ? std::string("does not exist") : std::string("cannot be reached (") + std::strerror(e) + ")") +
                  ": refused";
        return t;
    }
    if (!S_ISREG(target.st_mode)) {
        t.error = path + " is a link to " + to + ", " + KindOfFile(target.st_mode) + ", not a regular file: refused";
        return t;
    }
    char *real = ::realpath(path.c_str(), nullptr);
    if (!real) {
        t.error = path + " is a link to " + to + ", which cannot be resolved (" + std::strerror(errno) + "): refused";
        return t;
    }
    t.kind = OutputTargetKind::Regular;
    t.writePath = real;
    std::free(real);
    return t;
}

bool CheckOutputTarget(const std::string &path, bool mayReplace, std::string &error)
{
    const OutputTarget t = InspectOutputTarget(path);
    switch (t.kind) {
    case OutputTargetKind::Absent: return true;
    case OutputTargetKind::Regular:
        if (mayReplace)
            return true;
        error = path + " already exists - overwrite ? no: give --yes to replace it";
        return false;
    case OutputTargetKind::Refused: break;
    }
    error = t.error;
    return false;
}

bool WriteFileAtomically(const std::string &path, const std::string &bytes, std::string *why)
{
    const auto fail = [why](const std::string &text) {
        if (why)
            *why = text;
        return false;
    };
    // A FIFO, a device or a directory (at the path or where its link points)
    // is never replaced; a link's target is, and the link stays.
    const OutputTarget target = InspectOutputTarget(path);
    if (target.kind == OutputTargetKind::Refused)
        return fail(target.error);
    // QSaveFile writes a temporary file beside the target, flushes it to the
    // disk on commit and renames it over the target; cancelled or failed, it
    // removes the temporary file and leaves the target alone.
    QSaveFile file(QString::fromStdString(target.writePath));
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString().toStdString());
    const qint64 size = static_cast<qint64>(bytes.size());
    const qint64 first = g_failForTest ? size / 2 : size;
    if (file.write(bytes.data(), first) != first)
        return fail(file.errorString().toStdString());
    if (g_failForTest) {
        file.cancelWriting();
        (void)file.commit();
        return fail("the write was cut off (test fault)");
    }
    if (!file.commit())
        return fail(file.errorString().toStdString());
    return true;
}
