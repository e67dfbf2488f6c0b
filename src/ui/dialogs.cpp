// Message, confirmation and file dialogs for the logic's popups.
#include "ui/dialogs.h"

#include "rt/rt.h"
#include "ui/text.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>

namespace {

class DialogPopups : public PopupHandler {
public:
    explicit DialogPopups(QWidget *w) : window_(w) {}
    void message(const std::string &title, const std::string &text) override
    {
        QMessageBox::information(window_, StoreText(title), StoreText(text));
    }
    int confirm(const std::string &title, const std::string &text) override
    {
        return QMessageBox::question(window_, StoreText(title), StoreText(text), QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes
                   ? 1
                   : 0;
    }
    int fileSelect(const std::string &dir, const std::string &defaultName, const std::string &filter,
                   const std::string &title, bool save, std::string &path) override
    {
        const QString start = QDir(StoreText(dir)).filePath(StoreText(defaultName));
        const QString f = StoreText(filter);
        const QString patterns = f.isEmpty() ? QStringLiteral("All files (*)") : QStringLiteral("%1;;All files (*)").arg(f);
        const QString chosen = save ? QFileDialog::getSaveFileName(window_, StoreText(title), start, patterns)
                                    : QFileDialog::getOpenFileName(window_, StoreText(title), start, patterns);
        if (chosen.isEmpty())
            return 0;
        path = ToStoreText(QDir::toNativeSeparators(chosen));
        return QFileInfo::exists(chosen) ? 1 : 2;
    }

private:
    QPointer<QWidget> window_;
};

DialogPopups *g_popups = nullptr;

} // namespace

void InstallDialogPopups(QWidget *window)
{
    RemoveDialogPopups();
    g_popups = new DialogPopups(window);
    SetPopupHandler(g_popups);
    SetWaitCursorHook([](bool on) {
        if (on)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else if (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
    });
}

void RemoveDialogPopups()
{
    if (!g_popups)
        return;
    SetPopupHandler(nullptr);
    SetWaitCursorHook(nullptr);
    delete g_popups;
    g_popups = nullptr;
}
