// Frames around the widgets of parameter edits that the sensor does not hold
// yet. A frame follows its widget (moves, resizes, hides with it) and lets
// every click through.
#pragma once

#include <QObject>
#include <QPointer>

#include <map>
#include <vector>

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

protected:
    bool eventFilter(QObject *obj, QEvent *event) override;

private:
    void follow(QWidget *target);
    std::map<QWidget *, QPointer<QWidget>> frames_;
};
