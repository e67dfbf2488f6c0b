// The control store mirrored onto the widgets, and the widgets' input turned
// into callback events.
#include "ui/binding.h"

#include "rt/controls.h"
#include "rt/rt.h"
#include "ui/graphs.h"
#include "ui/text.h"
#include "ui/widgets.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextCharFormat>
#include <QTextCursor>

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <unordered_map>

namespace {

// Dynamic property names that tag a widget with the panel and id of the control it shows; the
// constructor and the event filter find widgets by them.
const char *const PANEL_PROPERTY = "mxzPanel";
const char *const ID_PROPERTY = "mxzId";

// The validity check keeps an untagged widget from matching panel 0, id 0, since an invalid
// property converts to 0.
bool Shows(const QWidget *w, int panel, int id)
{
    return w->property(PANEL_PROPERTY).toInt() == panel && w->property(ID_PROPERTY).toInt() == id &&
           w->property(ID_PROPERTY).isValid();
}

} // namespace

// With no table row, only an assertion fires in debug builds; otherwise the widget keeps its
// object name but is still tagged, so the binding and FindControlWidget still find it.
void MarkControlWidget(QWidget *w, int panel, int id)
{
    const ControlRow *row = FindControl(panel, id);
    Q_ASSERT_X(row, "MarkControlWidget", "a control without a row in the control table");
    if (row)
        w->setObjectName(QLatin1String(row->name));
    w->setProperty(PANEL_PROPERTY, panel);
    w->setProperty(ID_PROPERTY, id);
}

// Tests the root itself before its descendants. findChildren searches recursively, so the first
// tagged match in Qt's child order wins. A null root gives nullptr.
QWidget *FindControlWidget(QWidget *root, int panel, int id)
{
    if (!root)
        return nullptr;
    if (Shows(root, panel, id))
        return root;
    for (QWidget *w : root->findChildren<QWidget *>())
        if (Shows(w, panel, id))
            return w;
    return nullptr;
}

