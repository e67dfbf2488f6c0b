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
#include <QPushButton>

namespace {

// "ini" of the filter "*.ini"; empty for any other kind of filter.
QString SuffixOf(const QString &pattern)
{
    // "*.ini" gives "ini"; "*.tar.gz" and "*.*" give an empty suffix, because '.' and '*' are
    // neither letters nor digits.
    if (!pattern.startsWith(QLatin1String("*.")))
        return {};
    const QString suffix = pattern.mid(2);
    for (QChar c : suffix)
        if (!c.isLetterOrNumber())
            return {};
    return suffix;
}

class DialogPopups : public PopupHandler {
public:
    // Through the QPointer, a destroyed window leaves window_ null and the dialogs open without a
    // parent.
    explicit DialogPopups(QWidget *w) : window_(w) {}
    void message(const std::string &title, const std::string &text) override
    {
        QMessageBox::information(window_, StoreText(title), StoreText(text));
    }
    int confirm(const std::string &title, const std::string &text) override
    {
        // No is the default button, so Enter alone answers 0.
        return QMessageBox::question(window_, StoreText(title), StoreText(text), QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes
                   ? 1
                   : 0;
    }
    int choose(const std::string &title, const std::string &text, const std::vector<std::string> &answers) override
    {
        QMessageBox box(QMessageBox::Question, StoreText(title), StoreText(text), QMessageBox::NoButton, window_);
        std::vector<QAbstractButton *> buttons;
        for (std::size_t i = 0; i < answers.size(); ++i) {
            // The first answer is the default, the last the one Escape gives.
            const QMessageBox::ButtonRole role = i + 1 == answers.size() && i > 0 ? QMessageBox::RejectRole
                                                 : i == 0                         ? QMessageBox::AcceptRole
                                                                                  : QMessageBox::DestructiveRole;
            QPushButton *b = box.addButton(StoreText(answers[i]), role);
            if (i == 0)
                box.setDefaultButton(b);
            if (i + 1 == answers.size())
                box.setEscapeButton(b);
            buttons.push_back(b);
        }
        box.exec();
        for (std::size_t i = 0; i < buttons.size(); ++i)
            if (box.clickedButton() == buttons[i])
                return static_cast<int>(i);
        // -1 when none of the added buttons was the one clicked.
        return -1;
    }
    int fileSelect(const std::string &dir, const std::string &defaultName, const std::string &filter,
                   const std::string &title, bool save, std::string &path) override
    {
        const QString pattern = StoreText(filter);
        const QString suffix = SuffixOf(pattern);
        QFileDialog dialog(window_, StoreText(title), StoreText(dir));
        dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        // Replacing a file is the program's own question, asked after the dialog.
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
        // Only the file type's own files are offered; a name without an
        // extension gets the type's.
        if (!pattern.isEmpty())
            dialog.setNameFilter(suffix.isEmpty() ? pattern : QStringLiteral("%1 files (%2)").arg(suffix.toUpper(), pattern));
        if (!suffix.isEmpty())
            dialog.setDefaultSuffix(suffix);
        dialog.selectFile(StoreText(defaultName));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return 0;
        QString chosen = dialog.selectedFiles().constFirst();
        if (chosen.isEmpty())
            return 0;
        // Only when saving, and only for a name with no suffix and no trailing dot: "report"
        // becomes "report.ini", while "report." stays as typed.
        if (save && !suffix.isEmpty() && QFileInfo(chosen).suffix().isEmpty() && !chosen.endsWith(QLatin1Char('.')))
            chosen += QLatin1Char('.') + suffix;
        path = ToStoreText(QDir::toNativeSeparators(chosen));
        // 1 for an existing file, 2 for a new name, 0 when cancelled; path is written only on a
        // non-zero result.
        return QFileInfo::exists(chosen) ? 1 : 2;
    }

private:
    QPointer<QWidget> window_;
};

DialogPopups *g_popups = nullptr;

} // namespace

void InstallDialogPopups(QWidget *window)
{
    // The previous handler is removed first, so one DialogPopups exists at a time.
    RemoveDialogPopups();
    g_popups = new DialogPopups(window);
    SetPopupHandler(g_popups);
    // Turning the cursor off is ignored when no override cursor is set.
    SetWaitCursorHook([](bool on) {
        if (on)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else if (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
    });
}

void RemoveDialogPopups()
{
    // A second call finds g_popups null and returns.
    if (!g_popups)
        return;
    // The handlers are unset before the object is deleted, so the logic is never left pointing at
    // a deleted handler.
    SetPopupHandler(nullptr);
    SetWaitCursorHook(nullptr);
    delete g_popups;
    g_popups = nullptr;
}
