// The about box: caption, icon, version text and OK.
#include "app/about_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "app/language_table.h"
#include "app/ui_basics.h"

namespace tessaro {

// Builds the whole box in its constructor: an icon, the version text and one default button side
// by side, so that Enter or a click on the button closes the dialog through accept().
AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
  setProperty("controlId", 100);
  setWindowTitle(FromUtf8(kAboutCaption));
  auto* icon = new QLabel;
  icon->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));
  auto* version = new QLabel(FromUtf8(kAboutVersionText));
  version->setObjectName("aboutVersion");
  auto* ok = new QPushButton(FromUtf8(kAboutOkText));
  ok->setObjectName("aboutOk");
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  auto* row = new QHBoxLayout;
  row->addWidget(icon);
  row->addWidget(version, 1);
  row->addWidget(ok);
  auto* layout = new QVBoxLayout(this);
  // The labels and the button were made without a parent; adding their row to the dialog's own
  // layout makes them its children, deleted along with it.
  layout->addLayout(row);
}

}  // namespace tessaro
