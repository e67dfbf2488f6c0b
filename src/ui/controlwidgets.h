// The widgets the control table's rows describe, and the pages' grids built
// from the rows that have a grid cell.
#pragma once

#include <QString>

class QGridLayout;
class QLabel;
class QWidget;
struct ControlRow;

// The widget of a row (by its kind: spin box, choice list, slider, switch,
// button, display, text field) with its range, unit, list, texts and start
// state, marked with its panel and id. Kinds the window draws by hand (graphs,
// lamps, tabs, frames, pictures, status lines) have no such widget: nullptr.
QWidget *MakeControlWidget(const ControlRow &row);
QWidget *MakeControlWidget(int panel, int id);

// A caption that names its control (the binding shows, hides and dims it with it).
QLabel *ControlCaption(const QString &text, QWidget *buddy);
// A row's caption text (empty where the control carries its own text).
QString ControlCaptionText(const ControlRow &row);

// A form grid holding every row of the panel that has a grid cell: column 0 the
// captions, 1 the inputs, 2 what stands beside them. The caller may add rows below.
QGridLayout *ControlGrid(int panel);
