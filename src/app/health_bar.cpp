// The health readout's labels, texts and colours.
#include "app/health_bar.h"

#include <QHBoxLayout>
#include <QLabel>

#include "base/ui_basics.h"
#include "link/adapter_list.h"
#include "session/session_events.h"

namespace tessaro {
namespace {

struct CounterRow {
  const char* name;
  Phrase tip;
  std::uint64_t ReceiveStats::*field;
  enum Shown { kAlways, kRealAdapter, kSimulatedBoard } shown = kAlways;
};
// In the order they are shown; the short names are the same in both languages, like "fps".
constexpr std::array<CounterRow, HealthBar::kCounters> kCounterRows{{
    {"lost", health_texts::kLost, &ReceiveStats::framesLost},
    {"missing", health_texts::kMissing, &ReceiveStats::missingHalfLines},
    {"kernel", health_texts::kKernel, &ReceiveStats::kernelDrops, CounterRow::kRealAdapter},
    {"if", health_texts::kInterface, &ReceiveStats::interfaceDrops, CounterRow::kRealAdapter},
    {"trunc", health_texts::kTruncated, &ReceiveStats::truncated},
    {"invalid", health_texts::kInvalid, &ReceiveStats::invalid},
    {"ignored", health_texts::kIgnored, &ReceiveStats::ignored},
    {"range", health_texts::kOutOfRange, &ReceiveStats::outOfRange},
    // No kernel is involved in the simulated board's link: its losses say what they are.
    {"sim", health_texts::kSimulated, &ReceiveStats::simulatedDrops, CounterRow::kSimulatedBoard},
    {"rx_dropped", health_texts::kRxDropped, nullptr, CounterRow::kRealAdapter},
}};

// A short form of the MTU warning for the row; the whole one, with the fix, is its tooltip.
constexpr Phrase kMtuShort{"MTU %1 < %2 (1080p 会被丢弃)", "MTU %1 < %2 (1080p is dropped)"};

}  // namespace

HealthBar::HealthBar(QWidget* parent)
    : QWidget(parent), rates_(new QLabel(this)), condition_(new QLabel(this)) {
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
  layout->addWidget(condition_);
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
  const bool simulated = shown_.adapter == kSimulatedAdapterName;
  for (std::size_t i = 0; i < counters_.size(); ++i) {
    const CounterRow& row = kCounterRows[i];
    const std::optional<std::uint64_t> value =
        row.field != nullptr ? std::optional<std::uint64_t>(shown_.totals.*row.field) : shown_.interfaceRxDropped;
    const bool applies = row.shown == CounterRow::kAlways ||
                         (row.shown == CounterRow::kSimulatedBoard) == simulated;
    counters_[i]->setVisible(!closed && applies && value.has_value());
    counters_[i]->setText(QString("%1 %2").arg(row.name).arg(value.value_or(0)));
    counters_[i]->setToolTip(FromUtf8(Tr(row.tip, english_)));
  }
  // The link's condition in words when it is not simply streaming, and an MTU 1080p cannot use.
  QString condition;
  QString conditionTip;
  const LinkState state = shown_.link.state;
  if (!closed && state != LinkState::kStreaming && state != LinkState::kClosed) {
    condition = FromUtf8(LinkConditionText(shown_.link, shown_.adapter, english_));
  }
  if (!closed && shown_.mtu && *shown_.mtu < kMtuFor1080p) {
    if (!condition.isEmpty()) condition += "  ";
    condition += FromUtf8(Substitute(Tr(kMtuShort, english_), std::to_string(*shown_.mtu),
                                     std::to_string(kMtuFor1080p)));
    conditionTip = FromUtf8(MtuWarningText(shown_.adapter, *shown_.mtu, english_));
  }
  condition_->setText(condition);
  condition_->setToolTip(conditionTip);
  condition_->setVisible(!condition.isEmpty());
  const QString colour = StateColour();
  setStyleSheet(colour.isEmpty() ? QString() : QString("background-color: %1;").arg(colour));
  setToolTip(shown_.state == HealthState::Losses      ? FromUtf8(Tr(kAmber, english_))
             : shown_.state == HealthState::FrameLost ? FromUtf8(Tr(kRed, english_))
                                                      : QString());
}

}  // namespace tessaro
