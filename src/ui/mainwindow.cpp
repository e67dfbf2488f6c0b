// The main window and its pages, built with Qt layouts so that the window grows
// and shrinks sensibly; the graphs take the extra room.
#include "ui/mainwindow.h"

#include "app/identity.h"
#include "calib/calib.h"
#include "link/flags.h"
#include "link/health.h"
#include "link/session.h"
#include "link/transport.h"
#include "model/controltable.h"
#include "model/settings.h"

#include "rt/controls.h"
#include "rt/rt.h"
#include "ui/bigreadout.h"
#include "ui/binding.h"
#include "ui/capabilityview.h"
#include "ui/comparedialog.h"
#include "ui/controlwidgets.h"
#include "ui/editmarks.h"
#include "ui/graphs.h"
#include "ui/linkindicator.h"
#include "ui/numberinput.h"
#include "ui/text.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>

namespace {

const QString MICRO = QStringLiteral("\u00B5m");

// A widget outside the control table, named for the tests.
template <class W> W *Named(W *w, const char *name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

// A widget that shows a control: found by its panel and id.
template <class W> W *Named(W *w, int panel, int id) { return ControlWidget(w, panel, id); }

QLabel *Caption(const QString &text, QWidget *buddy) { return ControlCaption(text, buddy); }

ValueDisplay *Readout(int panel, int id, const QString &unit, int minChars, int precision = 0)
{
    auto *d = Named(new ValueDisplay(unit, minChars), panel, id);
    d->setProperty("mxzPrecision", precision);
    return d;
}

QPushButton *Button(int panel, int id, const QString &text, const QString &tip = {})
{
    auto *b = Named(new QPushButton(text), panel, id);
    b->setAutoDefault(false);
    if (!tip.isEmpty())
        b->setToolTip(tip);
    return b;
}

int gapFor(const QWidget *w) { return w->fontMetrics().height() / 3; }

void StartHidden(QWidget *w) { w->setProperty("mxzStartHidden", true); }

QWidget *Page(QLayout *layout, int margin = 6)
{
    auto *w = new QWidget;
    layout->setContentsMargins(margin, margin, margin, margin);
    w->setLayout(layout);
    return w;
}

void Row(QGridLayout *g, const QString &label, QWidget *input, QWidget *extra = nullptr)
{
    const int r = g->rowCount();
    g->addWidget(Caption(label, input), r, 0);
    if (extra) {
        g->addWidget(input, r, 1);
        g->addWidget(extra, r, 2);
    } else {
        g->addWidget(input, r, 1, 1, 2);
    }
}

} // namespace

MainWindow::MainWindow()
{
    setObjectName(QStringLiteral("MAIN"));
    setWindowTitle(QStringLiteral("K-ORB-MX"));
    auto *outer = new QVBoxLayout(this);
    const int gap = fontMetrics().height() / 3;
    outer->setContentsMargins(gap, gap, gap, gap);
    // The command bar and the two-line status row close under the views.
    outer->setSpacing(gap);

    banner_ = Named(new Banner, PANEL_MAIN, MAIN_BANNER);
    {
        auto *logo = Named(new QLabel(banner_), PANEL_MAIN, MAIN_LOGO);
        logo->setMaximumHeight(fontMetrics().height() * 2);
        StartHidden(logo);
        QFont bold = font();
        bold.setBold(true);
        for (int id = MAIN_SOFTNAME; id <= MAIN_MAKER_WEB; ++id) {
            auto *t = Named(new QLabel(banner_), PANEL_MAIN, id);
            t->setFont(bold);
        }
        // Until the identity is drawn the banner is as high as one line of text.
        banner_->setMinimumHeight(fontMetrics().height() + 2 * (fontMetrics().height() / 3));
    }
    outer->addWidget(banner_);
    outer->addSpacing(gap);

    auto *split = new QSplitter(Qt::Horizontal);
    split->setChildrenCollapsible(false);
    split->addWidget(buildMeasurement());
    mainTab_ = Named(new QTabWidget, PANEL_MAIN, MAIN_TAB);
    mainTab_->setUsesScrollButtons(false);
    mainTab_->addTab(buildPara1(), QStringLiteral("Para &1"));
    mainTab_->addTab(buildPara2(), QStringLiteral("Para &2"));
    mainTab_->addTab(buildCalibration(), QStringLiteral("Cal&ib"));
    mainTab_->addTab(buildRecorder(), QStringLiteral("Re&corder"));
    mainTab_->addTab(buildConnection(), QStringLiteral("Lin&k"));
    mainTab_->setTabToolTip(0, QStringLiteral("Sensor parameters: evaluation, set-point, outputs"));
    mainTab_->setTabToolTip(1, QStringLiteral("Sensor parameters: light, CCD, triggers, video threshold"));
    mainTab_->setTabToolTip(2, QStringLiteral("Two-point calibration and the calibration record"));
    mainTab_->setTabToolTip(3, QStringLiteral("Record measurement values to a file"));
    mainTab_->setTabToolTip(4, QStringLiteral("Connection to the sensor"));
    if (auto *device = qobject_cast<QComboBox *>(FindControlWidget(this, PANEL_CONN, CONN_SERIALDEVICE))) {
        if (device->lineEdit())
            device->lineEdit()->setPlaceholderText(QStringLiteral("device of the port number"));
    }
    split->addWidget(mainTab_);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    // The large readout takes the place of the measurement view and the pages.
    views_ = new QStackedWidget;
    views_->addWidget(split);
    bigReadout_ = new BigReadout;
    views_->addWidget(bigReadout_);
    capability_ = new CapabilityView;
    views_->addWidget(capability_);
    outer->addWidget(views_, 1);
    outer->addWidget(buildCommandBar());
    outer->addWidget(buildStatusRow());
    // A line under the status row while a Run leaves unsent parameter edits out of effect.
    unsentNote_ = Named(new QLabel, "MAIN_UNSENTNOTE");
    unsentNote_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    unsentNote_->setForegroundRole(QPalette::Link);
    unsentNote_->hide();
    outer->addWidget(unsentNote_);

    buildHelpPanel();
    buildShortcuts();
    buildFocusOrder();

    // Before the binding: the note goes up before Run's callback starts the loop.
    marks_ = new EditMarks(this);
    if (auto *run = qobject_cast<QAbstractButton *>(FindControlWidget(this, PANEL_MAIN, MAIN_BTNRun)))
        connect(run, &QAbstractButton::clicked, this, &MainWindow::noteUnsentOnRun);

    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *) { keepCommandFocus(old); });

    binding_ = std::make_unique<StoreBinding>(this);
    connect(binding_.get(), &StoreBinding::mirrored, this, &MainWindow::panelsMirrored);
    // Loaded panels are not shown until displayed; the help panel waits for a right click.
    Control &help = CtrlRef(PANEL_HELP, PANEL_SELF);
    help.visible = false;
    qApp->installEventFilter(this);
    // The layout's hidden controls go before the first size is taken.
    binding_->flushNow();
    layout()->activate();
    resize(780, 548);
}

