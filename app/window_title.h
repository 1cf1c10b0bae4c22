// The title bar of an X11 window as the program sets it, an empty one included.
#pragma once

class QWidget;

namespace vokari {

// After setWindowTitle("") on the xcb platform: the title window managers
// show is made empty too. Elsewhere nothing is done.
void showEmptyTitle(QWidget& window);

}  // namespace vokari
