// The Compare dialog: the parameter pages' values beside the sensor's RAM and
// EEPROM, field by field, with each value's meaning.
#pragma once

class QDialog;
class QPushButton;
class QString;
class QWidget;

// The Compare button; a click reads the sensor's records and opens the dialog
// over `window`.
QPushButton *MakeCompareButton(QWidget *window);

// Reads the sensor's RAM and EEPROM as Get does and shows the dialog (not
// modal, deleted when closed). The pages keep their values.
QDialog *ShowCompareDialog(QWidget *window);

// For the screenshot set: the dialog with one field edited on the pages (the
// upper tolerance raised by 20, put back afterwards), rendered into `file`.
// False when no sensor is connected or the file could not be written.
bool SaveCompareScreenshot(QWidget *window, const QString &file);