MainWindow::~MainWindow()
{
    // The base class's destructor still moves the focus: by then this window is
    // no MainWindow any more, and must not hear of it.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    qApp->removeEventFilter(this);
    binding_.reset();
}

QWidget *MainWindow::buildMeasurement()
{
    auto *w = new QWidget;
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);

    // Graph header: caption, units and the graph switches.
    auto *head = new QHBoxLayout;
    auto *caption = Named(new QLabel(QStringLiteral("Measurement value")), PANEL_MAIN, MAIN_ROLLCAPTION);
    QFont bold = caption->font();
    bold.setBold(true);
    caption->setFont(bold);
    head->addWidget(caption, 1);
    auto *units = Named(new BinarySwitch(QStringLiteral("pixel"), QStringLiteral("mm"), 0, 1), PANEL_MAIN, MAIN_BINSWmillimeter);
    units->setToolTip(QStringLiteral("Units of the graphs and the max/min values"));
    head->addWidget(Caption(QStringLiteral("&Units"), units));
    head->addWidget(units);
    auto *zoom = Named(new QPushButton(QStringLiteral("&Zoom")), PANEL_MAIN, MAIN_TOGGButtonZoom);
    zoom->setCheckable(true);
    zoom->setAutoDefault(false);
    zoom->setToolTip(QStringLiteral("Y axis follows the set-point and the tolerances"));
    head->addWidget(zoom);
    auto *rawv = Named(new QPushButton(QStringLiteral("Ra&w video")), PANEL_MAIN, MAIN_TOGGButtonRaw);
    rawv->setCheckable(true);
    rawv->setAutoDefault(false);
    rawv->setToolTip(QStringLiteral("Show where the profile lies above the threshold"));
    StartHidden(rawv);
    head->addWidget(rawv);
    v->addLayout(head);

    auto *roll = Named(new GraphView(GraphView::Strip, QStringLiteral("Reading [newest right]"),
                                     QStringLiteral("Measurement-Value [pixel]")),
                       PANEL_MAIN, MAIN_ROLLGRAPH);
    auto *video = Named(new GraphView(GraphView::XY, QStringLiteral("Linear-image-sensor [pixel]"),
                                      QStringLiteral("Intensity [counts]")),
                        PANEL_MAIN, MAIN_VIDEOGRAPH);
    StartHidden(video);
    // Upper and lower tolerance, set-point, measurement value, analog-output traces.
    roll->setProperty("mxzTraces", 6);
    roll->setProperty("mxzPointsPerScreen", 101);
    roll->setProperty("mxzTraceColors", QVariantList{0x008000, 0x008000, 0x000000, 0xFF0000, 0xFF0000, 0xFF0000});
    for (GraphView *g : {roll, video}) {
        g->setMinimumHeight(fontMetrics().height() * 8);
        g->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        v->addWidget(g, 1);
    }
    auto *bar = Named(new GraphView(GraphView::Bar, QStringLiteral("Sensor line [px]"), QString()), PANEL_MAIN, MAIN_BARGRAPH);
    bar->setFixedHeight(fontMetrics().height() * 3 + 10);
    v->addWidget(bar);

    // Measurement displays: left edge, value, right edge, tolerances.
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(3);
    // How many readings a second arrive, beside the sensor's scan rate: a slow
    // sensor shows here. The window's own (the link indicator measures it).
    readingRate_ = Named(new ValueDisplay(QStringLiteral("1/s"), 5), PANEL_MAIN, MAIN_READINGRATE);
    readingRate_->setToolTip(QStringLiteral("Measurement frames received in the last second; above Rate when the PC "
                                            "asks faster than the sensor scans (right-click for more)"));
    readingRate_->setValueText(QStringLiteral("0"));
    QWidget *ebeg = MakeControlWidget(PANEL_MAIN, MAIN_NEDITEdgeLeft);
    QWidget *eend = MakeControlWidget(PANEL_MAIN, MAIN_NEDITEdgeRight);
    struct Cell {
        QString label;
        QWidget *w;
        int row, col;
    };
    // Left edge on the left, the value in the middle, right edge on the right.
    const Cell cells[] = {
        {ControlCaptionText(*FindControl(PANEL_MAIN, MAIN_NEDITEdgeLeft)), ebeg, 0, 0},
        {QStringLiteral("E-LEFT"), Readout(PANEL_MAIN, MAIN_EDGE_LEFT, QStringLiteral("px"), 5), 1, 0},
        {QStringLiteral("LEVEL-L"), Readout(PANEL_MAIN, MAIN_LEVEL_LEFT, QStringLiteral("cts"), 4), 2, 0},
        {QStringLiteral("Tol. +"), Readout(PANEL_MAIN, MAIN_TOL_UP_MM, QStringLiteral("mm"), 5, 3), 3, 0},
        {QStringLiteral("Value"), Readout(PANEL_MAIN, MAIN_PIXVAL, QStringLiteral("px"), 5), 0, 1},
        {QStringLiteral("Value"), Readout(PANEL_MAIN, MAIN_MVAL_MM, QStringLiteral("mm"), 6, 3), 1, 1},
        {QStringLiteral("Rate"), Readout(PANEL_MAIN, MAIN_SCANRATE, QStringLiteral("1/s"), 5), 2, 1},
        {QStringLiteral("Readings"), readingRate_, 3, 1},
        {ControlCaptionText(*FindControl(PANEL_MAIN, MAIN_NEDITEdgeRight)), eend, 0, 2},
        {QStringLiteral("E-RIGHT"), Readout(PANEL_MAIN, MAIN_EDGE_RIGHT, QStringLiteral("px"), 5), 1, 2},
        {QStringLiteral("LEVEL-R"), Readout(PANEL_MAIN, MAIN_LEVEL_RIGHT, QStringLiteral("cts"), 4), 2, 2},
        {QStringLiteral("Tol. \u2212"), Readout(PANEL_MAIN, MAIN_TOL_LO_MM, QStringLiteral("mm"), 5, 3), 3, 2},
    };
    for (const Cell &c : cells) {
        auto *l = Caption(c.label, c.w);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(l, c.row, c.col * 2);
        grid->addWidget(c.w, c.row, c.col * 2 + 1);
    }
    // The levels are ADC counts.
    cells[2].w->setToolTip(QStringLiteral("Intensity left of the object [ADC counts]"));
    cells[9].w->setToolTip(QStringLiteral("Intensity right of the object [ADC counts]"));
    cells[6].w->setToolTip(QStringLiteral("Line scans the sensor makes a second, from the cycle time it sends"));
    // The displays keep their size when the window grows; the graphs take the room.
    auto *gridRow = new QHBoxLayout;
    gridRow->addStretch(1);
    gridRow->addLayout(grid);
    gridRow->addStretch(1);
    v->addLayout(gridRow);

    // Max/min values of the analog output; trigger and output lamps.
    auto *groups = new QHBoxLayout;
    auto *maxmin = Named(new QGroupBox(QStringLiteral("Max / Min")), PANEL_MAIN, MAIN_DECOmaxmin1);
    maxmin->setToolTip(QStringLiteral("Double-click to show or hide the values"));
    auto *mg = new QGridLayout(maxmin);
    mg->setContentsMargins(gapFor(maxmin), 2, gapFor(maxmin), gapFor(maxmin));
    mg->setVerticalSpacing(2);
    int col = 0;
    for (const auto &d : {std::pair<const char *, int>{"Actual", MAIN_MAXMIN_ACT},
                          {"Max", MAIN_MAXMIN_MAX},
                          {"Min", MAIN_MAXMIN_MIN}}) {
        auto *disp = Readout(PANEL_MAIN, d.second, QString(), 6);
        disp->setToolTip(QStringLiteral("In the units of the graphs"));
        auto *l = Caption(QString::fromLatin1(d.first), disp);

        mg->addWidget(l, 0, col);
        mg->addWidget(disp, 1, col++);
    }
    auto *reset = Button(PANEL_MAIN, MAIN_ButtonReset, QStringLiteral("Rese&t"), QStringLiteral("Reset the maximum and minimum the sensor holds"));
    mg->addWidget(reset, 2, 0, 1, 3, Qt::AlignRight);
    groups->addWidget(maxmin, 1);

    auto *lamps = Named(new QGroupBox(QStringLiteral("Trigger and outputs")), PANEL_MAIN, MAIN_TRIGFRAME);
    auto *tg = new QGridLayout(lamps);
    tg->setContentsMargins(gapFor(lamps), 2, gapFor(lamps), gapFor(lamps));
    tg->setVerticalSpacing(2);
    auto *dark = Readout(PANEL_MAIN, MAIN_DARKPIX, QStringLiteral("px"), 5);
    dark->setToolTip(QStringLiteral("Dark pixels of the internal trigger"));
    tg->addWidget(Caption(QStringLiteral("TRIGG-PIX"), dark), 0, 0);
    tg->addWidget(dark, 1, 0);
    trigOff_ = new QLabel(QStringLiteral("Trigger off"));
    trigOff_->hide();
    trigOff_->setForegroundRole(QPalette::PlaceholderText);
    tg->addWidget(trigOff_, 1, 0);
    const QColor amber(240, 170, 0), green(0, 190, 60);
    struct LampDef {
        int id;
        const char *label;
        QColor color;
        QString tip;
    };
    col = 1;
    for (const LampDef &d : {LampDef{MAIN_TRIGLAMP, "Trig", amber, QStringLiteral("Internal trigger")},
                             LampDef{MAIN_LAMP2A, "Dirt", green, QStringLiteral("Dirt signal")},
                             LampDef{MAIN_LAMP2B, "Part", green, QStringLiteral("Part signal")},
                             LampDef{MAIN_LAMP1A, "OUT0", green, QStringLiteral("Digital output OUT0")},
                             LampDef{MAIN_LAMP1B, "OUT1", green, QStringLiteral("Digital output OUT1")}}) {
        auto *lamp = Named(new Lamp(d.color), PANEL_MAIN, d.id);
        lamp->setToolTip(d.tip);
        auto *l = Caption(QString::fromLatin1(d.label), lamp);
        tg->addWidget(l, 0, col, Qt::AlignHCenter);
        tg->addWidget(lamp, 1, col++, Qt::AlignHCenter);
    }
    tg->setRowStretch(2, 1);
    groups->addWidget(lamps, 1);
    v->addLayout(groups);
    return w;
}

