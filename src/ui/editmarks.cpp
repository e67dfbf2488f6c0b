// Coloured frames around edited parameter controls.
#include "ui/editmarks.h"

#include <QEvent>
#include <QPainter>
#include <QWidget>

#include <algorithm>

namespace {

// The frame: a border only, drawn over the widget's edge, never hit by the mouse.
class MarkFrame : public QWidget {
public:
    explicit MarkFrame(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(QColor(230, 140, 0), 2);
        p.setPen(pen);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 3, 3);
    }
};

constexpr int MARGIN = 2;

} // namespace

EditMarks::~EditMarks()
{
    for (auto &[target, frame] : frames_) {
        if (frame)
            delete frame.data();
    }
}

void EditMarks::show(const std::vector<QWidget *> &widgets)
{
    for (auto it = frames_.begin(); it != frames_.end();) {
        if (std::find(widgets.begin(), widgets.end(), it->first) == widgets.end()) {
            it->first->removeEventFilter(this);
            it->first->setProperty("mxzUnsent", false);
            if (it->second)
                delete it->second.data();
            it = frames_.erase(it);
        } else {
            ++it;
        }
    }
    for (QWidget *w : widgets) {
        if (!w || !w->parentWidget() || frames_.count(w))
            continue;
        frames_[w] = new MarkFrame(w->parentWidget());
        w->setProperty("mxzUnsent", true);
        w->installEventFilter(this);
        follow(w);
    }
}

bool EditMarks::isMarked(const QWidget *w) const { return frames_.count(const_cast<QWidget *>(w)) != 0; }

void EditMarks::follow(QWidget *target)
{
    auto it = frames_.find(target);
    if (it == frames_.end() || !it->second)
        return;
    QWidget *frame = it->second;
    frame->setGeometry(target->geometry().adjusted(-MARGIN, -MARGIN, MARGIN, MARGIN));
    frame->setVisible(!target->isHidden());
    frame->raise();
}

bool EditMarks::eventFilter(QObject *obj, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        follow(static_cast<QWidget *>(obj));
        break;
    case QEvent::Destroy:
        frames_.erase(static_cast<QWidget *>(obj));
        break;
    default:
        break;
    }
    return QObject::eventFilter(obj, event);
}
