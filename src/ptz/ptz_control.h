// The PTZ dialog: fourteen direction and lens buttons, Speed with its spin control, Address.
#pragma once

#include <QDialog>
#include <array>
#include <cstdint>

#include "app/prompts.h"
#include "camera/camera_base.h"
#include "link/capture_handle.h"
#include "ptz/ptz_button.h"
#include "ptz/spin_button.h"

class QLineEdit;

namespace tessaro {

inline constexpr int kPtzDialogId = 130;
inline constexpr int kSpeedEditId = 1058;
inline constexpr int kSpeedSpinId = 1061;
inline constexpr int kAddressEditId = 1062;
inline constexpr int kDefaultPtzSpeed = 10;
inline constexpr int kPtzSpinLower = 1;
inline constexpr int kPtzSpinUpper = 63;

class CPtzControl : public QDialog {
  Q_OBJECT

 public:
  // `captureHandle` is borrowed and may be null (then nothing is sent). A null pacer waits for
  // real.
  CPtzControl(CaptureHandle* captureHandle, Prompts& prompts, QWidget* parent = nullptr,
              Pacer* pacer = nullptr);
  ~CPtzControl() override;

  // A press (released false) or release of the button with that command number: reads Speed
  // and Address from their boxes and sends the message.
  void SendPtzCommand(int commandNumber, bool released);

  // One step of the spin control on the Speed box.
  void OnDeltaPosSpin(int step);

  int Speed() const { return speed_; }
  std::uint8_t Address() const { return address_; }
  QLineEdit* SpeedEdit() const { return speedEdit_; }
  QLineEdit* AddressEdit() const { return addressEdit_; }
  CSpinButton* Spin() const { return spin_; }
  CPTZButton* Button(int controlId) const;

 private:
  // Reads the boxes into Speed and Address, telling the operator when a text is not valid.
  void UpdateFields();

  CaptureHandle* captureHandle_;
  Prompts& prompts_;
  Pacer* pacer_;
  int speed_ = kDefaultPtzSpeed;
  std::uint8_t address_ = 0;
  QLineEdit* speedEdit_;
  QLineEdit* addressEdit_;
  CSpinButton* spin_;
  std::array<CPTZButton*, 14> buttons_{};
};

}  // namespace tessaro