QWidget *MainWindow::buildCommandBar()
{
    auto *w = new QWidget;
    auto *h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    auto *run = Button(PANEL_MAIN, MAIN_BTNRun, QStringLiteral("&Run"), QStringLiteral("Start the continuous measurement (F5)"));
    auto *stop = Button(PANEL_MAIN, MAIN_BTNStop, QStringLiteral("&Stop"), QStringLiteral("Stop the measurement, video or recording (F6, Esc)"));
    auto *video = Button(PANEL_MAIN, MAIN_BTNVideo, QStringLiteral("&Video"), QStringLiteral("Show the intensity profile continuously (F7)"));
    run->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    stop->setIcon(style()->standardIcon(QStyle::SP_MediaStop));
    for (QPushButton *b : {run, stop, video})
        h->addWidget(b);
    // A view of the window's own, not a control of the sensor: its row holds its help text.
    auto *large = Named(new QPushButton(QStringLiteral("Large")), PANEL_MAIN, MAIN_BTNBigReadout);
    large->setToolTip(QStringLiteral("Show the measurement value in large figures, or the pages again (F8)"));
    bigButton_ = large;
    large->setCheckable(true);
    connect(large, &QPushButton::toggled, this, [this](bool on) {
        if (on)
            capabilityButton_->setChecked(false);
        if (on || views_->currentWidget() == bigReadout_)
            views_->setCurrentWidget(on ? static_cast<QWidget *>(bigReadout_) : views_->widget(0));
    });
    h->addWidget(large);
    // The capability view takes the same place; it and the large readout exclude each other.
    auto *capability = Named(new QPushButton(QStringLiteral("Capability")), PANEL_MAIN, MAIN_BTNCapability);
    capability->setToolTip(QStringLiteral("Show the histogram, the capability figures and the control chart of the readings, or the pages again (F9)"));
    capabilityButton_ = capability;
    capability->setCheckable(true);
    capability->setAutoDefault(false);
    connect(capability, &QPushButton::toggled, this, [this](bool on) {
        if (on)
            bigButton_->setChecked(false);
        if (on || views_->currentWidget() == capability_)
            views_->setCurrentWidget(on ? static_cast<QWidget *>(capability_) : views_->widget(0));
    });
    h->addWidget(capability);
    h->addSpacing(fontMetrics().height());
    auto *send = Button(PANEL_MAIN, MAIN_BTNSend, QStringLiteral("S&end"), QStringLiteral("Send the parameters to the chosen place"));
    auto *get = Button(PANEL_MAIN, MAIN_BTNGet, QStringLiteral("&Get"), QStringLiteral("Get the parameters from the chosen place"));
    h->addWidget(send);
    h->addWidget(get);
    auto *compare = Named(MakeCompareButton(this), PANEL_MAIN, COMPARE_BUTTON);
    h->addWidget(compare);
    // The style asks 80 pixels of every button; Video, the views' and the transfer
    // buttons give way first, so that the command bar still fits the smallest window.
    for (QPushButton *b : {video, large, capability, send, get, compare})
        b->setMinimumWidth(b->fontMetrics().horizontalAdvance(b->text()) + 2 * b->fontMetrics().averageCharWidth());
    auto *box = new QFrame;
    box->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    auto *bh = new QHBoxLayout(box);
    bh->setContentsMargins(6, 0, 6, 0);
    struct Radio {
        int id;
        QString text, tip;
        bool on;
    };
    for (const Radio &r : {Radio{MAIN_RBTRam, QStringLiteral("R&AM"), QStringLiteral("Sensor RAM (lost at power-off)"), true},
                           Radio{MAIN_RBTEeprom, QStringLiteral("EEPRO&M"), QStringLiteral("Sensor EEPROM (kept)"), false},
                           Radio{MAIN_RBTFile, QStringLiteral("&File"), QStringLiteral("A parameter file on this computer"), false}}) {
        auto *rb = Named(new QRadioButton(r.text), PANEL_MAIN, r.id);
        rb->setAutoExclusive(false);   // the logic keeps exactly one on
        rb->setChecked(r.on);
        rb->setToolTip(r.tip);
        bh->addWidget(rb);
    }
    h->addWidget(box);
    h->addStretch(1);
    return w;
}