// The store packs colours as 0xRRGGBB; bits above the low 24 are ignored. For example 0xFF8000
// gives red 255, green 128, blue 0.
QColor StoreColor(int rgb) { return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

namespace {

// The single path by which every adapter and the event filter hand an event to the control's
// callback.
void Deliver(int panel, int id, int event) { CallCtrlCallback(panel, id, event); }

// The identity texts and the logo are placed by the logic; their rectangles
// are its input, not the layout's output.
bool LogicPlaced(int panel, int id)
{
    return panel == PANEL_MAIN && (id == MAIN_LOGO || (id >= MAIN_SOFTNAME && id <= MAIN_MAKER_WEB));
}

// VAL_BLACK stands for the theme's own text colour, not literal black, so default text follows the
// palette.
void SetTextColor(QWidget *w, int rgb)
{
    QPalette pal = w->palette();
    const QColor col = rgb == VAL_BLACK ? QApplication::palette(w).color(QPalette::WindowText) : StoreColor(rgb);
    // Returns early when both roles already hold the colour, which spares a setPalette and the
    // repaint it causes on each mirror pass.
    if (pal.color(QPalette::WindowText) == col && pal.color(QPalette::Text) == col)
        return;
    // Both roles are set because labels paint with WindowText while editors and text boxes paint
    // with Text.
    pal.setColor(QPalette::WindowText, col);
    pal.setColor(QPalette::Text, col);
    w->setPalette(pal);
}

QString FormatNumber(double v, int precision)
{
    if (precision < 0)
        precision = 0;
    if (precision > 12)
        precision = 12;
    return QString::number(v, 'f', precision);
}

} // namespace

// One entry per control-table row, kept behind a unique_ptr so its address stays fixed; the
// adapter and the widgets' "mxzEntry" property point at it.
struct StoreBinding::Entry {
    int panel = 0;
    int id = 0;
    CtrlKind kind = CtrlKind::Button;
    QPointer<QWidget> widget;
    // Found in the constructor from the labels' buddy links; mirror gives it the store label, the
    // enabled state and the visibility.
    QPointer<QLabel> label;        // the widget's caption (a buddy label), when it has one
    // Used when the store's label is empty, so clearing a store label brings back the layout's
    // caption.
    QString layoutLabel;           // the caption the layout gave
    // The store revision last shown. mirror skips the entry while the control's revision still
    // equals it.
    unsigned seen = 0;
    // False until the first pass, so every bound widget is applied once even if its revision
    // matches the initial seen value.
    bool applied = false;
    // Number of mirror passes that applied this entry; applyCount reports it.
    int count = 0;
    // Created in the constructor only when a widget was found; entries without a widget are
    // skipped everywhere.
    std::unique_ptr<Adapter> adapter;

    // The user changed the value: the store learns it before any callback runs.
    void userValue(double v)
    {
        // Recording the new revision as seen stops the next mirror pass from writing the value
        // back into the widget the user is editing.
        SetCtrlVal(panel, id, v);
        seen = CtrlRef(panel, id).revision;
    }
    void userText(const QString &t)
    {
        SetCtrlVal(panel, id, ToStoreText(t));
        seen = CtrlRef(panel, id).revision;
    }
};

// Each widget kind's translation between the store's Control and the widget. load runs once, for
// controls the store lacks; apply runs on each pass where the control changed.
struct StoreBinding::Adapter {
    explicit Adapter(Entry &entry) : e(entry) {}
    virtual ~Adapter() = default;
    // The layout's value into a control the store does not hold yet.
    virtual void load(Control &) {}
    virtual void apply(const Control &c) = 0;
    // Whether the store's label goes into the widget itself (buttons, boxes).
    virtual bool setOwnLabel(const QString &) { return false; }
    // A reference into the owning Entry, so the adapter must not outlive it. The Entry owns the
    // adapter, which guarantees this.
    Entry &e;
};

// ------------------------------------------------------------------ adapters

struct NumInputAdapter : StoreBinding::Adapter {
    // The static_cast relies on the control table's kind matching the widget type; every adapter
    // below assumes the same.
    explicit NumInputAdapter(StoreBinding::Entry &entry) : Adapter(entry)
    {
        auto *box = static_cast<QAbstractSpinBox *>(e.widget.data());
        // Without keyboard tracking, valueChanged fires when editing finishes or on steps, not on
        // each keystroke, so callbacks do not see half-typed numbers.
        box->setKeyboardTracking(false);
        // Each user change stores the value first, then delivers VAL_CHANGED followed by COMMIT.
        auto changed = [this](double v) {
            this->e.userValue(v);
            Deliver(this->e.panel, this->e.id, EVENT_VAL_CHANGED);
            Deliver(this->e.panel, this->e.id, EVENT_COMMIT);
        };
        if (auto *d = qobject_cast<QDoubleSpinBox *>(box))
            QObject::connect(d, &QDoubleSpinBox::valueChanged, d, changed);
        else if (auto *s = qobject_cast<QSpinBox *>(box))
            QObject::connect(s, &QSpinBox::valueChanged, s, [changed](int v) { changed(v); });
    }
    // An integer spin box leaves precision as it was; both kinds mark the range as valid.
    void load(Control &c) override
    {
        if (auto *d = qobject_cast<QDoubleSpinBox *>(e.widget.data())) {
            c.num = d->value();
            c.precision = d->decimals();
            c.minValue = d->minimum();
            c.maxValue = d->maximum();
        } else if (auto *s = qobject_cast<QSpinBox *>(e.widget.data())) {
            c.num = s->value();
            c.minValue = s->minimum();
            c.maxValue = s->maximum();
        }
        c.text = QString::number(c.num).toStdString();
        c.hasRange = true;
    }
    // The signal blockers keep store-driven changes from looking like user input and firing the
    // callbacks.
    void apply(const Control &c) override
    {
        if (auto *d = qobject_cast<QDoubleSpinBox *>(e.widget.data())) {
            const QSignalBlocker b(d);
            // The range is set before the value, so the new value is not clamped by the old range.
            // A range whose maximum is not above its minimum is ignored.
            if (c.hasRange && (d->minimum() != c.minValue || d->maximum() != c.maxValue) && c.maxValue > c.minValue)
                d->setRange(c.minValue, c.maxValue);
            // A precision of 0 or less leaves the box's decimals unchanged.
            if (c.precision > 0 && d->decimals() != c.precision)
                d->setDecimals(c.precision);
            if (d->value() != c.num)
                d->setValue(c.num);
        } else if (auto *s = qobject_cast<QSpinBox *>(e.widget.data())) {
            const QSignalBlocker b(s);
            if (c.hasRange && c.maxValue > c.minValue &&
                (s->minimum() != static_cast<int>(c.minValue) || s->maximum() != static_cast<int>(c.maxValue)))
                s->setRange(static_cast<int>(c.minValue), static_cast<int>(c.maxValue));
            // Rounds to nearest, halves away from zero: 2.5 shows as 3 and -2.5 as -3.
            const int v = static_cast<int>(std::lround(c.num));
            if (s->value() != v)
                s->setValue(v);
        }
    }
};

struct NumDisplayAdapter : StoreBinding::Adapter {
    using Adapter::Adapter;
    // The layout carries a display's decimals in the "mxzPrecision" property; without it the
    // precision becomes 0.
    void load(Control &c) override { c.precision = e.widget->property("mxzPrecision").toInt(); }
    void apply(const Control &c) override
    {
        auto *d = static_cast<QLabel *>(e.widget.data());
        const QString t = FormatNumber(c.num, c.precision);
        // A ValueDisplay is always handed the text; a plain label is set only when its text
        // differs.
        if (auto *vd = qobject_cast<ValueDisplay *>(d))
            vd->setValueText(t);
        else if (d->text() != t)
            d->setText(t);
        SetTextColor(d, c.textColor);
        // A display's background colour, when the logic gives one.
        QPalette pal = d->palette();
        // VAL_BLACK in frameColor means no background of its own: the theme's Base colour is
        // restored.
        const QColor back = c.frameColor != VAL_BLACK ? StoreColor(c.frameColor) : QApplication::palette(d).color(QPalette::Base);
        if (pal.color(QPalette::Base) != back) {
            pal.setColor(QPalette::Base, back);
            d->setPalette(pal);
        }
    }
};

struct TextDisplayAdapter : StoreBinding::Adapter {
    using Adapter::Adapter;
    void load(Control &c) override { c.text = ToStoreText(static_cast<QLabel *>(e.widget.data())->text()); }
    void apply(const Control &c) override
    {
        auto *d = static_cast<QLabel *>(e.widget.data());
        // The store holds std::string; StoreText and ToStoreText convert between it and what the
        // widget shows.
        const QString t = StoreText(c.text);
        if (d->text() != t)
            d->setText(t);
        SetTextColor(d, c.textColor);
    }
};

struct TextAdapter : StoreBinding::Adapter {
    explicit TextAdapter(StoreBinding::Entry &entry) : Adapter(entry)
    {
        auto *edit = static_cast<QLineEdit *>(e.widget.data());
        // The record file is typed as well as chosen with its button.
        if (e.panel == PANEL_REC && e.id == REC_FILENAME)
            edit->setReadOnly(false);
        // With always true (Enter), the callbacks run even for unchanged text. On focus loss,
        // nothing happens if the store already holds the text.
        auto commit = [this, edit](bool always) {
            const QString t = edit->text();
            if (!always && StoreText(GetCtrlValString(this->e.panel, this->e.id)) == t)
                return;
            this->e.userText(t);
            Deliver(this->e.panel, this->e.id, EVENT_VAL_CHANGED);
            Deliver(this->e.panel, this->e.id, EVENT_COMMIT);
        };
        // Enter emits both returnPressed and editingFinished. The second finds the store equal to
        // the text and returns, so Enter delivers one pair of events.
        QObject::connect(edit, &QLineEdit::returnPressed, edit, [commit] { commit(true); });
        QObject::connect(edit, &QLineEdit::editingFinished, edit, [commit] { commit(false); });
    }
    void load(Control &c) override { c.text = ToStoreText(static_cast<QLineEdit *>(e.widget.data())->text()); }
    void apply(const Control &c) override
    {
        auto *edit = static_cast<QLineEdit *>(e.widget.data());
        const QString t = StoreText(c.text);
        // Blocking is only needed around the write itself and is skipped when the text already
        // matches.
        if (edit->text() != t) {
            const QSignalBlocker b(edit);
            edit->setText(t);
        }
    }
};

struct TextBoxAdapter : StoreBinding::Adapter {
    using Adapter::Adapter;
    void load(Control &c) override { c.text = ToStoreText(static_cast<QPlainTextEdit *>(e.widget.data())->toPlainText()); }
    void apply(const Control &c) override
    {
        auto *box = static_cast<QPlainTextEdit *>(e.widget.data());
        const QString t = StoreText(c.text);
        // Without colour runs the box shows plain text in the control's text colour. shown_ and
        // runsShown_ remember what was last written.
        if (c.textRuns.empty()) {
            if (t != shown_ || !runsShown_.empty()) {
                // When the new text extends the shown text, only the tail is inserted. For
                // example, shown "a\n" and new "a\nb\n" inserts "b\n", and a long log is not
                // rebuilt on each line.
                if (!shown_.isEmpty() && runsShown_.empty() && t.startsWith(shown_)) {
                    // Appended lines: add only the new part.
                    QTextCursor cur(box->document());
                    cur.movePosition(QTextCursor::End);
                    cur.insertText(t.mid(shown_.size()));
                } else {
                    box->setPlainText(t);
                }
                shown_ = t;
                runsShown_.clear();
                // Each change scrolls to the newest line.
                ScrollToEnd(box);
            }
            SetTextColor(box, c.textColor);
            return;
        }
        // Parts in their own colours: a failure's lines red among black ones.
        if (t == shown_ && c.textRuns == runsShown_)
            return;
        // Resetting the widget colour leaves the colouring to the explicit per-run formats below.
        SetTextColor(box, VAL_BLACK);
        QTextCursor cur(box->document());
        std::size_t from = 0;
        // Appending is only taken when the runs are identical; any change to the runs clears the
        // box and writes every run again.
        if (c.textRuns == runsShown_ && !shown_.isEmpty() && t.startsWith(shown_)) {
            // Appended in the colour of the last part.
            from = ToStoreText(shown_).size();
            cur.movePosition(QTextCursor::End);
        } else {
            box->clear();
        }
        for (std::size_t i = 0; i < c.textRuns.size(); ++i) {
            // In the appending case, runs wholly before from are skipped and a run that straddles
            // from writes only its new part. Example: runs at 0 and 10, 15 bytes of text, 12
            // shown: run one is [12,10) and is skipped, run two inserts [12,15).
            const std::size_t begin = std::max(c.textRuns[i].first, from);
            // Clamping to the text size keeps a run start past the end from reading beyond the
            // string.
            const std::size_t end = i + 1 < c.textRuns.size() ? std::min(c.textRuns[i + 1].first, c.text.size()) : c.text.size();
            if (begin >= end)
                continue;
            QTextCharFormat format;
            const int rgb = c.textRuns[i].second;
            format.setForeground(rgb == VAL_BLACK ? QApplication::palette(box).color(QPalette::Text) : StoreColor(rgb));
            cur.insertText(StoreText(c.text.substr(begin, end - begin)), format);
        }
        shown_ = t;
        runsShown_ = c.textRuns;
        ScrollToEnd(box);
    }
    static void ScrollToEnd(QPlainTextEdit *box)
    {
        // Guards against a box without a scroll bar.
        if (box->verticalScrollBar())
            box->verticalScrollBar()->setValue(box->verticalScrollBar()->maximum());
    }
    QString shown_;
    std::vector<std::pair<std::size_t, int>> runsShown_;
};

// A ring's value is the chosen item's data, not its index. activated fires only on user choice, so
// store-driven selection needs no extra guard there.
struct RingAdapter : StoreBinding::Adapter {
    explicit RingAdapter(StoreBinding::Entry &entry) : Adapter(entry)
    {
        auto *box = static_cast<QComboBox *>(e.widget.data());
        QObject::connect(box, &QComboBox::activated, box, [this, box](int index) {
            if (index < 0)
                return;
            this->e.userValue(box->itemData(index).toInt());
            Deliver(this->e.panel, this->e.id, EVENT_VAL_CHANGED);
            Deliver(this->e.panel, this->e.id, EVENT_COMMIT);
        });
    }
    void load(Control &c) override
    {
        auto *box = static_cast<QComboBox *>(e.widget.data());
        c.items.clear();
        for (int i = 0; i < box->count(); ++i)
            c.items.push_back(ListItem{ToStoreText(box->itemText(i)), box->itemData(i).toInt()});
        // With no selection the value becomes 0.
        c.num = box->currentIndex() >= 0 ? box->currentData().toInt() : 0;
        c.text = QString::number(c.num).toStdString();
    }
    void apply(const Control &c) override
    {
        auto *box = static_cast<QComboBox *>(e.widget.data());
        const QSignalBlocker b(box);
        // The item list is rebuilt only if its count, any value or any label differs, so an
        // unchanged list keeps its state.
        bool same = static_cast<int>(c.items.size()) == box->count();
        for (int i = 0; same && i < box->count(); ++i) {
            const ListItem &it = c.items[static_cast<std::size_t>(i)];
            same = box->itemData(i).toInt() == it.value && box->itemText(i) == StoreText(it.label);
        }
        if (!same) {
            box->clear();
            for (const ListItem &it : c.items)
                box->addItem(StoreText(it.label), it.value);
        }
        // findData gives -1 when no item carries the value, which clears the selection.
        const int index = box->findData(static_cast<int>(std::lround(c.num)));
        if (box->currentIndex() != index)
            box->setCurrentIndex(index);
    }
};

// An editable combo's value is its text; its items are offered texts, numbered by position in the
// store.
struct ComboAdapter : StoreBinding::Adapter {
    explicit ComboAdapter(StoreBinding::Entry &entry) : Adapter(entry)
    {
        auto *box = static_cast<QComboBox *>(e.widget.data());
        auto commit = [this, box] {
            this->e.userText(box->currentText());
            Deliver(this->e.panel, this->e.id, EVENT_VAL_CHANGED);
            Deliver(this->e.panel, this->e.id, EVENT_COMMIT);
        };
        // Enter and choosing an item commit with events; plain typing updates only the store.
        if (box->lineEdit()) {
            QObject::connect(box->lineEdit(), &QLineEdit::returnPressed, box, commit);
            // The store follows the typing at once (without events), so that a
            // button reading the entry gets the text shown, Enter pressed or not.
            QObject::connect(box->lineEdit(), &QLineEdit::textEdited, box,
                             [this](const QString &t) { this->e.userText(t); });
        }
        QObject::connect(box, &QComboBox::activated, box, commit);
    }
    void load(Control &c) override
    {
        auto *box = static_cast<QComboBox *>(e.widget.data());
        c.text = ToStoreText(box->currentText());
        c.items.clear();
        for (int i = 0; i < box->count(); ++i)
            c.items.push_back(ListItem{ToStoreText(box->itemText(i)), i});
    }
    void apply(const Control &c) override
    {
        auto *box = static_cast<QComboBox *>(e.widget.data());
        const QSignalBlocker b(box);
        bool same = static_cast<int>(c.items.size()) == box->count();
        for (int i = 0; same && i < box->count(); ++i)
            same = box->itemText(i) == StoreText(c.items[static_cast<std::size_t>(i)].label);
        if (!same) {
            // clear() would wipe the edit text, so it is kept across the rebuild and then replaced
            // by the store's text below.
            const QString keep = box->currentText();
            box->clear();
            for (const ListItem &it : c.items)
                box->addItem(StoreText(it.label));
            box->setEditText(keep);
        }
        const QString t = StoreText(c.text);
        if (box->currentText() != t)
            box->setEditText(t);
    }
};

// Binds a BinarySwitch or any checkable button as a 0/1 value. The press delivers LEFT_CLICK ahead
// of the value events.
struct SwitchAdapter : StoreBinding::Adapter {
    explicit SwitchAdapter(StoreBinding::Entry &entry) : Adapter(entry)
    {
        QWidget *w = e.widget.data();
        if (auto *sw = qobject_cast<BinarySwitch *>(w)) {
            QObject::connect(sw, &BinarySwitch::pressed, sw, [this] { Deliver(this->e.panel, this->e.id, EVENT_LEFT_CLICK); });
            QObject::connect(sw, &BinarySwitch::userChanged, sw, [this](int v) {
                this->e.userValue(v);
                Deliver(this->e.panel, this->e.id, EVENT_VAL_CHANGED);
                Deliver(this->e.panel, this->e.id, EVENT_COMMIT);
            });
        } else if (auto *b = qobject_cast<QAbstractButton *>(w)) {
            // Made checkable here, so a plain push button bound as a switch toggles.
            b->setCheckable(true);
            QObject::connect(b, &QAbstractButton::pressed, b, [this] { Deliver(this->e.panel, this->e.id, EVENT_LEFT_CLICK); });
            // clicked fires only on user action, after the checked state changed; its bool is the
            // new state.
            QObject::connect(b, &QAbstractButton::clicked, b, [this](bool on) {
                this->e.userValue(on ? 1 : 0);
                Deliver(this->e.panel, this->e.id, EVENT_VAL_CHANGED);
                Deliver(this->e.panel, this->e.id, EVENT_COMMIT);
            });
        }
    }
    void load(Control &c) override
    {
        if (auto *sw = qobject_cast<BinarySwitch *>(e.widget.data()))
            c.num = sw->value();
        else if (auto *b = qobject_cast<QAbstractButton *>(e.widget.data()))
            c.num = b->isChecked() ? 1 : 0;
        c.text = QString::number(c.num).toStdString();
    }
    void apply(const Control &c) override
    {
        // Any nonzero store value rounds to on for a button; a BinarySwitch receives the rounded
        // number itself.
        const int v = static_cast<int>(std::lround(c.num));
        if (auto *sw = qobject_cast<BinarySwitch *>(e.widget.data())) {
            if (sw->value() != v)
                sw->setValue(v);
        } else if (auto *b = qobject_cast<QAbstractButton *>(e.widget.data())) {
            const QSignalBlocker blk(b);
            if (b->isChecked() != (v != 0))
                b->setChecked(v != 0);
        }
    }
    // A widget that is not a QAbstractButton returns false, and mirror then writes the label into
    // its buddy label instead.
    bool setOwnLabel(const QString &t) override
    {
        if (auto *b = qobject_cast<QAbstractButton *>(e.widget.data())) {
            if (b->text() != t)
                b->setText(t);
            return true;
        }
        return false;
    }
};

struct LampAdapter : StoreBinding::Adapter {
    using Adapter::Adapter;
    // Any nonzero value lights the lamp. There is no load, so a new lamp control keeps the store's
    // default.
    void apply(const Control &c) override { static_cast<Lamp *>(e.widget.data())->setOn(c.num != 0.0); }
};

// A push button holds no value: press delivers LEFT_CLICK, and a completed click delivers COMMIT.
struct ButtonAdapter : StoreBinding::Adapter {
    explicit ButtonAdapter(StoreBinding::Entry &entry) : Adapter(entry)
    {
        auto *b = static_cast<QAbstractButton *>(e.widget.data());
        QObject::connect(b, &QAbstractButton::pressed, b, [this] { Deliver(this->e.panel, this->e.id, EVENT_LEFT_CLICK); });
        QObject::connect(b, &QAbstractButton::clicked, b, [this] { Deliver(this->e.panel, this->e.id, EVENT_COMMIT); });
    }
    void apply(const Control &) override {}
    bool setOwnLabel(const QString &t) override
    {
        auto *b = static_cast<QAbstractButton *>(e.widget.data());
        if (b->text() != t)
            b->setText(t);
        return true;
    }
};

// While dragging, each step delivers VAL_CHANGED and COMMIT waits for the release. Keyboard, wheel
// or groove clicks commit at once. Dragging from 10 to 13 gives three VAL_CHANGED, then one COMMIT
// on release.
struct SliderAdapter : StoreBinding::Adapter {
    explicit SliderAdapter(StoreBinding::Entry &entry) : Adapter(entry)
    {
        QSlider *s = static_cast<SliderBox *>(e.widget.data())->slider();
        QObject::connect(s, &QSlider::sliderPressed, s, [this] { Deliver(this->e.panel, this->e.id, EVENT_LEFT_CLICK); });
        QObject::connect(s, &QSlider::valueChanged, s, [this, s](int v) {
            this->e.userValue(v);
            Deliver(this->e.panel, this->e.id, EVENT_VAL_CHANGED);
            if (!s->isSliderDown())
                Deliver(this->e.panel, this->e.id, EVENT_COMMIT);
        });
        QObject::connect(s, &QSlider::sliderReleased, s, [this] { Deliver(this->e.panel, this->e.id, EVENT_COMMIT); });
    }
    void load(Control &c) override
    {
        QSlider *s = static_cast<SliderBox *>(e.widget.data())->slider();
        c.num = s->value();
        c.minValue = s->minimum();
        c.maxValue = s->maximum();
        c.hasRange = true;
        c.text = QString::number(c.num).toStdString();
    }
    void apply(const Control &c) override
    {
        auto *box = static_cast<SliderBox *>(e.widget.data());
        QSlider *s = box->slider();
        if (c.hasRange && c.maxValue > c.minValue &&
            (s->minimum() != static_cast<int>(c.minValue) || s->maximum() != static_cast<int>(c.maxValue))) {
            // setRange can clamp the value and emit valueChanged; blocking keeps that from
            // reaching the callbacks.
            const QSignalBlocker b(s);
            s->setRange(static_cast<int>(c.minValue), static_cast<int>(c.maxValue));
        }
        // setValueSilently keeps the store-driven value from reaching the valueChanged handler
        // above.
        box->setValueSilently(static_cast<int>(std::lround(c.num)));
    }
};

struct GraphAdapter : StoreBinding::Adapter {
    using Adapter::Adapter;
    void load(Control &c) override
    {
        // A strip chart's set-up as the layout gives it: traces, points per screen, colours.
        QWidget *w = e.widget.data();
        // Only a widget with an "mxzTraces" property seeds the graph set-up; the colours are
        // appended to the control's list.
        if (w->property("mxzTraces").isValid()) {
            c.numTraces = w->property("mxzTraces").toInt();
            c.pointsPerScreen = w->property("mxzPointsPerScreen").toInt();
            for (const QVariant &v : w->property("mxzTraceColors").toList())
                c.traceColors.push_back(v.toInt());
        }
    }
    void apply(const Control &c) override { static_cast<GraphView *>(e.widget.data())->apply(c); }
};

struct TabAdapter : StoreBinding::Adapter {
    explicit TabAdapter(StoreBinding::Entry &entry) : Adapter(entry)
    {
        auto *tab = static_cast<QTabWidget *>(e.widget.data());
        // A user's page change is recorded in the store and marked seen, so mirror does not apply
        // it back. It delivers only COMMIT, with no VAL_CHANGED.
        QObject::connect(tab, &QTabWidget::currentChanged, tab, [this](int page) {
            SetActiveTabPage(this->e.panel, this->e.id, page);
            this->e.seen = CtrlRef(this->e.panel, this->e.id).revision;
            Deliver(this->e.panel, this->e.id, EVENT_COMMIT);
        });
    }
    void load(Control &c) override { c.num = static_cast<QTabWidget *>(e.widget.data())->currentIndex(); }
    void apply(const Control &c) override
    {
        auto *tab = static_cast<QTabWidget *>(e.widget.data());
        const int page = static_cast<int>(std::lround(c.num));
        // A page outside the tab count is ignored; the blocker stops the programmatic change from
        // delivering COMMIT.
        if (page >= 0 && page < tab->count() && tab->currentIndex() != page) {
            const QSignalBlocker b(tab);
            tab->setCurrentIndex(page);
        }
    }
};

struct DecoAdapter : StoreBinding::Adapter {
    using Adapter::Adapter;
    void apply(const Control &c) override
    {
        QWidget *w = e.widget.data();
        if (auto *g = qobject_cast<QGroupBox *>(w)) {
            // A decoration only frames: hiding it hides the frame, not what it frames.
            const QString title = title_ + g->property("mxzTitleSuffix").toString();
            // A hidden group box turns flat and loses its title, but its children stay visible.
            // mirror never hides Deco widgets itself.
            g->setFlat(!c.visible);
            if (!c.visible && !g->title().isEmpty())
                g->setTitle(QString());
            else if (c.visible && g->title() != title)
                g->setTitle(title);
        } else if (c.frameColor != VAL_BLACK) {
            // The banner: its colour.
            QPalette pal = w->palette();
            pal.setColor(QPalette::Window, StoreColor(c.frameColor));
            w->setPalette(pal);
        }
    }
    // The title is always remembered for later display, but a flat (hidden) box stays untitled
    // until apply shows it again.
    bool setOwnLabel(const QString &t) override
    {
        title_ = t;
        if (auto *g = qobject_cast<QGroupBox *>(e.widget.data()))
            if (!g->isFlat())
                g->setTitle(t + g->property("mxzTitleSuffix").toString());
        return true;
    }
    QString title_;
};

// A picture reloads only when its file path changes; a taller image is scaled down to the label's
// maximum height.
struct PictureAdapter : StoreBinding::Adapter {
    using Adapter::Adapter;
    void apply(const Control &c) override
    {
        auto *l = static_cast<QLabel *>(e.widget.data());
        if (c.text == file_)
            return;
        file_ = c.text;
        // A missing picture leaves the control empty.
        QPixmap pm(StoreText(c.text));
        if (!pm.isNull() && pm.height() > l->maximumHeight())
            pm = pm.scaledToHeight(l->maximumHeight(), Qt::SmoothTransformation);
        l->setPixmap(pm);
        // A file that fails to load gives a null pixmap and hides the control.
        l->setVisible(!pm.isNull() && c.visible);
    }
    std::string file_;
};

// A widget that shows what it reads itself: the store only dims it, and its
// right click reaches the control's callback.
struct IndicatorAdapter : StoreBinding::Adapter {
    using Adapter::Adapter;
    // Enabled state, visibility, label and tooltip still come from mirror; only the widget's
    // content is its own.
    void apply(const Control &) override {}
};

// ------------------------------------------------------------------ binding

template <class A> void StoreBinding::make(Entry &e) { e.adapter = std::make_unique<A>(e); }

// Builds one entry per control-table row, seeds the store from the layout, routes mouse events to
// controls and schedules the first pass.
StoreBinding::StoreBinding(QWidget *root, QObject *parent) : QObject(parent), root_(root)
{
    // Each timeout runs one mirror pass; storeChanged restarts the timer with a delay that
    // enforces the spacing.
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);   // never early: the spacing is a cap
    connect(&timer_, &QTimer::timeout, this, &StoreBinding::mirror);

    // If two labels share a buddy, the last one found becomes its caption.
    std::unordered_map<QWidget *, QLabel *> buddies;
    for (QLabel *l : root->findChildren<QLabel *>())
        if (l->buddy())
            buddies[l->buddy()] = l;

    // emplace keeps the first widget found for a panel and id; later duplicates stay unbound.
    std::map<std::pair<int, int>, QWidget *> marked;
    for (QWidget *w : root->findChildren<QWidget *>())
        if (w->property(ID_PROPERTY).isValid())
            marked.emplace(std::make_pair(w->property(PANEL_PROPERTY).toInt(), w->property(ID_PROPERTY).toInt()), w);
    // The root is added after its children, so a child tagged with the same key keeps it.
    if (root->property(ID_PROPERTY).isValid())
        marked.emplace(std::make_pair(root->property(PANEL_PROPERTY).toInt(), root->property(ID_PROPERTY).toInt()), root);

    // Entries follow the control table's order one to one; missingWidgets relies on that index
    // match.
    for (const ControlRow &row : ControlTable()) {
        auto e = std::make_unique<Entry>();
        e->panel = row.panel;
        e->id = row.id;
        e->kind = row.kind;
        const auto found = marked.find({row.panel, row.id});
        QWidget *w = found == marked.end() ? nullptr : found->second;
        e->widget = w;
        if (w) {
            auto it = buddies.find(w);
            if (it != buddies.end()) {
                e->label = it->second;
                e->layoutLabel = it->second->text();
            }
            switch (row.kind) {
            case CtrlKind::NumInput: make<NumInputAdapter>(*e); break;
            case CtrlKind::NumDisplay: make<NumDisplayAdapter>(*e); break;
            case CtrlKind::TextDisplay:
            case CtrlKind::Status: make<TextDisplayAdapter>(*e); break;
            case CtrlKind::Text: make<TextAdapter>(*e); break;
            case CtrlKind::TextBox: make<TextBoxAdapter>(*e); break;
            case CtrlKind::Ring: make<RingAdapter>(*e); break;
            case CtrlKind::Combo: make<ComboAdapter>(*e); break;
            case CtrlKind::Switch: make<SwitchAdapter>(*e); break;
            case CtrlKind::Lamp: make<LampAdapter>(*e); break;
            case CtrlKind::Button: make<ButtonAdapter>(*e); break;
            case CtrlKind::Slider: make<SliderAdapter>(*e); break;
            case CtrlKind::Graph: make<GraphAdapter>(*e); break;
            case CtrlKind::Tab: make<TabAdapter>(*e); break;
            case CtrlKind::Deco: make<DecoAdapter>(*e); break;
            case CtrlKind::Picture: make<PictureAdapter>(*e); break;
            case CtrlKind::Indicator: make<IndicatorAdapter>(*e); break;
            }
            // A group box's title serves as its layout caption and is handed to the adapter as its
            // current title.
            if (auto *g = qobject_cast<QGroupBox *>(w)) {
                e->layoutLabel = g->title();
                static_cast<void>(e->adapter->setOwnLabel(g->title()));
            }
            // The layout is the panel file: controls the store does not hold yet
            // start with the layout's values, states and lists.
            if (!CtrlExists(row.panel, row.id)) {
                Control &c = CtrlRef(row.panel, row.id);
                e->adapter->load(c);
                c.visible = !w->property("mxzStartHidden").toBool();
                c.dimmed = !w->isEnabled();
            }
        }
        entries_.push_back(std::move(e));
    }
    // Right clicks (context help) and double clicks reach a control from any
    // part of its widget: the inner parts (a spin box's editor, a graph's
    // viewport) belong to the innermost control; tab controls keep nothing but
    // themselves, so a page's controls stay their own.
    std::vector<Entry *> byDepth;
    // Every bound widget gets the filter and a pointer to its entry; tab controls are left out of
    // the child pass below.
    for (const auto &entry : entries_) {
        if (!entry->widget)
            continue;
        entry->widget->installEventFilter(this);
        entry->widget->setProperty("mxzEntry", QVariant::fromValue<void *>(entry.get()));
        if (entry->kind != CtrlKind::Tab)
            byDepth.push_back(entry.get());
    }
    // Counts the widget and each of its ancestors, so a deeper widget gets a larger number.
    auto depth = [](const QWidget *x) {
        int d = 0;
        for (; x; x = x->parentWidget())
            ++d;
        return d;
    };
    // Deepest first: an inner control claims its descendants before an enclosing one sees them.
    // The stable sort keeps table order among equal depths.
    std::stable_sort(byDepth.begin(), byDepth.end(),
                     [&](const Entry *a, const Entry *b) { return depth(a->widget) > depth(b->widget); });
    for (Entry *entry : byDepth) {
        for (QWidget *child : entry->widget->findChildren<QWidget *>()) {
            // Descendants already tagged, as controls or by an inner control, keep their own
            // entry.
            if (child->property("mxzEntry").isValid())
                continue;
            child->installEventFilter(this);
            child->setProperty("mxzEntry", QVariant::fromValue<void *>(entry));
        }
    }
    // From here on every store change schedules a pass. The default zero interval runs the first
    // pass on the next event-loop turn.
    SetStoreChangedHook([this] { storeChanged(); });
    timer_.start();
}

