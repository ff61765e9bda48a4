// The Debug dialog's controls and handlers; the work itself is in the debug actions and the
// upgrade job.
#include "maint/debug_dialog.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include "maint/debug_actions.h"

namespace tessaro {
namespace {

constexpr int kUnit = 2;  // dialog units to pixels

template <typename W>
W* Put(W* w, int controlId, int x, int y, int width, int height) {
  if (controlId >= 0) {
    w->setObjectName(QString::number(controlId));
    w->setProperty("controlId", controlId);
  }
  w->setGeometry(x * kUnit, y * kUnit, width * kUnit, height * kUnit);
  return w;
}

QString Text(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

}  // namespace

DebugDialog::DebugDialog(CaptureHandle* captureHandle, Prompts& prompts, QWidget* parent,
                     UpgradeOwner& owner, Pacer* pacer)
    : QDialog(parent),
      captureHandle_(captureHandle),
      prompts_(prompts),
      owner_(owner),
      pacer_(pacer) {
  setWindowTitle("Debug");
  setObjectName(QString::number(kDebugDialogId));
  setFixedSize(267 * kUnit, 313 * kUnit);

  auto button = [this](int id, const char* text, int x, int y, int w, int h) {
    auto* b = Put(new QPushButton(QString::fromUtf8(text), this), id, x, y, w, h);
    b->setAutoDefault(false);
    return b;
  };
  auto* nt = button(1077, "NT99141 Init", 7, 10, 90, 14);
  auto* ov = button(1085, "OV10633 Init", 7, 29, 90, 14);
  initResult_ = Put(new QLabel(this), 1078, 102, 31, 41, 8);
  auto* test = button(1079, "test(text.txt)", 7, 48, 90, 14);
  testResult_ = Put(new QLabel(this), 1083, 101, 48, 41, 8);
  Put(new QGroupBox(this), -1, 9, 72, 221, 30)->lower();
  Put(new QLabel("Addr", this), -1, 16, 81, 27, 10);
  addressEdit_ = Put(new QLineEdit(this), 1080, 43, 80, 40, 14);
  Put(new QLabel("Value", this), -1, 90, 81, 19, 8);
  valueEdit_ = Put(new QLineEdit(this), 1081, 120, 80, 40, 14);
  auto* set = button(1082, "Set", 177, 80, 42, 14);
  auto* upgrade = button(1084, "升级摄像机程序", 7, 114, 90, 14);
  progress_ = Put(new QProgressBar(this), 1107, 103, 114, 80, 14);
  progress_->setTextVisible(false);
  progress_->setRange(0, 100);
  progress_->setValue(0);
  progressText_ = Put(new QLabel("Static", this), 1108, 195, 117, 65, 8);

  // The opening writes the default texts into their boxes.
  addressEdit_->setText("0x3109");
  valueEdit_->setText("0x84");

  connect(nt, &QPushButton::clicked, this, &DebugDialog::InitNt99141);
  connect(ov, &QPushButton::clicked, this, &DebugDialog::InitOv10633);
  connect(test, &QPushButton::clicked, this, &DebugDialog::WriteTestTable);
  connect(set, &QPushButton::clicked, this, &DebugDialog::WriteOneRegister);
  connect(upgrade, &QPushButton::clicked, this, &DebugDialog::StartUpgrade);
  upgradeTimer_.setInterval(kUpgradeTimerMs);
  connect(&upgradeTimer_, &QTimer::timeout, this, &DebugDialog::UpdateProgress);
}

QWidget* DebugDialog::Control(int controlId) const {
  // findChild searches the whole tree below the dialog, which matters because the layouts move the
  // buttons into the group boxes. It returns null for an unknown id.
  return findChild<QWidget*>(QString::number(controlId));
}

void DebugDialog::InitNt99141() {
  initResult_->clear();
  if (InitSensor(SensorModel::Nt99141, captureHandle_, prompts_, pacer_)) {
    initResult_->setText(Text(kDoneText));
  }
}

void DebugDialog::InitOv10633() {
  initResult_->clear();
  if (InitSensor(SensorModel::Ov10633, captureHandle_, prompts_, pacer_)) {
    initResult_->setText(Text(kDoneText));
  }
}

void DebugDialog::WriteTestTable() {
  // An earlier "Done" stays after a failure.
  if (TestTable(captureHandle_, prompts_, pacer_)) testResult_->setText(Text(kDoneText));
}

void DebugDialog::WriteOneRegister() {
  SetRegister(captureHandle_, addressEdit_->text().toStdString(),
              valueEdit_->text().toStdString(), pacer_);
}

void DebugDialog::StartUpgrade() {
  // Any running upgrade ends before the file is chosen, whichever dialog started it.
  owner_.StopRunning();
  job_.reset();
  const std::optional<std::string> path = prompts_.OpenFileName();
  if (!path) return;
  job_ = owner_.Start(captureHandle_, *path);
  progress_->setRange(0, 100);
  upgradeTimer_.start();  // restarts a running timer
}

void DebugDialog::UpdateProgress() {
  if (!job_) return;
  const int p = job_->Progress();
  if (p != kUpgradeFailed) progress_->setValue(p);
  progressText_->setText(QString::fromStdString(UpgradeProgressText(p)));
}

}  // namespace tessaro