QWidget *MainWindow::buildStatusRow()
{
    auto *w = new QWidget;
    auto *h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    // The status text takes the row's room, on two lines: a long text is cut
    // with "…" only beyond them, and whole in the tool tip.
    auto *status = Named(new StatusLine, PANEL_MAIN, MAIN_STATUS);
    status->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    h->addWidget(status, 1);
    // The displays stand one above the other, each half the status line's
    // height, as wide as what they show (the longest mode name is ten characters).
    auto *g = new QGridLayout;
    g->setContentsMargins(0, 0, 0, 0);
    g->setVerticalSpacing(0);
    const int half = status->sizeHint().height() / 2;
    auto *mode = Readout(PANEL_MAIN, MAIN_EVALMODE_TEXT, QString(), 10);
    mode->setToolTip(QStringLiteral("Evaluation mode the measurement value follows"));
    auto *com = Readout(PANEL_MAIN, MAIN_COMPORT, QString(), 3);
    auto *host = Readout(PANEL_MAIN, MAIN_HOST, QString(), 9);
    for (QWidget *d : {static_cast<QWidget *>(mode), static_cast<QWidget *>(com), static_cast<QWidget *>(host)})
        d->setFixedHeight(half);
    g->addWidget(Caption(QStringLiteral("Evaluation"), mode), 0, 0, Qt::AlignRight);
    g->addWidget(mode, 0, 1);
    // COM for a serial link, Host for TCP, in the same place.
    g->addWidget(Caption(QStringLiteral("COM"), com), 1, 0, Qt::AlignRight);
    g->addWidget(com, 1, 1, Qt::AlignLeft);
    g->addWidget(Caption(QStringLiteral("Host"), host), 1, 0, Qt::AlignRight);
    g->addWidget(host, 1, 1);
    StartHidden(host);
    h->addLayout(g);
    indicator_ = new LinkIndicator;
    connect(indicator_, &LinkIndicator::refreshed, this, &MainWindow::linkLookedAt);
    h->addWidget(Named(indicator_, PANEL_MAIN, LINK_INDICATOR));
    return w;
}

QWidget *MainWindow::buildPara1()
{
    auto *g = ControlGrid(PANEL_PARA1);
    g->setRowStretch(g->rowCount(), 1);
    return Page(g);
}

QWidget *MainWindow::buildPara2()
{
    auto *g = ControlGrid(PANEL_PARA2);
    g->setRowStretch(g->rowCount(), 1);
    return Page(g);
}

QWidget *MainWindow::buildCalibration()
{
    auto *v = new QVBoxLayout;
    auto *caption = Named(new QLabel(QStringLiteral("Sensor model and calibration")), PANEL_CALIB, CALIB_TEXTcalibration);
    QFont bold = caption->font();
    bold.setBold(true);
    caption->setFont(bold);
    v->addWidget(caption);
    auto *info = Named(new QPlainTextEdit, PANEL_CALIB, CALIB_MODELINFO);
    info->setReadOnly(true);
    info->setLineWrapMode(QPlainTextEdit::NoWrap);
    info->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    info->setFocusPolicy(Qt::NoFocus);
    info->setFixedHeight(info->fontMetrics().lineSpacing() * 4 + 2 * info->frameWidth() + 10);
    v->addWidget(info);
    calibTab_ = Named(new QTabWidget, PANEL_CALIB, CALIB_TAB);
    calibTab_->addTab(buildCal1(), QStringLiteral("Two-point"));
    calibTab_->addTab(buildCal2(), QStringLiteral("XFLASH record"));
    v->addWidget(calibTab_, 1);

    auto *xrow = new QHBoxLayout;
    auto *header = Named(new QCheckBox(QStringLiteral("Header")), PANEL_CALIB, CALIB_RBTHeader);
    header->setChecked(true);
    header->setToolTip(QStringLiteral("Write the calibration record"));
    auto *lookup = Named(new QCheckBox(QStringLiteral("Lookup")), PANEL_CALIB, CALIB_RBTLookup);
    lookup->setToolTip(QStringLiteral("Write the lookup table (needs a calibration file)"));
    lookup->setEnabled(false);
    auto *rd = Button(PANEL_CALIB, CALIB_ReadXFLASH, QStringLiteral("Read XF"), QStringLiteral("Read the calibration record from the sensor"));
    auto *wr = Button(PANEL_CALIB, CALIB_WriteXFLASH, QStringLiteral("Write XF"), QStringLiteral("Write the calibration record to the sensor"));
    for (QWidget *x : std::initializer_list<QWidget *>{header, lookup, rd, wr}) {
        StartHidden(x);
        xrow->addWidget(x);
    }
    auto *cover = Named(new QLabel(QStringLiteral("The calibration record is read at every connection.")), PANEL_CALIB, CALIB_XFLASH_COVER);
    cover->setWordWrap(true);
    cover->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    cover->setForegroundRole(QPalette::PlaceholderText);
    xrow->addWidget(cover, 1);
    v->addLayout(xrow);
    return Page(v, 4);
}

QWidget *MainWindow::buildCal1()
{
    auto *g = ControlGrid(PANEL_CAL1);
    g->addWidget(new QLabel(QStringLiteral("Obj.")), 0, 0);
    g->addWidget(new QLabel(QStringLiteral("Diameter")), 0, 1);
    g->addWidget(new QLabel(QStringLiteral("Reading")), 0, 2);
    // The calibration note of the last Calc in full, which the status line cuts.
    calNote_ = Named(new QLabel, PANEL_CAL1, CAL1_NOTE);
    calNote_->setWordWrap(true);
    calNote_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    calNote_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    const int r = g->rowCount();
    g->addWidget(calNote_, r, 0, 1, 4);
    g->setRowStretch(r + 1, 1);
    return Page(g, 4);
}

QWidget *MainWindow::buildCal2()
{
    auto *g = ControlGrid(PANEL_CAL2);
    g->setRowStretch(g->rowCount(), 1);
    return Page(g, 4);
}

