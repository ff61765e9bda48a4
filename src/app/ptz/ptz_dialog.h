// The PTZ dialog: fourteen direction and lens buttons, Speed with its spin control, Address.
#pragma once

#include <QDialog>
#include <array>
#include <cstdint>

#include "app/ptz/ptz_button.h"
#include "app/ptz/speed_spin_box.h"
#include "base/prompts.h"
#include "ptz/ptz_control.h"

class QLabel;
class QLineEdit;

namespace tessaro {

inline constexpr int kPtzDialogId = 130;
inline constexpr int kSpeedEditId = 1058;
inline constexpr int kSpeedSpinId = 1061;
inline constexpr int kAddressEditId = 1062;
inline constexpr int kDefaultPtzSpeed = 10;
inline constexpr int kPtzSpinLower = 1;
inline constexpr int kPtzSpinUpper = 63;

class PtzDialog : public QDialog {
  Q_OBJECT

 public:
  // The buttons drive `ptz` (the bench session), borrowed; null: nothing is sent, and each
  // press says that no adapter is open.
  PtzDialog(PtzControl* ptz, Prompts& prompts, QWidget* parent = nullptr);
  ~PtzDialog() override;
  // The language of the window that opened it, for what it says of a refused send (Chinese
  // until told); its captions are the same in both.
  void SetEnglish(bool english);

  // A press (released false) or release of the button with that command number: reads Speed
  // and Address from their boxes and sends the message. Only a press reports a text that is
  // not valid: the release of the same click reads the boxes without a second message.
  void SendPtzCommand(int commandNumber, bool released);

  // One step of the spin control on the Speed box.
  void ChangeSpeed(int step);

  int Speed() const { return speed_; }
  std::uint8_t Address() const { return address_; }
  QLineEdit* SpeedEdit() const { return speedEdit_; }
  QLineEdit* AddressEdit() const { return addressEdit_; }
  SpeedSpinBox* Spin() const { return spin_; }
  PtzButton* Button(int controlId) const;
  // Why the last message did not go out; empty after one that did.
  QString SendFailure() const;

 private:
  // Reads the boxes into Speed and Address; with `tell`, says so when a text is not valid.
  void UpdateFields(bool tell);

  PtzControl* ptz_;
  Prompts& prompts_;
  int speed_ = kDefaultPtzSpeed;
  bool english_ = false;
  std::uint8_t address_ = 0;
  QLabel* sendFailure_;
  QLineEdit* speedEdit_;
  QLineEdit* addressEdit_;
  SpeedSpinBox* spin_;
  std::array<PtzButton*, 14> buttons_{};
};

}  // namespace tessaro
