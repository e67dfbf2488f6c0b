// Widgets made from the control table's rows and the pages' grids.
#include "ui/controlwidgets.h"

#include "model/controltable.h"
#include "ui/binding.h"
#include "ui/numberinput.h"
#include "ui/widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace {

// A null C string from the table becomes an empty QString, so the row's optional texts need no
// checks at the callers.
QString Utf8(const char *s) { return s ? QString::fromUtf8(s) : QString(); }

// Spin boxes size themselves for their largest value; a wide range would widen
// the page, so the box is as wide as the digits the field usually shows.
void CompactWidth(QAbstractSpinBox *s, int digits, const QString &unit)
{
    const QFontMetrics fm = s->fontMetrics();
    // Example: 4 digits with unit "mm" measure "0000 mm ", plus the scroll bar extent for the
    // arrows and 12 px for frame and padding.
    const int text = fm.horizontalAdvance(QString(digits, QLatin1Char('0')) + QLatin1Char(' ') + unit + QLatin1Char(' '));
    s->setMinimumWidth(text + s->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, s) + 12);
}

QWidget *NumInput(const ControlRow &row)
{
    const QString unit = Utf8(row.unit);
    QAbstractSpinBox *box;
    // A row with decimals gets a RealSpinBox whose width allows 4 digits plus up to 3 decimals:
    // decimals 2 gives 6 digits.
    if (row.decimals > 0) {
        auto *s = new RealSpinBox;
        CompactWidth(s, 4 + std::min(row.decimals, 3), unit);
        s->setRange(row.min, row.max);
        s->setDecimals(row.decimals);
        s->setValue(row.value);
        if (!unit.isEmpty())
            s->setSuffix(QLatin1Char(' ') + unit);
        box = s;
    } else {
        auto *s = new WholeSpinBox;
        // The width follows the digits of the range end farther from zero, capped by row.digits (6
        // when unset): range -500 to 20000 gives 5 digits, and 3 with digits 3.
        const double widest = std::max(std::fabs(row.min), std::fabs(row.max));
        const int rangeDigits = static_cast<int>(QString::number(static_cast<qint64>(widest)).size());
        CompactWidth(s, std::min(row.digits > 0 ? row.digits : 6, rangeDigits), unit);
        // Range and start value are truncated to int for the whole-number box.
        s->setRange(static_cast<int>(row.min), static_cast<int>(row.max));
        s->setValue(static_cast<int>(row.value));
        if (!unit.isEmpty())
            s->setSuffix(QLatin1Char(' ') + unit);
        box = s;
    }
    box->setAlignment(Qt::AlignRight);
    // Held arrows step faster over time.
    box->setAccelerated(true);
    return box;
}

QWidget *Display(const ControlRow &row)
{
    // A note is a wrapped label in the placeholder colour; the Ignored horizontal policy keeps a
    // long note from widening the grid.
    if (row.has(CTRL_NOTE)) {
        auto *note = new QLabel(Utf8(row.text));
        note->setWordWrap(true);
        note->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        note->setForegroundRole(QPalette::PlaceholderText);
        return note;
    }
    auto *d = new ValueDisplay(Utf8(row.unit), row.digits > 0 ? row.digits : 6);
    // ValueDisplay itself gets only unit and width; the decimals travel in the mxzPrecision
    // property.
    d->setProperty("mxzPrecision", row.decimals);
    return d;
}

QWidget *Ring(const ControlRow &row)
{
    auto *c = new QComboBox;
    for (std::size_t i = 0; i < row.choiceCount; ++i)
        c->addItem(Utf8(row.choices[i].label), row.choices[i].value);
    // The start value is selected only if a choice carries it; otherwise the box keeps its first
    // item, or none for an empty list.
    const int start = c->findData(static_cast<int>(row.value));
    if (start >= 0)
        c->setCurrentIndex(start);
    // Long item texts do not widen the page; the open list shows them whole.
    c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    c->setMinimumContentsLength(10);
    c->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return c;
}

// Takes nothing from the row; typed text is never added as an item.
QWidget *Combo()
{
    auto *c = new QComboBox;
    c->setEditable(true);
    c->setInsertPolicy(QComboBox::NoInsert);
    c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    c->setMinimumContentsLength(10);
    return c;
}

QWidget *Button(const ControlRow &row)
{
    // A pick row becomes a text-less tool button with the style's standard Open icon.
    if (row.has(CTRL_PICK)) {
        auto *pick = new QToolButton;
        pick->setIcon(pick->style()->standardIcon(QStyle::SP_DialogOpenButton));
        return pick;
    }
    auto *b = new QPushButton(Utf8(row.label));
    b->setAutoDefault(false);
    if (row.has(CTRL_NARROW))
        b->setMinimumWidth(b->fontMetrics().horizontalAdvance(b->text()) + 2 * b->fontMetrics().height());
    return b;
}

bool CarriesOwnText(const ControlRow &row)
{
    // Buttons and plain check boxes show their own label, so they get no separate caption; a
    // switch with an off text still does.
    return row.kind == CtrlKind::Button || (row.kind == CtrlKind::Switch && !row.offText);
}

} // namespace

