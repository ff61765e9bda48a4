// The adapter list under the picture: each adapter with its state and MAC address, the simulated
// board last, and the Rescan button beside it.
#pragma once

#include <QWidget>
#include <string>
#include <string_view>

#include "link/adapter_list.h"

class QComboBox;
class QToolButton;

namespace tessaro {

class AdapterPicker : public QWidget {
  Q_OBJECT

 public:
  explicit AdapterPicker(QWidget* parent = nullptr);

  // Shows the list, keeping the chosen adapter when it is still there.
  void Show(const AdapterList& adapters);
  // The index of the chosen entry (-1: none).
  int Selected() const;
  // Chooses the entry with that name; false when it is not listed.
  bool Select(std::string_view name);
  // While an adapter is open the list cannot be scanned again.
  void SetOpen(bool open);
  void SetEnglish(bool english);

  QComboBox* Combo() const { return combo_; }
  QToolButton* RescanButton() const { return rescan_; }

 signals:
  void rescanRequested();

 private:
  void Fill();

  QComboBox* combo_;
  QToolButton* rescan_;
  AdapterList adapters_;
  bool english_ = false;
  bool open_ = false;
};

}  // namespace tessaro
