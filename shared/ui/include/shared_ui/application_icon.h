#pragma once
#include <QIcon>

namespace shared_ui {

// The suite's icon, drawn from the SVG that is also installed for the desktop. Rendered here, not
// through Qt's SVG icon plugin, so the windows show it wherever the Qt SVG library is.
QIcon ApplicationIcon();

}  // namespace shared_ui
