// Popups behind one interface: the panel answers with dialogs, the command
// line on standard error, tests with scripted replies.
#include "rt/rt.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstdio>

namespace {
// The handler in force until SetPopupHandler installs another; it never waits for a person, so
// confirm answers 0 (no), fileSelect cancels and choose gives -1.
class StderrPopups : public PopupHandler {
public:
    void message(const std::string &title, const std::string &text) override
    {
        std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    }
    int confirm(const std::string &title, const std::string &text) override
    {
        std::fprintf(stderr, "%s: %s (answered no)\n", title.c_str(), text.c_str());
        return 0;
    }
    int fileSelect(const std::string &, const std::string &, const std::string &,
                   const std::string &, bool, std::string &) override
    {
        // Returns 0 (cancelled) and leaves path as it was, so FileSelectPopup keeps the remembered
        // folder unchanged.
        return 0;
    }
    int choose(const std::string &title, const std::string &text, const std::vector<std::string> &) override
    {
        std::fprintf(stderr, "%s: %s (not answered)\n", title.c_str(), text.c_str());
        return -1;
    }
};

StderrPopups g_default;
// Never null: SetPopupHandler(nullptr) falls back to g_default.
PopupHandler *g_handler = &g_default;
std::string g_dialogFolder;

// Adds '/' only when it is missing; an empty string becomes "/".
std::string WithSlash(std::string dir)
{
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    return dir;
}
} // namespace

void SetPopupHandler(PopupHandler *handler) { g_handler = handler ? handler : &g_default; }
PopupHandler *GetPopupHandler() { return g_handler; }

int MessagePopup(const std::string &title, const std::string &text)
{
    g_handler->message(title, text);
    // Always 0, since the handler's message returns nothing.
    return 0;
}

int ConfirmPopup(const std::string &title, const std::string &text) { return g_handler->confirm(title, text); }

int FileSelectPopup(const std::string &dir, const std::string &defaultName, const std::string &filter,
                    const std::string &title, bool save, std::string &path)
{
    const int chosen = g_handler->fileSelect(dir, defaultName, filter, title, save, path);
    // Only a chosen file (1 or 2) with a non-empty path moves the remembered folder: for example
    // "/data/run/a.txt" stores "/data/run/".
    if (chosen != 0 && !path.empty()) {
        const QString folder = QFileInfo(QString::fromStdString(path)).absolutePath();
        if (!folder.isEmpty())
            g_dialogFolder = WithSlash(folder.toStdString());
    }
    return chosen;
}

int ChoicePopup(const std::string &title, const std::string &text, const std::vector<std::string> &answers)
{
    const int a = g_handler->choose(title, text, answers);
    // Any index outside answers becomes -1, so a caller may index answers once it is >= 0; a
    // handler answering 3 for two answers yields -1.
    return a >= 0 && a < static_cast<int>(answers.size()) ? a : -1;
}

std::string FileDialogFolder()
{
    // The remembered folder counts only while it is still a directory; otherwise the documents
    // folder, then home.
    if (!g_dialogFolder.empty() && QFileInfo(QString::fromStdString(g_dialogFolder)).isDir())
        return g_dialogFolder;
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!docs.isEmpty() && QFileInfo(docs).isDir())
        return WithSlash(docs.toStdString());
    return WithSlash(QDir::homePath().toStdString());
}

// An empty folder is stored as is, which forgets it; anything else gains a trailing '/'.
void SetFileDialogFolder(const std::string &folder) { g_dialogFolder = folder.empty() ? folder : WithSlash(folder); }
std::string RememberedFileDialogFolder() { return g_dialogFolder; }
