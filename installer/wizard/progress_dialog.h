#pragma once
// Dialog 105: shown from the end of the wizard until the end phase, without buttons.

#include <QDialog>

namespace installer {

class ProgressDialog : public QDialog {
  public:
    ProgressDialog();
};

}  // namespace installer