StoreBinding::~StoreBinding()
{
    // The hook is removed first, so store changes during teardown no longer reach this object.
    SetStoreChangedHook(nullptr);
    StoreFlushed();
}

// Linear search; gives nullptr for an unknown control, an unbound one or a widget already
// destroyed.
QWidget *StoreBinding::widget(int panel, int id) const
{
    for (const auto &e : entries_)
        if (e->panel == panel && e->id == id)
            return e->widget.data();
    return nullptr;
}

// Lists the table names of rows for which the layout had no tagged widget.
QStringList StoreBinding::missingWidgets() const
{
    QStringList names;
    const auto &table = ControlTable();
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (!entries_[i]->widget)
            names << QLatin1String(table[i].name);
    return names;
}

// Returns 0 for a control that is unknown or was never applied.
int StoreBinding::applyCount(int panel, int id) const
{
    for (const auto &e : entries_)
        if (e->panel == panel && e->id == id)
            return e->count;
    return 0;
}

void StoreBinding::storeChanged()
{
    // The first change after a quiet spell is shown at once; while changes keep
    // coming (a running loop), passes are MIRROR_SPACING_MS apart.
    if (timer_.isActive())
        return;
    // Without a previous pass, since counts as a full spacing, so the delay is 0. If the last pass
    // started 10 ms ago, the wait is MIRROR_SPACING_MS minus 10; after a longer quiet spell it is
    // 0.
    const qint64 since = lastPass_.isValid() ? lastPass_.elapsed() : MIRROR_SPACING_MS;
    timer_.start(static_cast<int>(std::max<qint64>(0, MIRROR_SPACING_MS - since)));
}

