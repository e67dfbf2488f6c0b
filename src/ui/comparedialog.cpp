// The Compare dialog: one row per field of the parameter record with the
// pages' value, the sensor's RAM and EEPROM values and their meanings; the
// values that differ from the pages' are marked.
#include "ui/comparedialog.h"

#include "link/transport.h"
#include "model/controltable.h"
#include "model/paramdiff.h"
#include "rt/controls.h"
#include "rt/rt.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Column indices of the table, in the order of the header labels set in ShowCompareDialog; COLUMNS
// is their count, so a new column goes before it and needs a header label of its own.
enum Column { FIELD, CAPTION, PANEL, RAM_VALUE, EEPROM_VALUE, COLUMNS };
const QColor DIFFERS_BACKGROUND(255, 236, 160);   // a soft amber; red means a sensor that stopped answering

// Each cell is enabled and selectable but carries no ItemIsEditable flag, so the table stays
// read-only independently of its edit triggers.
QTableWidgetItem *Cell(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

// An unread record shows a dash instead of a number, so a failed read is never taken for a zero;
// as ShowCompareDialog computes them, differs is true only when read is.
QTableWidgetItem *ValueCell(const PsetField &field, unsigned value, bool read, bool differs)
{
    if (!read)
        return Cell(QStringLiteral("\u2013"));
    const QString text = QString::fromStdString(ParameterValueText(field, value));
    QTableWidgetItem *item = Cell(text);
    item->setToolTip(text);   // a long list text may be cut in its column
    // A differing value gets bold text, the amber background and a tool tip with a second line
    // that replaces the plain one set above.
    if (differs) {
        QFont bold = item->font();
        bold.setBold(true);
        item->setFont(bold);
        item->setBackground(DIFFERS_BACKGROUND);
        item->setToolTip(text + QStringLiteral("\nDiffers from the value on the parameter pages"));
    }
    return item;
}

// Where a field stands on the pages: the page, the caption and the unit of its
// control ("Para 1: Teach value [px]"), from the control's row; empty for a
// field no control shows.
QString PageCaption(const PsetField &field)
{
    // The first control row that shows this member and has a label gives the caption; rows without
    // a label are skipped, and a panel outside the switch leaves page empty, so only the caption
    // is returned.
    for (const ControlRow &row : ControlTable()) {
        if (row.field != field.member || !row.label)
            continue;
        QString page;
        switch (row.panel) {
        case PANEL_MAIN: page = QStringLiteral("Measurement"); break;
        case PANEL_PARA1: page = QStringLiteral("Para 1"); break;
        case PANEL_PARA2: page = QStringLiteral("Para 2"); break;
        case PANEL_REC: page = QStringLiteral("Recorder"); break;
        case PANEL_CONN: page = QStringLiteral("Link"); break;
        default: break;
        }
        // The '&' of a keyboard mnemonic is dropped, so "&Teach value" reads "Teach value".
        QString caption = QString::fromUtf8(row.label).remove(QLatin1Char('&'));
        if (row.unit)
            caption += QStringLiteral(" [") + QString::fromUtf8(row.unit) + QLatin1Char(']');
        return page.isEmpty() ? caption : page + QStringLiteral(": ") + caption;
    }
    return {};
}

} // namespace

QPushButton *MakeCompareButton(QWidget *window)
{
    auto *b = new QPushButton(QStringLiteral("Compare"));
    b->setObjectName(QStringLiteral("COMPARE_BUTTON"));
    b->setToolTip(QStringLiteral("Compare the parameter pages with the sensor's RAM and EEPROM"));
    // The window is the connection's context, so the connection ends with the window; each click
    // compares anew and opens a further dialog beside any still open.
    QObject::connect(b, &QPushButton::clicked, window, [window] { ShowCompareDialog(window); });
    return b;
}

