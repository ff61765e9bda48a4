// What every window of the front end does the same way: the program's UTF-8 texts as QStrings,
// and a control's id as its object name and its "controlId" property (what tests look it up by).
#pragma once

#include <QObject>
#include <QString>
#include <string_view>

namespace tessaro {

QString FromUtf8(std::string_view text);

void SetControlId(QObject* control, int controlId);

template <typename T>
T* WithControlId(T* control, int controlId) {
  SetControlId(control, controlId);
  return control;
}

}  // namespace tessaro
