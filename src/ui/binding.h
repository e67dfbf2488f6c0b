// The binding between the control store and the widgets. Widgets are found by
// their objectName, which is the control id's name; one small adapter per kind
// of control shows the store's value and turns user input into the events the
// callbacks expect. Store changes are mirrored at most 30 times a second: no
// operator reads faster, and a running loop keeps its pace.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <vector>

class QWidget;

enum class CtrlKind {
    NumInput,    // QSpinBox / QDoubleSpinBox
    NumDisplay,  // ValueDisplay showing the number
    TextDisplay, // ValueDisplay or QLabel showing the text
    Status,      // status line: text, colour, tool tip
    Text,        // QLineEdit
    TextBox,     // QPlainTextEdit, multi-line
    Ring,        // QComboBox with item values
    Combo,       // editable QComboBox: text plus a list of earlier entries
    Switch,      // BinarySwitch, QCheckBox, QRadioButton or a checkable button
    Lamp,
    Button,      // QAbstractButton
    Slider,      // SliderBox
    Graph,       // GraphView
    Tab,         // QTabWidget
    Deco,        // QGroupBox decoration
    Picture,     // QLabel showing an image file
};

struct CtrlSpec {
    int panel;
    int id;
    const char *name;   // objectName of the widget
    CtrlKind kind;
};

// Every control of the main window and its pages.
const std::vector<CtrlSpec> &ControlTable();

class StoreBinding : public QObject {
    Q_OBJECT
public:
    // The least time between two mirror passes (at most 30 a second).
    static constexpr int MIRROR_SPACING_MS = 34;

    // Finds the widgets under root, loads the layout's values into the store for
    // controls the store does not hold yet, and starts mirroring.
    explicit StoreBinding(QWidget *root, QObject *parent = nullptr);
    ~StoreBinding() override;

    QWidget *widget(int panel, int id) const;
    // Names of table entries without a widget (empty when the layout is complete).
    QStringList missingWidgets() const;
    // Mirror passes so far, and how often one control's widget was updated.
    int mirrorPasses() const { return passes_; }
    int applyCount(int panel, int id) const;
    // Mirrors pending changes at once (screenshots, tests).
    void flushNow();
    // Writes each control's rectangle in main-window coordinates into the store.
    void updateGeometry();

signals:
    void mirrored();

protected:
    bool eventFilter(QObject *obj, QEvent *ev) override;

public:
    struct Adapter;
    struct Entry;

private:
    void storeChanged();
    void mirror();
    template <class A> void make(Entry &e);

    QPointer<QWidget> root_;
    std::vector<std::unique_ptr<Entry>> entries_;
    QTimer timer_;
    QElapsedTimer lastPass_;
    int passes_ = 0;
};

// Texts of the store's colour values.
class QColor;
QColor StoreColor(int rgb);