QWidget *MainWindow::buildRecorder()
{
    // Samples, interval, output mode and the record file from the control table;
    // rows close together, so that the figures below have room at the smallest size.
    auto *g = ControlGrid(PANEL_REC);
    g->setVerticalSpacing(2);
    auto *buttons = new QHBoxLayout;
    auto *start = Button(PANEL_REC, REC_CBTNStartRecord, QStringLiteral("Start recor&ding"));
    start->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    auto *stop = Named(new QToolButton, PANEL_REC, REC_PICBTNStopRecord);
    stop->setIcon(style()->standardIcon(QStyle::SP_MediaStop));
    stop->setText(QStringLiteral("Stop"));
    stop->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    buttons->addWidget(start, 1);
    buttons->addWidget(stop);
    g->addLayout(buttons, g->rowCount(), 1, 1, 2);
    auto *when = new QHBoxLayout;
    auto *date = Readout(PANEL_REC, REC_DATE, QString(), 10);
    auto *time = Readout(PANEL_REC, REC_TIME, QString(), 8);
    when->addWidget(date, 1);
    when->addWidget(time, 1);
    int r = g->rowCount();
    g->addWidget(Caption(QStringLiteral("Started"), date), r, 0);
    g->addLayout(when, r, 1, 1, 2);
    Row(g, QStringLiteral("Recorded"), Readout(PANEL_REC, REC_COUNT, QStringLiteral("samples"), 5));
    auto *dur = new QHBoxLayout;
    auto *days = Readout(PANEL_REC, REC_DAYS, QStringLiteral("d"), 2);
    dur->addWidget(days);
    dur->addWidget(Readout(PANEL_REC, REC_HOURS, QStringLiteral("h"), 2));
    dur->addWidget(Readout(PANEL_REC, REC_MINUTES, QStringLiteral("min"), 2));
    dur->addWidget(Readout(PANEL_REC, REC_SECONDS, QStringLiteral("s"), 2));
    r = g->rowCount();
    g->addWidget(Caption(QStringLiteral("Duration"), days), r, 0);
    g->addLayout(dur, r, 1, 1, 2);
    auto *status = Named(new QLabel, PANEL_REC, REC_STATUS);
    status->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    status->setWordWrap(true);   // the recorder's messages are long
    status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QFont bold = status->font();
    bold.setBold(true);
    status->setFont(bold);
    Row(g, QStringLiteral("Status"), status);
    // The figures of the last recording, one line per measured column, wrapped
    // at the box's width so that a narrow page shows every figure.
    auto *stats = Named(new QPlainTextEdit, PANEL_REC, REC_STATS);
    stats->setReadOnly(true);
    stats->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    stats->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (fixed.pointSizeF() > 8.0)
        fixed.setPointSizeF(fixed.pointSizeF() - 1.0);
    stats->setFont(fixed);
    stats->setToolTip(QStringLiteral("Count, mean, standard deviation, minimum, maximum and range of each column"));
    stats->setMinimumHeight(stats->fontMetrics().lineSpacing() * 3);
    // The box takes the page's whole width, its caption above it.
    const int statsRow = g->rowCount();
    g->addWidget(Caption(QStringLiteral("Figures"), stats), statsRow, 0, 1, 3);
    g->addWidget(stats, statsRow + 1, 0, 1, 3);
    g->setRowStretch(statsRow + 1, 1);
    return Page(g);
}

QWidget *MainWindow::buildConnection()
{
    // Protocol, port, baud rate and address from the control table.
    auto *g = ControlGrid(PANEL_CONN);
    auto *buttons = new QGridLayout;
    buttons->addWidget(Button(PANEL_CONN, CONN_CBTNTryToConnect, QStringLiteral("C&onnect"), QStringLiteral("Open the link and identify the sensor")), 0, 0);
    buttons->addWidget(Button(PANEL_CONN, CONN_CBTNDisconnect, QStringLiteral("Disconnect"), QStringLiteral("Close the link")), 0, 1);
    buttons->addWidget(Button(PANEL_CONN, CONN_CBTNAcceptComSetting, QStringLiteral("Acce&pt"), QStringLiteral("Store these link settings")), 1, 0);
    buttons->addWidget(Button(PANEL_CONN, CONN_CBTNGenerateHWInfoFile, QStringLiteral("Hardware info\u2026"),
                              QStringLiteral("Write the sensor's hardware information to a file")), 1, 1);
    g->addLayout(buttons, g->rowCount(), 0, 1, 3);
    auto *status = Named(new QPlainTextEdit, PANEL_CONN, CONN_STATUS);
    status->setReadOnly(true);
    status->setMinimumHeight(fontMetrics().lineSpacing() * 3);
    g->addWidget(status, g->rowCount(), 0, 1, 3);
    g->setRowStretch(g->rowCount() - 1, 1);
    return Page(g);
}

void MainWindow::buildHelpPanel()
{
    help_ = new QFrame(this);
    help_->setObjectName(QStringLiteral("HELP"));
    help_->setFrameStyle(QFrame::Box | QFrame::Plain);
    help_->setAutoFillBackground(true);
    help_->setBackgroundRole(QPalette::ToolTipBase);
    auto *v = new QVBoxLayout(help_);
    v->setContentsMargins(1, 1, 1, 1);
    auto *text = Named(new QPlainTextEdit, PANEL_HELP, HELP_TEXT);
    text->setReadOnly(true);
    text->setFrameStyle(QFrame::NoFrame);
    text->setFocusPolicy(Qt::NoFocus);
    text->setBackgroundRole(QPalette::ToolTipBase);
    text->viewport()->setBackgroundRole(QPalette::ToolTipBase);
    text->setForegroundRole(QPalette::ToolTipText);
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    v->addWidget(text);
    const QFontMetrics fm = fontMetrics();
    help_->resize(fm.averageCharWidth() * 52, fm.lineSpacing() * 8 + 12);
    help_->hide();
    help_->installEventFilter(this);
    text->viewport()->installEventFilter(this);
    text->installEventFilter(this);
}

void MainWindow::fitHelpPanel()
{
    auto *text = qobject_cast<QPlainTextEdit *>(FindControlWidget(help_, PANEL_HELP, HELP_TEXT));
    if (!text)
        return;
    // As wide as the text's longest line and as high as its lines, so that no
    // help text needs a scroll bar; a text longer than the window wraps at its
    // width and scrolls only then.
    const QString shown = StoreText(CtrlRef(PANEL_HELP, HELP_TEXT).text);
    const QFontMetrics fm(text->font());
    const int chrome = 2 * help_->frameWidth() + 2 + 2 * text->frameWidth() +
                       2 * static_cast<int>(std::ceil(text->document()->documentMargin())) + fm.averageCharWidth();
    // Room for a scroll bar the box shows for a moment while it lays out the
    // text, so that the lines do not wrap under it.
    const int scrollBar = text->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, text);
    int longest = fm.averageCharWidth() * 24;
    for (const QString &line : shown.split(QLatin1Char('\n')))
        longest = std::max(longest, fm.horizontalAdvance(line));
    const int w = std::min(longest + chrome + scrollBar, std::max(fm.averageCharWidth() * 24, width() - 8));
    int lines = 0;
    for (const QString &line : shown.split(QLatin1Char('\n'))) {
        const QRect wrapped = fm.boundingRect(QRect(0, 0, w - chrome - scrollBar, 1 << 20), Qt::TextWordWrap, line);
        lines += std::max(1, (wrapped.height() + fm.height() - 1) / fm.height());
    }
    const int h = std::min(lines * fm.lineSpacing() + chrome + fm.lineSpacing() / 2, std::max(fm.lineSpacing() * 3, height() - 8));
    help_->resize(w, h);
}

