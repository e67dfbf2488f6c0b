// Frames around the widgets of edits that the sensor does not hold yet. A frame
// follows its widget (moves, resizes, hides with it) and lets every click
// through. The tab of every page (and sub-page) that holds a framed widget
// shows it too (its text in the marks' colour, a line in its tool tip), so
// that edits on a page out of sight are not hidden.
#pragma once

#include <QObject>
#include <QPointer>

#include <map>
#include <set>
#include <utility>
#include <vector>

class QTabWidget;
class QWidget;

class EditMarks : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~EditMarks() override;
    // Frames exactly these widgets; the others lose their frames.
    void show(const std::vector<QWidget *> &widgets);
    bool isMarked(const QWidget *w) const;
    int count() const { return static_cast<int>(frames_.size()); }
    // Whether the tab at `index` of `tabs` carries the mark (a page holding a framed widget).
    bool isTabMarked(const QTabWidget *tabs, int index) const;

protected:
    bool eventFilter(QObject *obj, QEvent *event) override;

private:
    void follow(QWidget *target);
    void markTabs();
    std::map<QWidget *, QPointer<QWidget>> frames_;
    std::set<std::pair<const QTabWidget *, int>> markedTabs_;
    std::map<QTabWidget *, QPointer<QTabWidget>> tabWidgets_;   // every tab control a mark was put on
    std::map<std::pair<const QTabWidget *, int>, QString> plainTips_;   // tab tool tips without the mark's line
};
