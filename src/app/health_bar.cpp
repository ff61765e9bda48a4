// The health readout's labels, texts, colours and context menu.
#include "app/health_bar.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <algorithm>

#include "app/elided_label.h"
#include "app/ui_basics.h"
#include "link/adapter_list.h"
#include "session/session_events.h"

namespace tessaro {
namespace {

// Shows the link's health as a row of labels: rates, counters, the crop and the link's condition,
// on a background coloured by state. The counters come from a table built at compile time, whose
// row i describes label i. Show, SetCrop and SetEnglish each store their input and call
// ApplyTexts, which rebuilds texts, tips, visibility and colour from the stored values, so they
// can be called in any order. The context menu only emits resetRequested and leaves the counters
// as they are.
struct CounterRow {
  Phrase name;
  Phrase tip;
  std::uint64_t ReceiveStats::*field;  // null: the interface's rx_dropped
  CounterApplies applies = CounterApplies::kAlways;
};

// In the order they are shown: the stream's counters in their row places, then the interface's
// rx_dropped.
constexpr std::array<CounterRow, HealthBar::kCounters> MakeCounterRows() {
  std::array<CounterRow, HealthBar::kCounters> rows{};
  for (int place = 0; place < kRowCounters; ++place) {
    const StreamCounter& c = RowCounter(place);
    rows[static_cast<std::size_t>(place)] = {c.name, c.help, c.member, c.applies};
  }
  // Takes the slot after the stream's counters. The null member tells ApplyTexts to read
  // interfaceRxDropped instead of the totals.
  rows[kRowCounters] = {health_texts::kRxDroppedName, health_texts::kRxDropped, nullptr,
                        CounterApplies::kRealAdapter};
  return rows;
}
// A larger kCounters would leave blank rows at the end, and a smaller one has no slot for the
// interface's counter.
static_assert(HealthBar::kCounters == kRowCounters + 1);
constexpr std::array<CounterRow, HealthBar::kCounters> kCounterRows = MakeCounterRows();

QString SizeText(int width, int height) { return QString("%1x%2").arg(width).arg(height); }

}  // namespace

HealthBar::HealthBar(QWidget* parent)
    : QWidget(parent),
      rates_(new QLabel(this)),
      crop_(new ElidedLabel(Qt::ElideRight, this)),
      condition_(new ElidedLabel(Qt::ElideRight, this)) {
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
  // The stretch takes up the spare width, keeping the crop and condition labels at the right.
  layout->addStretch(1);
  layout->addWidget(crop_);
  crop_->hide();
  layout->addWidget(condition_);
  condition_->hide();
  // Every label as high as the highest text of either language: a switch of language must not
  // change the row's height and move what lies around it.
  QLabel probe;
  int height = 0;
  for (const bool english : {false, true}) {
    for (const Phrase& phrase :
         {health_texts::kClosed, health_texts::kIdle, health_texts::kCropped}) {
      probe.setText(FromUtf8(Tr(phrase, english)));
      height = std::max(height, probe.sizeHint().height());
    }
    for (const CounterRow& row : kCounterRows) {
      // Measured with a number behind the name, as the counters are shown.
      probe.setText(FromUtf8(Tr(row.name, english)) + " 0");
      height = std::max(height, probe.sizeHint().height());
    }
  }
  rates_->setMinimumHeight(height);
  crop_->setMinimumHeight(height);
  condition_->setMinimumHeight(height);
  for (QLabel* counter : counters_) counter->setMinimumHeight(height);
  // Fills the labels from a default readout, so the bar has its texts before the first real one
  // arrives.
  Show(HealthReadout{});
}

void HealthBar::SetEnglish(bool english) {
  english_ = english;
  ApplyTexts();
}

void HealthBar::SetCrop(int shownWidth, int shownHeight, int frameWidth, int frameHeight) {
  const std::array<int, 4> sizes{shownWidth, shownHeight, frameWidth, frameHeight};
  // Repeating the same sizes costs nothing; otherwise each call would set all texts and the style
  // sheet again.
  if (sizes == cropSizes_) return;
  cropSizes_ = sizes;
  ApplyTexts();
}

QString HealthBar::StateColour() const {
  switch (shown_.state) {
    case HealthState::Losses:
      return "#f0b000";
    case HealthState::FrameLost:
      return "#e04040";
    default:
      // No colour: ApplyTexts then clears the style sheet, which takes away the colour of an
      // earlier state.
      return {};
  }
}

void HealthBar::Show(const HealthReadout& readout) {
  shown_ = readout;
  ApplyTexts();
}

// Closed overrides the rest: counters, crop and condition are hidden whatever values are still
// stored.
void HealthBar::ApplyTexts() {
  using namespace health_texts;
  const bool closed = shown_.state == HealthState::Closed;
  rates_->setText(FromUtf8(HealthText(shown_, english_)));
  rates_->setToolTip(
      closed ? QString()
             : FromUtf8(Tr(kGeometry, english_)) + "\n" + FromUtf8(Tr(kFps, english_)) + "\n" +
                   FromUtf8(Tr(kPackets, english_)) + "\n" + FromUtf8(Tr(kBitrate, english_)));
  const bool simulated = shown_.adapter == kSimulatedAdapterName;
  for (std::size_t i = 0; i < counters_.size(); ++i) {
    const CounterRow& row = kCounterRows[i];
    // A stream counter has a value in every readout; the interface's may be missing, and its label
    // is then hidden rather than shown as 0.
    const std::optional<std::uint64_t> value =
        row.field != nullptr ? std::optional<std::uint64_t>(shown_.totals.*row.field)
                             : shown_.interfaceRxDropped;
    // On a real adapter simulated is false: a kRealAdapter row gives false == false and shows, a
    // kSimulatedBoard row gives true == false and hides. On the simulated board it is the other
    // way round.
    const bool applies = row.applies == CounterApplies::kAlways ||
                         (row.applies == CounterApplies::kSimulatedBoard) == simulated;
    counters_[i]->setVisible(!closed && applies && value.has_value());
    counters_[i]->setText(
        QString("%1 %2").arg(FromUtf8(Tr(row.name, english_))).arg(value.value_or(0)));
    counters_[i]->setToolTip(FromUtf8(Tr(row.tip, english_)));
  }
  // The link's condition in words when it is not simply streaming, and an MTU 1080p cannot use.
  QString condition;
  QString conditionTip;
  const LinkState state = shown_.link.state;
  if (!closed && state != LinkState::kStreaming && state != LinkState::kClosed &&
      state != LinkState::kIdle) {
    condition = FromUtf8(LinkConditionText(shown_.link, shown_.adapter, english_));
  }
  // An unknown MTU gives no warning. A short one is added after any link condition, two spaces
  // apart, as both share one label.
  if (!closed && shown_.mtu && *shown_.mtu < kMtuFor1080p) {
    if (!condition.isEmpty()) condition += "  ";
    condition += FromUtf8(Substitute(Tr(kMtuShort, english_), std::to_string(*shown_.mtu),
                                     std::to_string(kMtuFor1080p)));
    conditionTip = FromUtf8(MtuWarningText(shown_.adapter, *shown_.mtu, english_));
  }
  condition_->SetFullText(condition);
  // The label adds this tip to the whole text when it has to shorten it, so neither is lost in a
  // narrow window.
  condition_->SetPlainTip(conditionTip);
  condition_->setVisible(!condition.isEmpty());
  // A shown width of 0 means there is no crop to report.
  const bool cropped = !closed && cropSizes_[0] > 0;
  crop_->setVisible(cropped);
  crop_->SetFullText(
      cropped ? FromUtf8(Substitute(Tr(kCropped, english_),
                                    SizeText(cropSizes_[0], cropSizes_[1]).toStdString(),
                                    SizeText(cropSizes_[2], cropSizes_[3]).toStdString()))
              : QString());
  const QString colour = StateColour();
  setStyleSheet(colour.isEmpty() ? QString() : QString("background-color: %1;").arg(colour));
  const QString stateTip = shown_.state == HealthState::Losses      ? FromUtf8(Tr(kAmber, english_))
                           : shown_.state == HealthState::FrameLost ? FromUtf8(Tr(kRed, english_))
                                                                    : QString();
  const QString resetTip = FromUtf8(Tr(kResetTip, english_));
  // The reset hint is always there; a coloured state puts its explanation above it.
  setToolTip(stateTip.isEmpty() ? resetTip : stateTip + "\n" + resetTip);
}

void HealthBar::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  bool chosen = false;
  QAction* reset = menu.addAction(FromUtf8(Tr(health_texts::kResetCounters, english_)));
  // Capturing the local by reference works because exec returns only after the menu has closed.
  // Leaving the menu without a choice keeps chosen false.
  connect(reset, &QAction::triggered, &menu, [&] { chosen = true; });
  menu.exec(event->globalPos());
  // Acted on once the menu has gone, as the window's own menu does.
  if (chosen) emit resetRequested();
  // Accepted so that the event does not go on to the parent widget and its own menu.
  event->accept();
}

}  // namespace tessaro