QWidget *MakeControlWidget(const ControlRow &row)
{
    QWidget *w = nullptr;
    switch (row.kind) {
    case CtrlKind::NumInput: w = NumInput(row); break;
    case CtrlKind::NumDisplay:
    case CtrlKind::TextDisplay: w = Display(row); break;
    case CtrlKind::Ring: w = Ring(row); break;
    case CtrlKind::Combo: w = Combo(); break;
    case CtrlKind::Button: w = Button(row); break;
    case CtrlKind::Slider:
        w = new SliderBox(static_cast<int>(row.min), static_cast<int>(row.max), Utf8(row.unit));
        break;
    case CtrlKind::Switch:
        if (row.offText)
            w = new BinarySwitch(Utf8(row.offText), Utf8(row.onText), row.offValue, row.onValue);
        else
            w = new QCheckBox(Utf8(row.label));
        break;
    case CtrlKind::Text: {
        auto *edit = new QLineEdit(Utf8(row.text));
        if (row.digits > 0)
            edit->setMaxLength(row.digits);
        edit->setReadOnly(row.has(CTRL_READONLY));
        w = edit;
        break;
    }
    case CtrlKind::TextBox: {
        auto *box = new QPlainTextEdit;
        box->setReadOnly(true);
        w = box;
        break;
    }
    case CtrlKind::Status:
    case CtrlKind::Lamp:
    case CtrlKind::Graph:
    case CtrlKind::Tab:
    case CtrlKind::Deco:
    case CtrlKind::Picture:
    case CtrlKind::Indicator: return nullptr;
    }
    // Tool tip, start-hidden flag, dimmed state and the panel/id mark apply to every widget made
    // here; hidden is only recorded as mxzStartHidden, and the widget itself is not hidden here.
    if (row.tip)
        w->setToolTip(Utf8(row.tip));
    if (row.has(CTRL_HIDDEN))
        w->setProperty("mxzStartHidden", true);
    if (row.has(CTRL_DIMMED))
        w->setEnabled(false);
    MarkControlWidget(w, row.panel, row.id);
    return w;
}

QWidget *MakeControlWidget(int panel, int id)
{
    const ControlRow *row = FindControl(panel, id);
    // A row missing from the table asserts in debug builds and yields nullptr otherwise.
    Q_ASSERT_X(row, "MakeControlWidget", "a control without a row in the control table");
    return row ? MakeControlWidget(*row) : nullptr;
}

QLabel *ControlCaption(const QString &text, QWidget *buddy)
{
    auto *l = new QLabel(text);
    l->setBuddy(buddy);
    return l;
}

QString ControlCaptionText(const ControlRow &row) { return CarriesOwnText(row) ? QString() : Utf8(row.label); }

QGridLayout *ControlGrid(int panel)
{
    auto *g = new QGridLayout;
    g->setColumnStretch(1, 1);
    g->setVerticalSpacing(4);
    // Rows are grouped by (gridRow, gridCol); the map orders cells by row, then column, and within
    // a cell rows keep the table's order. Rows with a negative gridRow are not placed.
    std::map<std::pair<int, int>, std::vector<const ControlRow *>> cells;
    for (const ControlRow &row : ControlTable())
        if (row.panel == panel && row.gridRow >= 0)
            cells[{row.gridRow, row.gridCol}].push_back(&row);
    for (const auto &[cell, rows] : cells) {
        const auto [r, c] = cell;
        std::vector<QWidget *> widgets;
        for (const ControlRow *row : rows)
            if (QWidget *w = MakeControlWidget(*row))
                widgets.push_back(w);
        if (widgets.empty())
            continue;
        // The caption comes from the cell's first row and is placed only for column-1 cells, into
        // column 0; column-2 cells never get one.
        const QString caption = ControlCaptionText(*rows.front());
        if (c == 1 && !caption.isEmpty())
            g->addWidget(ControlCaption(caption, widgets.front()), r, 0);
        // An explicit gridSpan wins; otherwise a column-1 cell spans two columns when its grid row
        // has no column-2 cell: cells (3,1) alone give span 2, (3,1) with (3,2) give 1. A column-2
        // cell counts even when its rows made no widget.
        const int span = rows.front()->gridSpan > 0 ? rows.front()->gridSpan : (c == 1 && !cells.count({r, 2}) ? 2 : 1);
        if (widgets.size() == 1) {
            g->addWidget(widgets.front(), r, c, 1, span);
            continue;
        }
        // Controls sharing a cell stand side by side; the last takes the room,
        // unless they stand together at the cell's right end.
        auto *box = new QHBoxLayout;
        box->setContentsMargins(0, 0, 0, 0);
        const bool right = rows.front()->has(CTRL_RIGHT);
        // CTRL_RIGHT on the first row puts a leading stretch before all widgets and stretches
        // none; otherwise the last widget takes stretch 1.
        if (right)
            box->addStretch(1);
        for (std::size_t i = 0; i < widgets.size(); ++i)
            box->addWidget(widgets[i], !right && i + 1 == widgets.size() ? 1 : 0);
        g->addLayout(box, r, c, 1, span);
    }
    return g;
}