void MainWindow::buildFocusOrder()
{
    // The commands as they stand in the bar, then the measurement view, then the pages.
    const int order[] = {MAIN_BTNRun, MAIN_BTNStop, MAIN_BTNVideo, MAIN_BTNBigReadout, MAIN_BTNCapability, MAIN_BTNSend, MAIN_BTNGet,
                         COMPARE_BUTTON, MAIN_RBTRam, MAIN_RBTEeprom, MAIN_RBTFile, MAIN_BINSWmillimeter,
                         MAIN_TOGGButtonZoom, MAIN_TOGGButtonRaw, MAIN_NEDITEdgeLeft, MAIN_NEDITEdgeRight,
                         MAIN_ButtonReset, MAIN_TAB};
    QWidget *prev = nullptr;
    for (int id : order) {
        QWidget *w = FindControlWidget(this, PANEL_MAIN, id);
        if (auto *sw = qobject_cast<BinarySwitch *>(w)) {
            if (prev)
                setTabOrder(prev, sw->button(false));
            setTabOrder(sw->button(false), sw->button(true));
            prev = sw->button(true);
            continue;
        }
        if (prev && w)
            setTabOrder(prev, w);
        if (w)
            prev = w;
    }
}

void MainWindow::keepCommandFocus(QWidget *lost)
{
    static const int COMMANDS[] = {MAIN_BTNRun, MAIN_BTNStop, MAIN_BTNVideo, MAIN_BTNSend, MAIN_BTNGet};
    if (!lost || lost->isEnabled() || lost->window() != this)
        return;
    if (std::none_of(std::begin(COMMANDS), std::end(COMMANDS),
                     [&](int id) { return FindControlWidget(this, PANEL_MAIN, id) == lost; }))
        return;
    // After the pass that dims it (the buttons a loop leaves on are undimmed in
    // the same pass): the button pressed if it is on again, else Stop (while a
    // loop runs), Run, Video.
    QPointer<QWidget> pressed(lost);
    QTimer::singleShot(0, this, [this, pressed] {
        const QWidget *focus = QApplication::focusWidget();
        if (focus && focus->window() != this)
            return;   // a dialog has it
        QWidget *const candidates[] = {pressed.data(), FindControlWidget(this, PANEL_MAIN, MAIN_BTNStop),
                                       FindControlWidget(this, PANEL_MAIN, MAIN_BTNRun),
                                       FindControlWidget(this, PANEL_MAIN, MAIN_BTNVideo)};
        for (QWidget *c : candidates)
            if (c && c->isEnabled() && c->isVisible()) {
                c->setFocus(Qt::OtherFocusReason);
                return;
            }
    });
}

void MainWindow::buildShortcuts()
{
    auto bind = [this](const QKeySequence &key, int id) {
        auto *sc = new QShortcut(key, this);
        sc->setContext(Qt::WindowShortcut);
        connect(sc, &QShortcut::activated, this, [this, id] {
            auto *b = qobject_cast<QPushButton *>(FindControlWidget(this, PANEL_MAIN, id));
            if (b && b->isEnabled() && b->isVisible())
                b->animateClick();   // a press, then the click: the same events as the mouse
        });
    };
    bind(Qt::Key_F5, MAIN_BTNRun);
    bind(Qt::Key_F6, MAIN_BTNStop);
    // Esc presses Stop; with no loop or recording to stop it closes the capability view.
    auto *escape = new QShortcut(Qt::Key_Escape, this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, [this] {
        if (LoopsRunning() == 0 && capabilityButton_->isChecked()) {
            capabilityButton_->setChecked(false);
            return;
        }
        auto *stop = qobject_cast<QPushButton *>(FindControlWidget(this, PANEL_MAIN, MAIN_BTNStop));
        if (stop && stop->isEnabled() && stop->isVisible())
            stop->animateClick();   // a press, then the click: the same events as the mouse
    });
    bind(Qt::Key_F7, MAIN_BTNVideo);
    // Ctrl+Tab and Ctrl+Shift+Tab (and Ctrl+Page Down / Up) turn the pages from
    // anywhere in the window, round the ends, as a tab control does with the
    // focus on its tabs.
    auto turn = [this](int step) {
        const int n = mainTab_->count();
        if (n > 0 && mainTab_->isVisible())
            mainTab_->setCurrentIndex((mainTab_->currentIndex() + step + n) % n);
    };
    for (const auto &[keys, step] : {std::pair<QList<QKeySequence>, int>{QKeySequence::keyBindings(QKeySequence::NextChild) << QKeySequence(Qt::CTRL | Qt::Key_PageDown), 1},
                                     {QKeySequence::keyBindings(QKeySequence::PreviousChild) << QKeySequence(Qt::CTRL | Qt::Key_PageUp), -1}}) {
        auto *sc = new QShortcut(this);
        sc->setKeys(keys);
        sc->setContext(Qt::WindowShortcut);
        const int by = step;
        connect(sc, &QShortcut::activated, this, [turn, by] { turn(by); });
    }
    auto *big = new QShortcut(Qt::Key_F8, this);
    big->setContext(Qt::WindowShortcut);
    connect(big, &QShortcut::activated, this, [this] {
        if (bigButton_->isEnabled() && bigButton_->isVisible())
            bigButton_->animateClick();
    });
    auto *capability = new QShortcut(Qt::Key_F9, this);
    capability->setContext(Qt::WindowShortcut);
    connect(capability, &QShortcut::activated, this, [this] {
        if (capabilityButton_->isEnabled() && capabilityButton_->isVisible())
            capabilityButton_->animateClick();
    });
}

