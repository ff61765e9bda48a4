// The about box: caption, icon, version text and OK.
#include "app/about_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "session/language_table.h"

namespace tessaro {

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
  auto text = [](std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
  };
  setProperty("controlId", 100);
  setWindowTitle(text(kAboutCaption));
  auto* icon = new QLabel;
  icon->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));
  auto* version = new QLabel(text(kAboutVersionText));
  version->setObjectName("aboutVersion");
  auto* ok = new QPushButton(text(kAboutOkText));
  ok->setObjectName("aboutOk");
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  auto* row = new QHBoxLayout;
  row->addWidget(icon);
  row->addWidget(version, 1);
  row->addWidget(ok);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row);
}

}  // namespace tessaro
