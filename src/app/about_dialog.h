// AboutDialog: the about box (template 100).
#pragma once

#include <QDialog>

namespace tessaro {

class AboutDialog : public QDialog {
  Q_OBJECT

 public:
  explicit AboutDialog(QWidget* parent = nullptr);
};

}  // namespace tessaro
