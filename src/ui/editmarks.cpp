// Coloured frames around edited parameter controls.
#include "ui/editmarks.h"

#include <QEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QWidget>

#include <algorithm>

namespace {

const QColor AMBER(230, 140, 0);
// The tab text of a page with marks: the frames' amber, dark enough to read on a tab.
const QColor TAB_TEXT(176, 96, 0);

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
        QPen pen(AMBER, 2);
        p.setPen(pen);
        // The 2 px pen on a rectangle inset by 1 px stays inside the frame, which extends MARGIN
        // px past its widget on every side, so the line circles the widget's edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 3, 3);
    }
};

constexpr int MARGIN = 2;
const char *const TAB_TIP = "Edits on this page the sensor does not hold";

} // namespace

EditMarks::~EditMarks()
{
    // Frames are children of the targets' parents, not of EditMarks; the QPointer check skips
    // frames already deleted with their parent.
    for (auto &[target, frame] : frames_) {
        if (frame)
            delete frame.data();
    }
}

void EditMarks::show(const std::vector<QWidget *> &widgets)
{
    // First pass: each framed widget missing from the list loses its filter, its mxzUnsent flag
    // and its frame.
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
        // Null widgets, widgets without a parent to hold a frame and widgets already framed are
        // skipped; a frame is a sibling of its widget.
        if (!w || !w->parentWidget() || frames_.count(w))
            continue;
        frames_[w] = new MarkFrame(w->parentWidget());
        w->setProperty("mxzUnsent", true);
        w->installEventFilter(this);
        // The new frame is placed at once instead of waiting for the widget's next move or resize.
        follow(w);
    }
    markTabs();
}

bool EditMarks::isTabMarked(const QTabWidget *tabs, int index) const { return markedTabs_.count({tabs, index}) != 0; }

void EditMarks::markTabs()
{
    // The pages holding a framed widget, at every level of tab controls.
    std::set<std::pair<const QTabWidget *, int>> marked;
    for (const auto &[target, frame] : frames_) {
        // A tab page is a child of the QTabWidget's QStackedWidget, so climbing from each framed
        // widget finds every enclosing tab control and its page, nested tabs included.
        for (QWidget *w = target; w && w->parentWidget(); w = w->parentWidget()) {
            auto *stack = qobject_cast<QStackedWidget *>(w->parentWidget());
            auto *tabs = stack ? qobject_cast<QTabWidget *>(stack->parentWidget()) : nullptr;
            if (!tabs)
                continue;
            const int index = tabs->indexOf(w);
            if (index >= 0) {
                marked.insert({tabs, index});
                tabWidgets_.emplace(tabs, tabs);
            }
        }
    }
    // An unchanged set of marked pages leaves every tab untouched.
    if (marked == markedTabs_)
        return;
    for (auto it = tabWidgets_.begin(); it != tabWidgets_.end();) {
        QTabWidget *tabs = it->second;
        // Tab controls destroyed since they were marked are dropped.
        if (!tabs) {
            it = tabWidgets_.erase(it);
            continue;
        }
        for (int i = 0; i < tabs->count(); ++i) {
            const bool now = marked.count({tabs, i}) != 0;
            const bool before = markedTabs_.count({tabs, i}) != 0;
            if (now == before)
                continue;
            if (now) {
                // The plain tip is saved before the mark's line is added, and restored when the
                // page loses its mark.
                plainTips_[{tabs, i}] = tabs->tabToolTip(i);
                // A colour, not an icon or a sign: the tabs keep their width, so the window its smallest size.
                tabs->tabBar()->setTabTextColor(i, TAB_TEXT);
                const QString plain = tabs->tabToolTip(i);
                tabs->setTabToolTip(i, plain.isEmpty() ? QString::fromUtf8(TAB_TIP)
                                                       : plain + QLatin1Char('\n') + QString::fromUtf8(TAB_TIP));
            } else {
                tabs->tabBar()->setTabTextColor(i, QColor());
                tabs->setTabToolTip(i, plainTips_[{tabs, i}]);
                plainTips_.erase({tabs, i});
            }
        }
        ++it;
    }
    markedTabs_ = std::move(marked);
}

bool EditMarks::isMarked(const QWidget *w) const { return frames_.count(const_cast<QWidget *>(w)) != 0; }

void EditMarks::follow(QWidget *target)
{
    auto it = frames_.find(target);
    if (it == frames_.end() || !it->second)
        return;
    QWidget *frame = it->second;
    // Frame and widget share a parent, so the geometries match: a 100×24 widget at (10,10) gets a
    // 104×28 frame at (8,8).
    frame->setGeometry(target->geometry().adjusted(-MARGIN, -MARGIN, MARGIN, MARGIN));
    // isHidden, not isVisible: a widget on a page out of sight is not hidden itself, so its frame
    // stays shown and appears with the page.
    frame->setVisible(!target->isHidden());
    // Raised so that siblings created after the frame do not cover it.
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
        // A destroyed target is dropped from frames_; its frame is left to its parent.
        frames_.erase(static_cast<QWidget *>(obj));
        break;
    default:
        break;
    }
    // Events are passed on and never consumed.
    return QObject::eventFilter(obj, event);
}
