// The PTZ dialog's controls and the reading of Speed and Address on every press.
#include "app/ptz/ptz_dialog.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

#include "app/ui_basics.h"
#include "base/phrase.h"
#include "ptz/int_text.h"

namespace tessaro {
namespace {

// Our sentence before the link's reason, which stays as it was given.
constexpr Phrase kPtzNotSent{"云台命令未发送: %1", "The PTZ command was not sent: %1"};

}  // namespace

namespace {

// Dialog units of the layout to pixels.
constexpr int kUnit = 2;

void Place(QWidget* w, int x, int y, int width, int height) {
  w->setGeometry(x * kUnit, y * kUnit, width * kUnit, height * kUnit);
}

struct ButtonPlace {
  int controlId;
  int x;
  int y;
};

// The direction pad (no centre button) and the three lens rows.
constexpr ButtonPlace kButtonPlaces[] = {
    {1047, 15, 52},  {1043, 34, 52},  {1049, 53, 52},  //
    {1045, 15, 65},  {1046, 53, 65},                   //
    {1048, 15, 78},  {1044, 34, 78},  {1050, 53, 78},  //
    {1051, 35, 96},  {1052, 53, 96},                   // zoom
    {1053, 35, 110}, {1054, 53, 110},                  // focus
    {1055, 35, 124}, {1056, 53, 124},                  // iris
};

}  // namespace

PtzDialog::PtzDialog(PtzControl* ptz, Prompts& prompts, QWidget* parent)
    : QDialog(parent),
      ptz_(ptz),
      prompts_(prompts),
      sendFailure_(new QLabel(this)),
      speedEdit_(new QLineEdit(this)),
      addressEdit_(new QLineEdit(this)),
      spin_(new SpeedSpinBox(this)) {
  setWindowTitle("PTZControl");
  SetControlId(this, kPtzDialogId);
  setFixedSize(91 * kUnit, 169 * kUnit);

  auto* frame = new QGroupBox(this);
  Place(frame, 7, 7, 77, 138);
  frame->lower();

  Place(new QLabel("Speed", this), 14, 16, 24, 10);
  SetControlId(speedEdit_, kSpeedEditId);
  Place(speedEdit_, 39, 16, 17, 12);
  SetControlId(spin_, kSpeedSpinId);
  Place(spin_, 59, 15, 9, 14);
  Place(new QLabel("Addr:", this), 14, 37, 20, 10);
  SetControlId(addressEdit_, kAddressEditId);
  Place(addressEdit_, 34, 36, 37, 12);
  Place(new QLabel("Zoom", this), 13, 97, 22, 10);
  Place(new QLabel("Focus", this), 13, 111, 22, 10);
  Place(new QLabel("Iris", this), 13, 125, 22, 10);
  // Under the frame: why a press or release did not reach the cable, in the link's words.
  Place(sendFailure_, 7, 147, 77, 20);
  sendFailure_->setWordWrap(true);
  sendFailure_->setStyleSheet("color: #c00000;");

  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    const ButtonPlace& place = kButtonPlaces[i];
    const PtzCommandRow* row = FindPtzRowByButton(place.controlId);
    auto* button = new PtzButton(place.controlId,
                                 QString::fromUtf8(row->caption.data(), row->caption.size()), this);
    Place(button, place.x, place.y, 18, 11);
    connect(button, &PtzButton::PtzCommand, this, &PtzDialog::SendPtzCommand);
    buttons_[i] = button;
  }

  // The opening writes the fields into their boxes, then sets up the spin control.
  speedEdit_->setText(QString::number(speed_));
  addressEdit_->setText(QString::number(address_));
  spin_->SetRange(kPtzSpinLower, kPtzSpinUpper);
  spin_->SetBuddy(speedEdit_);
  connect(spin_, &SpeedSpinBox::DeltaPos, this, &PtzDialog::ChangeSpeed);
}

PtzDialog::~PtzDialog() {
  // The buttons outlive this part of the dialog; nothing they report may reach it any more.
  for (PtzButton* b : buttons_) disconnect(b, nullptr, this, nullptr);
}

PtzButton* PtzDialog::Button(int controlId) const {
  for (PtzButton* b : buttons_) {
    if (b->ControlId() == controlId) return b;
  }
  return nullptr;
}

void PtzDialog::UpdateFields(bool tell) {
  const auto speed = ParseSignedInt(speedEdit_->text().toStdString());
  if (!speed) {
    if (tell) {
      prompts_.Message(kEnterIntegerText);
      speedEdit_->setFocus();
    }
    return;  // Address is not read after a failed Speed
  }
  speed_ = *speed;
  const auto address = ParseByte(addressEdit_->text().toStdString());
  if (!address) {
    if (tell) {
      prompts_.Message(kEnterByteText);
      addressEdit_->setFocus();
    }
    return;
  }
  address_ = *address;
}

void PtzDialog::SendPtzCommand(int commandNumber, bool released) {
  UpdateFields(!released);
  // The frame goes out with the values now held, also after a validation message.
  const Result<void> sent = ptz_ != nullptr
                                ? ptz_->SendPtz(commandNumber, released, speed_, address_)
                                : Result<void>(Fail(FailureKind::kState, "no adapter is open"));
  sendFailure_->setText(sent.Ok() ? QString()
                                  : FromUtf8(Substitute(Tr(kPtzNotSent, english_), sent.Reason())));
  sendFailure_->setToolTip(sendFailure_->text());
}

void PtzDialog::SetEnglish(bool english) { english_ = english; }

QString PtzDialog::SendFailure() const { return sendFailure_->text(); }

void PtzDialog::ChangeSpeed(int step) {
  speedEdit_->setText(QString::number(StepSpeed(speedEdit_->text().toStdString(), step)));
}

}  // namespace tessaro
