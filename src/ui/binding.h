// The binding between the control store and the widgets. Widgets are found by
// the panel and id they were marked with (their objectName is the id's name);
// one small adapter per kind of control shows the store's value and turns user
// input into the events the callbacks expect. Store changes are mirrored at most 30 times a second: no
// operator reads faster, and a running loop keeps its pace.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include "model/controltable.h"

#include <memory>
#include <vector>

class QWidget;

void MarkControlWidget(QWidget *w, int panel, int id);
// The window's controls are the control table's rows.
using CtrlSpec = ControlRow;

// The widget that shows a control, found by its panel and id among root and
// its children (nullptr when the window has none).
QWidget *FindControlWidget(QWidget *root, int panel, int id);
// Marks a widget as the one that shows a control: it is found by its panel and
// id, and its objectName is the id's name from the control table.
template <class W> W *ControlWidget(W *w, int panel, int id)
{
    MarkControlWidget(w, panel, id);
    return w;
}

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
