// Texts and control ids of the front end's windows.
#include "app/ui_basics.h"

#include <QVariant>

namespace tessaro {

QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

void SetControlId(QObject* control, int controlId) {
  control->setObjectName(QString::number(controlId));
  control->setProperty("controlId", controlId);
}

}  // namespace tessaro