QDialog *ShowCompareDialog(QWidget *window)
{
    // The comparison is taken once, before the table is built; the dialog does not follow later
    // changes on the pages or in the sensor.
    const SensorComparison c = ComparePanelWithSensor();

    auto *dialog = new QDialog(window);
    dialog->setObjectName(QStringLiteral("COMPARE_DIALOG"));
    // Parented to the window and deleted when closed, so the returned pointer must not be used
    // after close.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Compare parameters"));
    auto *v = new QVBoxLayout(dialog);

    auto *table = new QTableWidget(PSET_FIELD_COUNT, COLUMNS, dialog);
    table->setObjectName(QStringLiteral("COMPARE_TABLE"));
    table->setHorizontalHeaderLabels({QStringLiteral("Field"), QStringLiteral("On the pages"), QStringLiteral("Panel"),
                                      QStringLiteral("Sensor RAM"), QStringLiteral("Sensor EEPROM")});
    // Long list texts wrap in their cell: every value is shown whole.
    table->setWordWrap(true);
    table->setTextElideMode(Qt::ElideNone);
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    QStringList differing;
    // One row per PSET_FIELDS entry; f.member is a pointer to member, read alike from the panel,
    // RAM and EEPROM records. A value differs only if its record was read, so an unread record
    // marks nothing; the tags of marked rows feed the summary and the filter.
    for (int r = 0; r < PSET_FIELD_COUNT; ++r) {
        const PsetField &f = PSET_FIELDS[r];
        const unsigned panel = c.panel.*(f.member);
        const unsigned ram = c.ram.*(f.member);
        const unsigned eeprom = c.eeprom.*(f.member);
        const bool ramDiffers = c.ramRead && ram != panel;
        const bool eepromDiffers = c.eepromRead && eeprom != panel;
        QTableWidgetItem *name = Cell(QString::fromLatin1(f.tag));
        if (ramDiffers || eepromDiffers) {
            QFont bold = name->font();
            bold.setBold(true);
            name->setFont(bold);
            differing << QString::fromLatin1(f.tag);
        }
        table->setItem(r, FIELD, name);
        table->setItem(r, CAPTION, Cell(PageCaption(f)));
        // The pages' column is the reference: always shown, never marked.
        table->setItem(r, PANEL, ValueCell(f, panel, true, false));
        table->setItem(r, RAM_VALUE, ValueCell(f, ram, c.ramRead, ramDiffers));
        table->setItem(r, EEPROM_VALUE, ValueCell(f, eeprom, c.eepromRead, eepromDiffers));
    }
    const QFontMetrics fm = dialog->fontMetrics();
    // Rows start at one and a half line spacings (16 px spacing gives 24 px); ResizeToContents
    // grows them for wrapped text, and the minimum keeps short rows at that height.
    table->verticalHeader()->setDefaultSectionSize(fm.lineSpacing() + fm.lineSpacing() / 2);
    table->verticalHeader()->setMinimumSectionSize(fm.lineSpacing() + fm.lineSpacing() / 2);
    table->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->horizontalHeader()->setSectionResizeMode(FIELD, QHeaderView::ResizeToContents);
    table->horizontalHeader()->setSectionResizeMode(CAPTION, QHeaderView::ResizeToContents);
    for (int col : {PANEL, RAM_VALUE, EEPROM_VALUE})
        table->horizontalHeader()->setSectionResizeMode(col, QHeaderView::Stretch);
    // No current cell, so no row shows as selected when the dialog opens.
    table->setCurrentCell(-1, -1);

    auto *summary = new QLabel(dialog);
    summary->setObjectName(QStringLiteral("COMPARE_SUMMARY"));
    summary->setWordWrap(true);
    // A note from the comparison takes precedence over both the agreement sentence and the list of
    // differing fields.
    if (!c.note.empty())
        summary->setText(QString::fromStdString(c.note));
    else if (differing.isEmpty())
        summary->setText(QStringLiteral("The parameter pages, the sensor's RAM and its EEPROM hold the same values."));
    else
        summary->setText(QStringLiteral("%1 of %2 fields differ from the parameter pages: %3")
                             .arg(differing.size())
                             .arg(PSET_FIELD_COUNT)
                             .arg(differing.join(QStringLiteral(", "))));

    auto *onlyDiffering = new QCheckBox(QStringLiteral("Only the fields that differ"), dialog);
    onlyDiffering->setObjectName(QStringLiteral("COMPARE_ONLY_DIFFERING"));
    // With nothing differing the filter would hide every row, so the box stays disabled.
    onlyDiffering->setEnabled(!differing.isEmpty());
    // The lambda holds its own copy of the tag list; rows are matched by the FIELD cell's text, so
    // two fields sharing a tag would show or hide together.
    QObject::connect(onlyDiffering, &QCheckBox::toggled, table, [table, differing](bool only) {
        for (int r = 0; r < table->rowCount(); ++r)
            table->setRowHidden(r, only && !differing.contains(table->item(r, FIELD)->text()));
    });

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    // Close sends rejected; close() rather than reject() is what triggers WA_DeleteOnClose.
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::close);

    v->addWidget(summary);
    v->addWidget(table, 1);
    v->addWidget(onlyDiffering);
    v->addWidget(buttons);
    // Wide enough for three values with the longest list texts; high enough for every field.
    // No wider than the screen: the cells wrap what does not fit.
    int width = fm.averageCharWidth() * 150;
    // Example: an average character width of 7 px gives 1050 px, reduced to the screen's available
    // width less two font heights; without a window or screen the full width stays.
    if (const QScreen *screen = window ? window->screen() : nullptr)
        width = std::min(width, screen->availableGeometry().width() - 2 * fm.height());
    // The height allows 1.5 line spacings per field plus 11 lines for the header, summary, check
    // box and buttons, with integer division: 21 fields give 31 + 11 = 42 lines.
    dialog->resize(width, fm.lineSpacing() * (PSET_FIELD_COUNT * 3 / 2 + 11));
    // Keyboard focus starts on Close rather than in the table.
    buttons->button(QDialogButtonBox::Close)->setFocus();
    dialog->show();
    return dialog;
}

bool SaveCompareScreenshot(QWidget *window, const QString &file)
{
    // Without an open link the pages are left untouched and false is returned.
    if (!LinkIsOpen())
        return false;
    // Raising the upper tolerance by 20 makes its row differ whenever the sensor still holds the
    // old value; the old value is put back after the dialog closes, whether or not saving
    // succeeded.
    const int tolerance = GetCtrlValInt(pPara1, PARA1_NEDITToleranceUP);
    SetCtrlVal(pPara1, PARA1_NEDITToleranceUP, tolerance + 20);
    QDialog *dialog = ShowCompareDialog(window);
    // Pending events are processed so that the shown dialog is laid out before grab() renders it.
    QApplication::processEvents();
    const bool saved = dialog->grab().save(file);
    dialog->close();
    SetCtrlVal(pPara1, PARA1_NEDITToleranceUP, tolerance);
    return saved;
}
