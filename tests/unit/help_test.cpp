// Context help: every control with a text answers the right click, the help
// panel opens where the control lies, and the help panel hides itself.
#include "appstate.h"

#include "app/help.h"
#include "app/identity.h"
#include "link/commands.h"
#include "link/session.h"
#include "model/controltable.h"

#include <algorithm>

namespace {

class HelpTest : public AppTest {
protected:
    // The base setup runs first; InitVars then gets the base fixture's options before any test
    // body runs.
    void SetUp() override
    {
        AppTest::SetUp();
        InitVars(options);
    }
    // Sets a control's position and size, so the help panel's placement can be checked against
    // known numbers.
    static void Place(int panel, int control, int left, int top, int width, int height)
    {
        SetCtrlAttribute(panel, control, ATTR_LEFT, left);
        SetCtrlAttribute(panel, control, ATTR_TOP, top);
        SetCtrlAttribute(panel, control, ATTR_WIDTH, width);
        SetCtrlAttribute(panel, control, ATTR_HEIGHT, height);
    }
    // The help panel's visibility, top and left are read from the panel's own attributes through
    // PANEL_SELF.
    static bool HelpShown() { return GetCtrlAttributeInt(pPH, PANEL_SELF, ATTR_VISIBLE) != 0; }
    static int HelpTop() { return GetCtrlAttributeInt(pPH, PANEL_SELF, ATTR_TOP); }
    static int HelpLeft() { return GetCtrlAttributeInt(pPH, PANEL_SELF, ATTR_LEFT); }
};

TEST_F(HelpTest, EveryControlWithATextAnswersTheRightClickWithIt)
{
    const auto controls = ControlsWithHelp();
    const auto rowsWithText = std::count_if(ControlTable().begin(), ControlTable().end(),
                                            [](const ControlRow &row) { return row.helpText != nullptr; });
    // Each row of the control table that has a help text must give exactly one control in
    // ControlsWithHelp.
    EXPECT_EQ(controls.size(), static_cast<std::size_t>(rowsWithText));
    for (auto [panel, control] : controls) {
        // Hiding the panel and clearing its text before each click makes both the shown state and
        // the text the result of this click alone.
        SetCtrlAttribute(pPH, PANEL_SELF, ATTR_VISIBLE, 0);
        SetCtrlVal(pPH, HELP_TEXT, "");
        // The right click reaches the help only through the control's callback, so a control
        // without one would show nothing.
        ASSERT_NE(CtrlRef(panel, control).callback, nullptr) << panel << "/" << control;
        CallCtrlCallback(panel, control, EVENT_RIGHT_CLICK);
        EXPECT_TRUE(HelpShown()) << panel << "/" << control;
        EXPECT_EQ(GetCtrlValString(pPH, HELP_TEXT), HelpText(panel, control)) << panel << "/" << control;
    }
    EXPECT_EQ(std::string(HelpText(pPA, MAIN_BTNGet)), "GET-BUTTON:\nGet parameter-frame of sensor\nfrom EEPROM- or RAM-memory ...");
    EXPECT_EQ(std::string(HelpText(pCal1, CAL1_NUMdiameter1)),
              "DIAMETER-1 [µm]\nNumerical input field to set diameter of the 1st calibration-object in micron [µm]");
}

TEST_F(HelpTest, ThePanelOpensBesideTheControlOrRightOfItsTabControl)
{
    // The tab controls and the roll graph are placed first, because the expected positions for
    // controls on tab panels and for the video graph are measured from them.
    Place(pPA, MAIN_TAB, 400, 100, 370, 420);
    Place(pCalib, CALIB_TAB, 410, 130, 350, 380);
    Place(pPA, MAIN_ROLLGRAPH, 10, 60, 380, 250);
    const struct {
        int panel, control;
        int left, top, width, height;
        int expectTop, expectLeft;
    } cases[] = {
        {pPA, MAIN_BTNRun, 20, 480, 60, 30, 505, 85},                // beside the control
        {pPA, MAIN_BTNSend, 100, 480, 60, 30, 455, 175},             // 25 above, 15 right
        {pPA, MAIN_BTNGet, 170, 480, 60, 30, 435, 245},              // 45 above
        {pPA, MAIN_NEDITEdgeLeft, 20, 320, 70, 20, 320, 95},
        {pPA, MAIN_NEDITEdgeRight, 300, 320, 70, 20, 320, 30},       // left of the control
        {pPA, MAIN_VIDEOGRAPH, 10, 60, 380, 250, 85, 35},            // the roll graph's corner
        {pConn, CONN_CBTNTryToConnect, 420, 200, 120, 30, 225, 775}, // right of the tab control
        {pPara2, PARA2_DROPhardware, 430, 300, 120, 25, 325, 775},
        {pCal1, CAL1_NUMslope, 420, 250, 100, 25, 275, 765},         // right of the calibration tab
        {pCal1, CAL1_ButtonSaveCalValues, 420, 400, 100, 30, 400, 765},
    };
    // On a tab panel the help's left edge is the tab control's right edge plus 5: 400 + 370 + 5 =
    // 775 on the main tab and 410 + 350 + 5 = 765 on the calibration tab; MAIN_BTNRun gets 20 + 60
    // + 5 = 85 and 480 + 25 = 505.
    for (const auto &c : cases) {
        Place(c.panel, c.control, c.left, c.top, c.width, c.height);
        // The click comes after Place, so the panel is positioned from the geometry just set.
        CallCtrlCallback(c.panel, c.control, EVENT_RIGHT_CLICK);
        EXPECT_EQ(HelpTop(), c.expectTop) << c.panel << "/" << c.control;
        EXPECT_EQ(HelpLeft(), c.expectLeft) << c.panel << "/" << c.control;
        EXPECT_EQ(GetCtrlValString(pPH, HELP_TEXT), HelpText(c.panel, c.control));
    }
}

TEST_F(HelpTest, RightClickShowsHelpWithoutTheControlsActionOtherEventsStillAct)
{
    // A right click opens the help and leaves the teach flag at 0; the left click after it still
    // reaches the teach action and sets the flag to 1.
    CallCtrlCallback(pPara1, PARA1_ButtonTeach, EVENT_RIGHT_CLICK);
    EXPECT_EQ(Session().loopFlags.teach_flag, 0);
    EXPECT_TRUE(HelpShown());
    CallCtrlCallback(pPara1, PARA1_ButtonTeach, EVENT_LEFT_CLICK);
    EXPECT_EQ(Session().loopFlags.teach_flag, 1);

    // Committing hardware 1 dims the upper tolerance field on the first parameter panel, which
    // shows that events other than the right click still reach the control's own action.
    SetCtrlVal(pPara2, PARA2_DROPhardware, 1);
    CallCtrlCallback(pPara2, PARA2_DROPhardware, EVENT_COMMIT);
    EXPECT_TRUE(Dimmed(pPara1, PARA1_NEDITToleranceUP));

    InstallHelpCallbacks();   // a second installation does not wrap twice
    CallCtrlCallback(pPara1, PARA1_ButtonTeach, EVENT_RIGHT_CLICK);
    // After the second installation a right click still shows the control's own help text.
    EXPECT_EQ(GetCtrlValString(pPH, HELP_TEXT), HelpText(pPara1, PARA1_ButtonTeach));
}

TEST_F(HelpTest, TheHelpPanelHidesOnAClickOrLossOfFocusAndControlsWithoutTextShowNothing)
{
    for (int event : {EVENT_LEFT_CLICK, EVENT_RIGHT_CLICK, EVENT_LOST_FOCUS, EVENT_CLOSE}) {
        // Each round reopens the panel with a right click on the stop button; a resize leaves it
        // shown, while each of the four listed events hides it.
        CallCtrlCallback(pPA, MAIN_BTNStop, EVENT_RIGHT_CLICK);
        ASSERT_TRUE(HelpShown());
        CallPanelCallback(pPH, EVENT_PANEL_SIZE);
        EXPECT_TRUE(HelpShown());
        CallPanelCallback(pPH, event);
        EXPECT_FALSE(HelpShown()) << event;
    }
    // The IP address and port number fields have no help text, so right-clicking them leaves the
    // panel hidden after the last round closed it.
    CallCtrlCallback(pConn, CONN_STRINGipAddress, EVENT_RIGHT_CLICK);
    CallCtrlCallback(pConn, CONN_StringPortNumber, EVENT_RIGHT_CLICK);
    EXPECT_FALSE(HelpShown());
}

TEST_F(HelpTest, VendorIdentityShowsNameAndVersionWhiteOnBlue)
{
    // The banner frame and all three identity texts share this colour, with red 0, green 128 and
    // blue 255.
    const int blue = MakeColor(0, 128, 255);
    EXPECT_EQ(GetCtrlAttributeInt(pPA, MAIN_BANNER, ATTR_FRAME_COLOR), blue);
    const struct {
        int control;
        const char *text;
    } texts[] = {{MAIN_SOFTNAME, "K-ORB-MX-Zelph"}, {MAIN_SOFTVERSION, "V4.0"}, {MAIN_MAKER_NAME, "Orvane GmbH"}};
    for (const auto &t : texts) {
        EXPECT_EQ(GetCtrlValString(pPA, t.control), t.text);
        EXPECT_EQ(GetCtrlAttributeInt(pPA, t.control, ATTR_TEXT_COLOR), VAL_WHITE);
        EXPECT_EQ(GetCtrlAttributeInt(pPA, t.control, ATTR_FRAME_COLOR), blue);
        // All three identity texts carry the same build tooltip.
        EXPECT_EQ(GetCtrlAttributeString(pPA, t.control, ATTR_TOOLTIP_TEXT), "Build: V4.0.5  28/Nov/2016");
    }
    // The name is drawn at 18 points, and the version text starts 450 from the panel's left edge.
    EXPECT_EQ(InfoTextPointSize(MAIN_SOFTNAME), 18);
    EXPECT_EQ(GetCtrlAttributeInt(pPA, MAIN_SOFTVERSION, ATTR_LEFT), 450);
    EXPECT_EQ(GetPanelTitle(pPA), "K-ORB-MX-Series CONTROL-PANEL");
    // The handshake replaces szVersion later; the identity keeps "V4.0".
    Session().szVersion = "K-ORB-MX V4.03";
    EXPECT_EQ(GetCtrlValString(pPA, MAIN_SOFTVERSION), "V4.0");
}

} // namespace