void MainWindow::noteUnsentOnRun()
{
    if (LoopsRunning() > 0)
        return;
    const auto edits = UnsentEdits();
    if (edits.empty()) {
        unsentNote_->hide();
        return;
    }
    // Run reads no parameters: the sensor measures with those it holds, and each
    // cycle shows the sensor's set-point in the set-point field.
    const bool setPoint = std::any_of(edits.begin(), edits.end(), [](const ControlRow *r) { return r->id == PARA1_NEDITTeach && r->panel == PANEL_PARA1; });
    const int others = static_cast<int>(edits.size()) - (setPoint ? 1 : 0);
    const QString notInEffect = others == 1 ? QStringLiteral("1 unsent edit is not in effect")
                                            : QStringLiteral("%1 unsent edits are not in effect").arg(others);
    if (!setPoint)
        unsentNote_->setText(QStringLiteral("Run measures with the sensor's parameters: ") + notInEffect + QLatin1Char('.'));
    else if (others == 0)
        unsentNote_->setText(QStringLiteral("Run replaces the unsent set-point with the sensor's."));
    else
        unsentNote_->setText(QStringLiteral("Run replaces the unsent set-point with the sensor's; ") +
                             (others == 1 ? QStringLiteral("1 other unsent edit is not in effect.")
                                          : QStringLiteral("%1 other unsent edits are not in effect.").arg(others)));
    QStringList names;
    for (const ControlRow *row : edits)
        names << ControlCaptionText(*row).remove(QLatin1Char('&'));
    unsentNote_->setToolTip(QStringLiteral("Unsent: ") + names.join(QStringLiteral(", ")));
    unsentNote_->show();
}

void MainWindow::updateEditMarks()
{
    std::vector<QWidget *> widgets;
    for (const ControlRow *row : UnsentEdits())
        if (QWidget *w = binding_->widget(row->panel, row->id))
            widgets.push_back(w);
    // The calibration inputs that differ from the calibration the sensor holds.
    for (const auto &[panel, id] : CalibrationInputsDiffering())
        if (QWidget *w = binding_->widget(panel, id))
            widgets.push_back(w);
    marks_->show(widgets);
    if (calNote_->toolTip() != calNote_->text())
        calNote_->setToolTip(calNote_->text());
    // The note speaks of a running measurement and of edits that still stand.
    if (unsentNote_->isVisible() && (widgets.empty() || LoopsRunning() == 0))
        unsentNote_->hide();
}

void MainWindow::panelsMirrored()
{
    updateEditMarks();
    const Control &mainPanel = CtrlRef(PANEL_MAIN, PANEL_SELF);
    if (mainPanel.revision != mainSeen_) {
        mainSeen_ = mainPanel.revision;
        const QString title = StoreText(mainPanel.label);
        if (!title.isEmpty() && windowTitle() != title)
            setWindowTitle(title);
        // What the logic asks for; the window's own events write the store
        // back as soon as its state changes.
        const QSize wanted(mainPanel.width, mainPanel.height);
        const bool wantMax = mainPanel.maximized;
        const double centreRequest = mainPanel.num;
        if (wantMax != maxSeen_) {
            maxSeen_ = wantMax;
            setWindowState(wantMax ? (windowState() | Qt::WindowMaximized) : (windowState() & ~Qt::WindowMaximized));
        }
        // A maximised window keeps the screen; the store then holds its normal size.
        if (!wantMax && wanted.width() > 0 && wanted.height() > 0 && size() != wanted) {
            // The minimum size follows the controls just shown or hidden.
            if (layout())
                layout()->activate();
            resize(wanted);
        }
        if (centreRequest != centreSeen_) {
            centreSeen_ = centreRequest;
            if (QScreen *s = screen()) {
                // The frame around the size just set, in the middle of the screen.
                QRect frame(QPoint(0, 0), size() + (frameGeometry().size() - geometry().size()));
                frame.moveCenter(s->availableGeometry().center());
                move(frame.topLeft());
            }
        }
    }
    const Control &helpPanel = CtrlRef(PANEL_HELP, PANEL_SELF);
    if (helpPanel.revision != helpSeen_) {
        helpSeen_ = helpPanel.revision;
        if (helpPanel.visible)
            fitHelpPanel();
        // Placed in main-window coordinates, kept inside the window.
        const int x = std::clamp(helpPanel.left, 0, std::max(0, width() - help_->width()));
        const int y = std::clamp(helpPanel.top, 0, std::max(0, height() - help_->height()));
        help_->move(x, y);
        if (helpPanel.visible) {
            help_->show();
            help_->raise();
        } else {
            help_->hide();
        }
    }
    arrangeBanner();
    applyStaleReadings();
    if (bigReadout_->isVisible())
        bigReadout_->refresh();
    if (capability_->isVisible())
        capability_->refresh();
    // The video graph's axis name is written two ways: the Video button writes
    // the video axis label, the unit switch the graph's own axis name. The graph
    // shows the one written last.
    if (auto *video = qobject_cast<GraphView *>(binding_->widget(PANEL_MAIN, MAIN_VIDEOGRAPH))) {
        const Control &caption = CtrlRef(PANEL_MAIN, MAIN_VIDEOAXISLABEL);
        const std::string &axisName = CtrlRef(PANEL_MAIN, MAIN_VIDEOGRAPH).axes[VAL_XAXIS].label;
        if (caption.revision != videoCaptionSeen_) {
            videoCaptionSeen_ = caption.revision;
            if (!caption.text.empty())
                video->setXTitleOverride(StoreText(caption.text));
            videoAxisSeen_ = axisName;
        } else if (axisName != videoAxisSeen_) {
            videoAxisSeen_ = axisName;
            video->setXTitleOverride(QString());
        }
    }
    if (QWidget *dark = binding_->widget(PANEL_MAIN, MAIN_DARKPIX))
        trigOff_->setVisible(dark->isHidden());
    // The max/min values are in the units of the graphs.
    const QString unit = GetCtrlValInt(PANEL_MAIN, MAIN_BINSWmillimeter) != 0 ? QStringLiteral("mm") : QStringLiteral("px");
    if (auto *g = qobject_cast<QGroupBox *>(binding_->widget(PANEL_MAIN, MAIN_DECOmaxmin1))) {
        const QString suffix = QStringLiteral(" [") + unit + QLatin1Char(']');
        if (g->property("mxzTitleSuffix").toString() != suffix) {
            g->setProperty("mxzTitleSuffix", suffix);
            if (!g->isFlat())
                g->setTitle(CtrlRef(PANEL_MAIN, MAIN_DECOmaxmin1).label.empty() ? QStringLiteral("Max / Min") + suffix
                                                                                 : StoreText(CtrlRef(PANEL_MAIN, MAIN_DECOmaxmin1).label) + suffix);
        }
    }
}

void MainWindow::linkLookedAt()
{
    if (!binding_)
        return;
    const ReadingRateMeter::Rate rate = indicator_->readingRate();
    // Whole readings above 10 a second, one decimal below, as the scan rate.
    const int decimals = rate.perSecond > 0.0 && rate.perSecond < 10.0 ? 1 : 0;
    readingRate_->setValueText(rate.known ? QLocale::c().toString(rate.perSecond, 'f', decimals)
                                          : QStringLiteral("\u2013"));
    applyStaleReadings();
}

