// CAboutDlg: the about box (template 100).
#pragma once

#include <QDialog>

namespace tessaro {

class CAboutDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CAboutDlg(QWidget* parent = nullptr);
};

}  // namespace tessaro
