// Whole-file writes through a temporary file in the target's directory.
#include "files/atomicfile.h"

#include <QFileInfo>
#include <QSaveFile>

namespace {
bool g_failForTest = false;
}

void SetAtomicWriteFaultForTest(bool fail) { g_failForTest = fail; }

bool WriteFileAtomically(const std::string &path, const std::string &bytes)
{
    // QSaveFile writes a temporary file beside the target, flushes it to the
    // disk on commit and renames it over the target; cancelled or failed, it
    // removes the temporary file and leaves the target alone.
    // QSaveFile follows a link and renames its file over the link's target: a
    // FIFO, a device or a directory there (or at the path itself) is never replaced.
    const QFileInfo target(QString::fromStdString(path));
    if (target.exists() && !target.isFile())
        return false;
    QSaveFile file(QString::fromStdString(path));
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const qint64 size = static_cast<qint64>(bytes.size());
    const qint64 first = g_failForTest ? size / 2 : size;
    if (file.write(bytes.data(), first) != first)
        return false;
    if (g_failForTest) {
        file.cancelWriting();
        file.commit();
        return false;
    }
    return file.commit();
}