// Stopping the timer first avoids a second pass right after this one.
void StoreBinding::flushNow()
{
    timer_.stop();
    mirror();
}

// Applies every changed control to its widget: enabled state, visibility, label, buddy label and
// tooltip first, then the adapter's own apply.
void StoreBinding::mirror()
{
    ++passes_;
    // Restarted at the start of the pass, so the spacing counts from pass start to pass start.
    lastPass_.start();
    for (const auto &ep : entries_) {
        Entry &e = *ep;
        QWidget *w = e.widget.data();
        if (!w)
            continue;
        const Control &c = CtrlRef(e.panel, e.id);
        if (e.applied && c.revision == e.seen)
            continue;
        e.applied = true;
        e.seen = c.revision;
        ++e.count;

        const bool enabled = !c.dimmed;
        if (w->isEnabled() != enabled)
            w->setEnabled(enabled);
        // isHidden equal to visible means the two disagree. Decorations and pictures manage their
        // own visibility in their adapters.
        if (e.kind != CtrlKind::Deco && e.kind != CtrlKind::Picture && w->isHidden() == c.visible)
            w->setVisible(c.visible);
        const QString label = c.label.empty() ? e.layoutLabel : StoreText(c.label);
        // A decoration is always relabelled, so an emptied store label brings back its layout
        // title. Others are relabelled only when the store has a label.
        if (!c.label.empty() || e.kind == CtrlKind::Deco) {
            if (!e.adapter->setOwnLabel(label) && e.label && e.label->text() != label)
                e.label->setText(label);
        }
        if (e.label) {
            if (e.label->isEnabled() != enabled)
                e.label->setEnabled(enabled);
            if (e.label->isHidden() == c.visible)
                e.label->setVisible(c.visible);
        }
        // An empty store tooltip never clears a tooltip the widget already has.
        if (!c.tooltip.empty()) {
            const QString tip = StoreText(c.tooltip);
            if (w->toolTip() != tip)
                w->setToolTip(tip);
        }
        e.adapter->apply(c);
    }
    // Rectangles are refreshed after each pass, since visibility and text changes may have moved
    // widgets.
    StoreFlushed();
    updateGeometry();
    emit mirrored();
}

