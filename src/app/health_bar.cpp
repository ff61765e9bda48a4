// The health readout's labels, texts and colours.
#include "app/health_bar.h"

#include <QHBoxLayout>
#include <QLabel>

#include "base/ui_basics.h"

namespace tessaro {
namespace {

struct CounterRow {
  const char* name;
  Phrase tip;
  std::uint64_t ReceiveStats::*field;
};
// In the order they are shown; the short names are the same in both languages, like "fps".
constexpr std::array<CounterRow, HealthBar::kCounters> kCounterRows{{
    {"lost", health_texts::kLost, &ReceiveStats::framesLost},
    {"missing", health_texts::kMissing, &ReceiveStats::missingHalfLines},
    {"kernel", health_texts::kKernel, &ReceiveStats::kernelDrops},
    {"if", health_texts::kInterface, &ReceiveStats::interfaceDrops},
    {"trunc", health_texts::kTruncated, &ReceiveStats::truncated},
    {"invalid", health_texts::kInvalid, &ReceiveStats::invalid},
    {"ignored", health_texts::kIgnored, &ReceiveStats::ignored},
    {"range", health_texts::kOutOfRange, &ReceiveStats::outOfRange},
}};

}  // namespace

HealthBar::HealthBar(QWidget* parent) : QWidget(parent), rates_(new QLabel(this)) {
  SetControlId(this, kHealthBarId);
  setAutoFillBackground(true);
  setAttribute(Qt::WA_StyledBackground);  // the state's colour fills the whole row
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(4, 1, 4, 1);
  layout->addWidget(rates_);
  for (std::size_t i = 0; i < counters_.size(); ++i) {
    counters_[i] = new QLabel(this);
    layout->addWidget(counters_[i]);
  }
  layout->addStretch(1);
  Show(HealthReadout{});
}

void HealthBar::SetEnglish(bool english) {
  english_ = english;
  ApplyTexts();
}

QString HealthBar::StateColour() const {
  switch (shown_.state) {
    case HealthState::Losses: return "#f0b000";
    case HealthState::FrameLost: return "#e04040";
    default: return {};
  }
}

void HealthBar::Show(const HealthReadout& readout) {
  shown_ = readout;
  ApplyTexts();
}

void HealthBar::ApplyTexts() {
  using namespace health_texts;
  const bool closed = shown_.state == HealthState::Closed;
  rates_->setText(FromUtf8(HealthText(shown_, english_)));
  rates_->setToolTip(closed ? QString()
                            : FromUtf8(Tr(kGeometry, english_)) + "\n" + FromUtf8(Tr(kFps, english_)) + "\n" +
                                  FromUtf8(Tr(kPackets, english_)) + "\n" + FromUtf8(Tr(kBitrate, english_)));
  for (std::size_t i = 0; i < counters_.size(); ++i) {
    counters_[i]->setVisible(!closed);
    counters_[i]->setText(QString("%1 %2").arg(kCounterRows[i].name).arg(shown_.totals.*kCounterRows[i].field));
    counters_[i]->setToolTip(FromUtf8(Tr(kCounterRows[i].tip, english_)));
  }
  const QString colour = StateColour();
  setStyleSheet(colour.isEmpty() ? QString() : QString("background-color: %1;").arg(colour));
  setToolTip(shown_.state == HealthState::Losses      ? FromUtf8(Tr(kAmber, english_))
             : shown_.state == HealthState::FrameLost ? FromUtf8(Tr(kRed, english_))
                                                      : QString());
}

}  // namespace tessaro
