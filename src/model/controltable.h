// One row per control of the panel program: its panel and id, the kind of
// widget that shows it, the parameter-record field it shows, its fixed choice
// list, its context help and where the help opens, and where and how it sits on
// its page (grid cell, caption, unit, range). The settings logic, the help, the
// window's binding and the window's pages are all derived from these rows.
#pragma once

#include "model/choices.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct PSET;   // the parameter record (link/records.h)

enum class CtrlKind {
    NumInput,    // spin box
    NumDisplay,  // display showing the number
    TextDisplay, // display or label showing the text
    Status,      // status line: text, colour, tool tip
    Text,        // one-line text field
    TextBox,     // multi-line text
    Ring,        // choice list with item values
    Combo,       // editable choice list: text plus a list of earlier entries
    Switch,      // two-position switch, check box, radio button or checkable button
    Lamp,
    Button,
    Slider,      // slider with its value beside it
    Graph,
    Tab,
    Deco,        // frame around a group of controls
    Picture,     // an image file
    Indicator,   // a widget the window fills itself (link indicator): dimmed and right-clicked as a control
};

// Where the help panel opens, by where the control lies.
enum class HelpAt {
    None,        // the control has no help text
    Main,        // main panel: beside the control
    Page,        // a page of the main tab control: right of the tab control
    CalPage,     // two-point calibration page: right of the calibration tab control
    Send,        // above and right of the Send button
    Get,         // above and right of the Get button
    EdgeLeft,    // right of the evaluation-begin input, same height
    EdgeRight,   // left of the evaluation-end input, same height
    Graph,       // inside the roll graph's top left corner (both graphs)
    SaveCal,     // as the calibration page, at the button's own height
};

// How a control starts and looks, beyond its kind.
enum CtrlFlag : unsigned {
    CTRL_HIDDEN = 1u << 0,     // starts hidden
    CTRL_DIMMED = 1u << 1,     // starts dimmed
    CTRL_READONLY = 1u << 2,   // a text field the operator does not type into
    CTRL_NOTE = 1u << 3,       // a text display drawn as a grey, wrapped note
    CTRL_PICK = 1u << 4,       // a button drawn as a small "open file" tool button
    CTRL_NARROW = 1u << 5,     // a button that gives way to its text's width when the page is narrow
    CTRL_RIGHT = 1u << 6,      // the first of the controls sharing a cell: they stand together at its right end
};

struct ControlRow {
    int panel;
    int id;
    const char *name;          // the id's own name: the widget's objectName
    CtrlKind kind;

    uint16_t PSET::*field = nullptr;   // the parameter-record field it shows and collects
    // Its fixed choice list. Lists that follow the sensor's model or firmware
    // (average, CCD mode, triggers, outputs, threshold modes) are filled by the catalogue.
    const Choice *choices = nullptr;
    std::size_t choiceCount = 0;

    HelpAt helpAt = HelpAt::None;
    const char *helpText = nullptr;

    // Its cell on its page's grid (column 0 holds captions, 1 the input, 2 an
    // extra); gridRow -1: the window places it by hand. Controls sharing a cell
    // sit side by side, the last one taking the room. span 0: to the grid's
    // right edge unless column 2 of the row is taken.
    int gridRow = -1;
    int gridCol = 1;
    int gridSpan = 0;
    const char *label = nullptr;   // the caption (a button's or switch's own text)
    const char *unit = nullptr;
    const char *tip = nullptr;
    double min = 0, max = 0, value = 0;
    int decimals = 0;              // digits after the point (0: whole numbers)
    int digits = 0;                // an input's width in digits, a display's in characters, a text field's
                                   // longest text (0: the kind's usual)
    const char *offText = nullptr; // a two-position switch: its texts and values
    const char *onText = nullptr;
    int offValue = 0, onValue = 1;
    const char *text = nullptr;    // the text a text field or note starts with
    unsigned flags = 0;

    constexpr ControlRow(int p, int i, const char *n, CtrlKind k) : panel(p), id(i), name(n), kind(k) {}

    // Shows and collects the field; a number input or slider without a range of
    // its own takes the field's (what its repair rule keeps) and its start value.
    ControlRow &rec(uint16_t PSET::*f);
    template <std::size_t N> ControlRow &list(const Choice (&items)[N])
    {
        choices = items;
        choiceCount = N;
        return *this;
    }
    ControlRow &help(HelpAt at, const char *t)
    {
        helpAt = at;
        helpText = t;
        return *this;
    }
    ControlRow &at(int row, int col = 1, int span = 0)
    {
        gridRow = row;
        gridCol = col;
        gridSpan = span;
        return *this;
    }
    ControlRow &caption(const char *t) { label = t; return *this; }
    ControlRow &units(const char *t) { unit = t; return *this; }
    ControlRow &tipText(const char *t) { tip = t; return *this; }
    ControlRow &num(double lo, double hi, double start, int dec = 0)
    {
        min = lo;
        max = hi;
        value = start;
        decimals = dec;
        return *this;
    }
    ControlRow &width(int d) { digits = d; return *this; }
    ControlRow &toggle(const char *off, const char *on, int offV, int onV)
    {
        offText = off;
        onText = on;
        offValue = offV;
        onValue = onV;
        return *this;
    }
    ControlRow &initText(const char *t) { text = t; return *this; }
    ControlRow &flag(unsigned f) { flags |= f; return *this; }
    bool has(unsigned f) const { return (flags & f) != 0; }
};

// Every control of the panel program, page by page.
const std::vector<ControlRow> &ControlTable();
// The row of a control, or nullptr.
const ControlRow *FindControl(int panel, int id);
