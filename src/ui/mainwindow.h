// The main window: the measurement view with its graphs, displays and command
// buttons, the tab control with the parameter, calibration, recorder and
// connection pages, the status line and the help panel. The layout is built in
// code; every control's widget is named after its control id, and the binding
// (binding.h) connects it to the control store.
#pragma once

#include <QPoint>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class BigReadout;
class CapabilityView;
class EditMarks;
class LinkIndicator;
class QFrame;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class StoreBinding;
class ValueDisplay;

class MainWindow : public QWidget {
    Q_OBJECT
public:
    MainWindow();
    ~MainWindow() override;

    StoreBinding *binding() const { return binding_.get(); }
    // The main tab control and the calibration page's own tabs.
    QTabWidget *mainTab() const { return mainTab_; }
    QTabWidget *calibTab() const { return calibTab_; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *obj, QEvent *event) override;

private:
    QWidget *buildMeasurement();
    QWidget *buildCommandBar();
    QWidget *buildStatusRow();
    QWidget *buildPara1();
    QWidget *buildPara2();
    QWidget *buildCalibration();
    QWidget *buildCal1();
    QWidget *buildCal2();
    QWidget *buildRecorder();
    QWidget *buildConnection();
    void buildHelpPanel();
    // Sizes the help panel to the text it shows.
    void fitHelpPanel();
    void buildShortcuts();
    void buildFocusOrder();
    // A command dimmed while it holds the focus: the focus goes back to the
    // commands, not on along the chain into an input with its text selected.
    void keepCommandFocus(QWidget *lost);
    void panelsMirrored();
    // Frames the parameter controls whose edits the sensor does not hold yet.
    void updateEditMarks();
    // Run pressed: one line in the status row when unsent edits stay out of effect.
    void noteUnsentOnRun();
    void arrangeBanner();
    void helpLostFocus();
    // The link indicator has looked at the link: the readings a second, and
    // the measurement view's values and lamps grey while they are not live.
    void linkLookedAt();
    // Grey from a failed or closed link until the next reading arrives.
    void applyStaleReadings();
    // Writes the window's place, size and maximised state into the main panel's
    // store entry (the normal geometry while maximised), so that what is saved
    // at close is the window as the operator left it.
    void syncPanelGeometry();

    std::unique_ptr<StoreBinding> binding_;
    QFrame *help_ = nullptr;
    EditMarks *marks_ = nullptr;
    QLabel *calNote_ = nullptr;   // the calibration note of the last Calc
    QLabel *unsentNote_ = nullptr;
    LinkIndicator *indicator_ = nullptr;
    ValueDisplay *readingRate_ = nullptr;
    bool stale_ = false;
    unsigned long long staleReadings_ = 0;   // the reading count when they went stale
    QWidget *banner_ = nullptr;
    QWidget *trigOff_ = nullptr;
    QTabWidget *mainTab_ = nullptr;
    QTabWidget *calibTab_ = nullptr;
    QStackedWidget *views_ = nullptr;       // the measurement view and pages, the large readout or the capability view
    BigReadout *bigReadout_ = nullptr;
    QPushButton *bigButton_ = nullptr;      // shows or hides the large readout (F8)
    CapabilityView *capability_ = nullptr;  // the capability view: histogram, figures, control chart
    QPushButton *capabilityButton_ = nullptr;   // shows or hides it (F9)
    unsigned mainSeen_ = ~0u;
    unsigned helpSeen_ = ~0u;
    double centreSeen_ = 0.0;
    bool maxSeen_ = false;
    QPoint normalFrame_;   // the frame's left and top border while the window was last normal
    unsigned videoCaptionSeen_ = ~0u;
    std::string videoAxisSeen_;
    bool resizePosted_ = false;
    quint64 lastPressStamp_ = 0;
    quint64 devicePressStamp_ = 0;
    QString bannerOrder_;
};
