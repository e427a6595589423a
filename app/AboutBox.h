#pragma once

#include <QString>

class QMessageBox;
class QWidget;

// The About box: the version line, the shortcuts in the interface language (keys
// from the command table) and where the settings are stored.
namespace AboutBox {

QString versionLine();
QString helpText();
// "Settings: " and the store's path.
QString settingsLine();
// The box, not yet shown (tests look at it).
QMessageBox* make(QWidget* parent);
// Shows the box modally.
void show(QWidget* parent);

} // namespace AboutBox