// Records each widget's rectangle in root coordinates into its control, skipping controls placed
// by the logic.
void StoreBinding::updateGeometry()
{
    QWidget *root = root_.data();
    if (!root)
        return;
    for (const auto &e : entries_) {
        QWidget *w = e->widget.data();
        if (!w || LogicPlaced(e->panel, e->id))
            continue;
        // Written straight into the control: a rectangle is no change to mirror.
        Control &c = CtrlRef(e->panel, e->id);
        // mapTo takes coordinates relative to the root, not to the widget's direct parent.
        const QPoint p = w->mapTo(root, QPoint(0, 0));
        c.left = p.x();
        c.top = p.y();
        c.width = w->width();
        c.height = w->height();
    }
}

bool StoreBinding::eventFilter(QObject *obj, QEvent *ev)
{
    const QEvent::Type t = ev->type();
    // Only presses, double clicks and context-menu requests are handled; every other event passes
    // on.
    if (t != QEvent::MouseButtonPress && t != QEvent::MouseButtonDblClick && t != QEvent::ContextMenu)
        return QObject::eventFilter(obj, ev);
    // Widgets without an entry pointer read as null and pass through untouched.
    auto *e = static_cast<Entry *>(obj->property("mxzEntry").value<void *>());
    if (!e)
        return QObject::eventFilter(obj, ev);
    if (t == QEvent::ContextMenu)
        return true;   // the right click shows context help, not a menu
    auto *me = static_cast<QMouseEvent *>(ev);
    const int panel = e->panel, id = e->id;
    // A right press is eaten, so the widget never reacts to it. Qt sends a press before a double
    // click, so a right double click delivers RIGHT_CLICK first, then RIGHT_DOUBLE_CLICK.
    if (me->button() == Qt::RightButton) {
        updateGeometry();   // the help panel is placed from the control's rectangle
        Deliver(panel, id, t == QEvent::MouseButtonDblClick ? EVENT_RIGHT_DOUBLE_CLICK : EVENT_RIGHT_CLICK);
        return true;
    }
    // Left double clicks are handled only for decorations; other left presses reach the widget, so
    // buttons and editors keep working.
    if (me->button() == Qt::LeftButton && t == QEvent::MouseButtonDblClick && e->kind == CtrlKind::Deco) {
        Deliver(panel, id, EVENT_LEFT_DOUBLE_CLICK);
        return true;
    }
    return QObject::eventFilter(obj, ev);
}