void MainWindow::applyStaleReadings()
{
    LinkState &linkState = Session().linkState;
    if (!binding_)
        return;
    // The values and lamps of the last reading stay as they were when the link
    // fails or closes; they are not the present ones until a reading comes.
    const bool live = CurrentLinkState() == LinkCondition::Connected;
    if (!live && !stale_) {
        stale_ = true;
        staleReadings_ = linkState.health.readings;
    } else if (linkState.health.readings < staleReadings_) {
        // The count started afresh with the link's state (a new start-up): the
        // values stay stale until a reading comes after it.
        staleReadings_ = linkState.health.readings;
    } else if (live && stale_ && linkState.health.readings > staleReadings_) {
        stale_ = false;
    } else if (!live) {
        staleReadings_ = linkState.health.readings;
    }
    for (int id : {MAIN_EDGE_LEFT, MAIN_EDGE_RIGHT, MAIN_PIXVAL, MAIN_MVAL_MM, MAIN_LEVEL_LEFT, MAIN_LEVEL_RIGHT,
                   MAIN_SCANRATE, MAIN_MAXMIN_ACT, MAIN_MAXMIN_MAX, MAIN_MAXMIN_MIN, MAIN_DARKPIX})
        if (auto *d = qobject_cast<ValueDisplay *>(binding_->widget(PANEL_MAIN, id)))
            d->setStale(stale_);
    readingRate_->setStale(stale_);
    for (int id : {MAIN_TRIGLAMP, MAIN_LAMP1A, MAIN_LAMP1B, MAIN_LAMP2A, MAIN_LAMP2B})
        if (auto *l = qobject_cast<Lamp *>(binding_->widget(PANEL_MAIN, id)))
            l->setStale(stale_);
    bigReadout_->setStale(stale_);
}

void MainWindow::arrangeBanner()
{
    // Identity texts and logo in one row, in the order the logic places them.
    struct Item {
        int left, top;
        QWidget *w;
    };
    std::vector<Item> items;
    QString order;
    auto add = [&](int id) {
        QWidget *w = binding_->widget(PANEL_MAIN, id);
        const Control &c = CtrlRef(PANEL_MAIN, id);
        if (!w)
            return;
        items.push_back({c.left, c.top, w});
        order += QStringLiteral("%1,%2;").arg(c.left).arg(c.top);
    };
    add(MAIN_LOGO);
    for (int id = MAIN_SOFTNAME; id <= MAIN_MAKER_WEB; ++id) {
        add(id);
        // Each identity text in the point size it was drawn with.
        QWidget *w = binding_->widget(PANEL_MAIN, id);
        const int points = InfoTextPointSize(id);
        if (w && points > 0 && w->font().pointSize() != points) {
            QFont f = w->font();
            f.setPointSize(points);
            w->setFont(f);
        }
    }
    auto *row = static_cast<Banner *>(banner_)->row();
    if (order != bannerOrder_) {
        bannerOrder_ = order;
        std::stable_sort(items.begin(), items.end(), [](const Item &a, const Item &b) {
            return a.left != b.left ? a.left < b.left : a.top < b.top;
        });
        while (row->count())
            delete row->takeAt(0);
        for (const Item &it : items)
            row->addWidget(it.w);
        row->addStretch(1);
    }
    // As high as its tallest text: a view that needs more room than the window
    // has takes it from the graphs, never from the identity's letters.
    const int needed = row->minimumSize().height();
    if (needed > banner_->minimumHeight())
        banner_->setMinimumHeight(needed);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // The main panel's callback decides: it ends the user-interface loop.
    event->ignore();
    syncPanelGeometry();
    QTimer::singleShot(0, this, [] { CallPanelCallback(PANEL_MAIN, EVENT_CLOSE); });
}

void MainWindow::syncPanelGeometry()
{
    Control &self = CtrlRef(PANEL_MAIN, PANEL_SELF);
    self.maximized = isMaximized();
    maxSeen_ = self.maximized;
    if (isMaximized() || isFullScreen()) {
        const QRect normal = normalGeometry();
        if (!normal.isValid())
            return;
        // normalGeometry() is the inside of the frame; the stored place is the
        // frame's, measured with the frame the window had while it was normal.
        self.left = normal.x() - normalFrame_.x();
        self.top = normal.y() - normalFrame_.y();
        self.width = normal.width();
        self.height = normal.height();
        return;
    }
    self.left = pos().x();
    self.top = pos().y();
    self.width = width();
    self.height = height();
    normalFrame_ = geometry().topLeft() - pos();
}

void MainWindow::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    syncPanelGeometry();
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    syncPanelGeometry();
    if (binding_)
        binding_->updateGeometry();
    if (!resizePosted_) {
        resizePosted_ = true;
        QTimer::singleShot(0, this, [this] {
            resizePosted_ = false;
            CallPanelCallback(PANEL_MAIN, EVENT_PANEL_SIZE);
        });
    }
}

void MainWindow::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        CallPanelCallback(PANEL_MAIN, EVENT_RIGHT_DOUBLE_CLICK);
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

void MainWindow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::WindowStateChange)
        syncPanelGeometry();
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        helpLostFocus();
    QWidget::changeEvent(event);
}

void MainWindow::helpLostFocus()
{
    if (CtrlRef(PANEL_HELP, PANEL_SELF).visible)
        CallPanelCallback(PANEL_HELP, EVENT_LOST_FOCUS);
}

bool MainWindow::eventFilter(QObject *obj, QEvent *event)
{
    const QEvent::Type t = event->type();
    if (t != QEvent::MouseButtonPress && t != QEvent::MouseButtonDblClick)
        return QWidget::eventFilter(obj, event);
    auto *w = qobject_cast<QWidget *>(obj);
    const bool onHelp = w && (w == help_ || help_->isAncestorOf(w));
    if (onHelp) {
        // A click on the help panel: its callback hides it.
        auto *me = static_cast<QMouseEvent *>(event);
        if (me->timestamp() != lastPressStamp_) {
            lastPressStamp_ = me->timestamp();
            CallPanelCallback(PANEL_HELP, me->button() == Qt::RightButton ? EVENT_RIGHT_CLICK : EVENT_LEFT_CLICK);
        }
        return true;
    }
    // A press anywhere else takes the focus from the help panel (once per press,
    // though the press travels up through several widgets).
    const auto stamp = static_cast<QMouseEvent *>(event)->timestamp();
    // The serial device list is brought up to date before it opens.
    if (t == QEvent::MouseButtonPress && w && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        QWidget *device = binding_ ? binding_->widget(PANEL_CONN, CONN_SERIALDEVICE) : nullptr;
        if (device && (w == device || device->isAncestorOf(w)) && stamp != devicePressStamp_) {
            devicePressStamp_ = stamp;
            CallCtrlCallback(PANEL_CONN, CONN_SERIALDEVICE, EVENT_LEFT_CLICK);
            binding_->flushNow();
        }
    }
    if (w && w->window() == this && help_->isVisible() && stamp != lastPressStamp_) {
        lastPressStamp_ = stamp;
        helpLostFocus();
    }
    return QWidget::eventFilter(obj, event);
}
