#pragma once
// Dialog 105: shown from the end of the wizard until the end phase, without buttons.

#include <QDialog>

namespace installer {

class ProgressDialog : public QDialog {
  public:
    ProgressDialog();
    // Shows the dialog and returns once the window system has it on the screen and its texts
    // are drawn (or after a second at most): the work that follows serves no events for a while,
    // and a window shown just before it would stay an empty frame until then.
    void show_drawn();
};

}  // namespace installer
