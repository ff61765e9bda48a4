// The measurement panel's widgets and the texts of a reading, in either language.
#include "app/measurement_panel.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "app/focus_chart.h"
#include "app/measurement_texts.h"
#include "app/ui_basics.h"

namespace tessaro {

namespace texts = measurement_texts;

namespace {

// Builds its widgets once and then rewrites all their texts from stored state. Show copies a
// reading into shown_ and passes the focus history on to the chart; the setters change the
// language or the gain, and each of these paths ends in ApplyTexts. The buttons and the box change
// no measurement here: they only emit the panel's signals, and the result comes back with a later
// reading. ApplyTexts touches every label and button, so the constructor must create them all
// before its first call.
constexpr std::array<const char*, MeasurementPanel::kChannels> kChannelNames = {"Y", "U", "V",
                                                                                "R", "G", "B"};

// The pattern must hold exactly one floating-point conversion, as nothing checks it against the
// argument. A result over 47 characters is cut off but still terminated.
std::string Format(const char* pattern, double value) {
  char text[48];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

// A figure that may be infinite: the SNR of a flat region, or of black level 0.
std::string Decibels(double value) {
  // Tested first, as printf would write "inf". By 20·log10(mean/σ), σ = 0 under a positive mean
  // gives plus infinity and a mean of 0 gives minus infinity. A finite 38.0618 becomes "38.06 dB".
  if (std::isinf(value)) return value > 0 ? "\u221E" : "\u2212\u221E";
  return Format("%.2f dB", value);
}

std::string CellText(const ChannelStats& s, int column) {
  switch (column) {
    case 0:
      return Format("%.2f", s.mean);
    case 1:
      return Format("%.2f", s.sigma);
    case 2:
      return std::to_string(s.min);
    case 3:
      return std::to_string(s.max);
    case 4:
      return Format("%.2f%%", 100 * s.zeroShare);
    default:
      return Format("%.2f%%", 100 * s.fullShare);
  }
}

std::string SizeText(int width, int height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

}  // namespace

// The widgets are created without a parent; they become children of the panel, and so are owned by
// it, when their layouts are added to the row installed on it.
MeasurementPanel::MeasurementPanel(QWidget* parent) : QWidget(parent) {
  SetControlId(this, kMeasurePanelId);
  auto* table = new QGridLayout;
  table->setHorizontalSpacing(12);
  for (int c = 0; c < kColumns; ++c) {
    headers_[static_cast<std::size_t>(c)] = new QLabel;
    // Grid row 0 holds the headers and column 0 the channel names, so every figure sits one row
    // and one column further on than its index.
    table->addWidget(headers_[static_cast<std::size_t>(c)], 0, c + 1, Qt::AlignRight);
  }
  for (int channel = 0; channel < kChannels; ++channel) {
    table->addWidget(new QLabel(kChannelNames[static_cast<std::size_t>(channel)]), channel + 1, 0);
    for (int c = 0; c < kColumns; ++c) {
      auto* cell = new QLabel("-");
      cell->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      // Lets a figure be selected and copied.
      cell->setTextInteractionFlags(Qt::TextSelectableByMouse);
      cells_[static_cast<std::size_t>(channel)][static_cast<std::size_t>(c)] = cell;
      table->addWidget(cell, channel + 1, c + 1);
    }
  }

  snr_ = new QLabel;
  focus_ = new QLabel;
  peak_ = new QLabel;
  region_ = new QLabel;
  reference_ = new QLabel;
  problem_ = new QLabel;
  problem_->setWordWrap(true);
  resetPeak_ = WithControlId(new QPushButton, kResetPeakButtonId);
  wholeFrame_ = WithControlId(new QPushButton, kWholeFrameButtonId);
  setReference_ = WithControlId(new QPushButton, kSetReferenceButtonId);
  loadReference_ = WithControlId(new QPushButton, kLoadReferenceButtonId);
  clearReference_ = WithControlId(new QPushButton, kClearReferenceButtonId);
  difference_ = WithControlId(new QCheckBox, kDifferenceCheckId);
  // Stays disabled until Show receives a reading with a reference.
  difference_->setEnabled(false);
  for (QPushButton* b : {resetPeak_, wholeFrame_, setReference_, loadReference_, clearReference_})
    b->setAutoDefault(false);
  chart_ = new FocusChart;

  auto* figures = new QVBoxLayout;
  figures->addWidget(snr_);
  figures->addWidget(focus_);
  auto* peakRow = new QHBoxLayout;
  peakRow->addWidget(peak_, 1);
  peakRow->addWidget(resetPeak_);
  figures->addLayout(peakRow);
  auto* regionRow = new QHBoxLayout;
  regionRow->addWidget(region_, 1);
  regionRow->addWidget(wholeFrame_);
  figures->addLayout(regionRow);
  figures->addStretch(1);

  auto* referenceColumn = new QVBoxLayout;
  referenceColumn->addWidget(setReference_);
  referenceColumn->addWidget(loadReference_);
  referenceColumn->addWidget(clearReference_);
  referenceColumn->addWidget(difference_);
  referenceColumn->addWidget(reference_);
  referenceColumn->addWidget(problem_);
  referenceColumn->addStretch(1);

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->addLayout(table);
  row->addLayout(figures);
  // The only item of the row with a stretch, so the chart takes the spare width.
  row->addWidget(chart_, 1);
  row->addLayout(referenceColumn);

  connect(resetPeak_, &QPushButton::clicked, this, &MeasurementPanel::resetPeakRequested);
  connect(wholeFrame_, &QPushButton::clicked, this, &MeasurementPanel::wholeFrameRequested);
  connect(setReference_, &QPushButton::clicked, this, &MeasurementPanel::setReferenceRequested);
  connect(loadReference_, &QPushButton::clicked, this, &MeasurementPanel::loadReferenceRequested);
  connect(clearReference_, &QPushButton::clicked, this, &MeasurementPanel::clearReferenceRequested);
  // toggled also fires when code changes the box, so the uncheck in Show is reported to listeners
  // like a user's click.
  connect(difference_, &QCheckBox::toggled, this, &MeasurementPanel::differenceToggled);
  // Each control as wide as its wider text in the two languages: a switch moves nothing.
  const std::array<QWidget*, 6> controls = {resetPeak_,     wholeFrame_,     setReference_,
                                            loadReference_, clearReference_, difference_};
  // The length is taken from the controls array, so the two stay equal when a control is added.
  std::array<int, std::tuple_size_v<decltype(controls)>> widths{};
  for (const bool english : {true, false}) {
    english_ = english;
    // Called directly rather than through SetEnglish, since the chart's language has no effect on
    // these widths. A button needing 80 pixels in one language and 96 in the other ends with a
    // minimum of 96.
    ApplyTexts();
    for (std::size_t i = 0; i < controls.size(); ++i)
      widths[i] = std::max(widths[i], controls[i]->sizeHint().width());
  }
  for (std::size_t i = 0; i < controls.size(); ++i) controls[i]->setMinimumWidth(widths[i]);
  // Brings the chart into line with the panel's starting language, which the loop above did not
  // touch.
  SetEnglish(false);
}

void MeasurementPanel::SetEnglish(bool english) {
  english_ = english;
  chart_->SetEnglish(english);
  ApplyTexts();
}

// The gain appears only in the difference box's tooltip; the picture itself is not changed from
// here.
void MeasurementPanel::SetDifferenceGain(int gain) {
  gain_ = gain;
  ApplyTexts();
}

// Copies the reading field by field and leaves out the history, which only the chart needs. A
// later language or gain change can then redraw the texts without a new reading.
void MeasurementPanel::Show(const PictureReading& reading) {
  shown_.width = reading.width;
  shown_.height = reading.height;
  shown_.region = reading.region;
  shown_.measurement = reading.measurement;
  shown_.hasPeak = reading.hasPeak;
  shown_.focusPeak = reading.focusPeak;
  shown_.referenceSet = reading.referenceSet;
  shown_.referenceWidth = reading.referenceWidth;
  shown_.referenceHeight = reading.referenceHeight;
  shown_.referenceFromFile = reading.referenceFromFile;
  shown_.referenceProblem = reading.referenceProblem;
  chart_->Show(reading.history, reading.hasPeak, reading.focusPeak);
  // Without a reference there is nothing to take the difference with.
  if (!reading.referenceSet && difference_->isChecked()) difference_->setChecked(false);
  difference_->setEnabled(reading.referenceSet);
  ApplyTexts();
}

// Rewrites every text on each call, whatever changed, so it can be called at any time after
// construction and in any order with the setters.
void MeasurementPanel::ApplyTexts() {
  const bool english = english_;
  const QString tableTip = FromUtf8(Tr(texts::kTableTip, english));
  for (int c = 0; c < kColumns; ++c) {
    headers_[static_cast<std::size_t>(c)]->setText(
        FromUtf8(Tr(texts::kColumns[static_cast<std::size_t>(c)], english)));
    headers_[static_cast<std::size_t>(c)]->setToolTip(tableTip);
  }
  const FrameMeasurement& m = shown_.measurement;
  // The order must match kChannelNames, or figures would stand beside the wrong channel. The
  // pointers lead into shown_ and are used only within this call.
  const std::array<const ChannelStats*, kChannels> channels = {&m.y, &m.u, &m.v, &m.r, &m.g, &m.b};
  // Needs both a picture and at least one Y sample; otherwise the cells and the SNR show a dash
  // rather than zeros that look like results.
  const bool measured = shown_.width > 0 && m.y.count > 0;
  for (int channel = 0; channel < kChannels; ++channel) {
    for (int c = 0; c < kColumns; ++c) {
      QLabel* cell = cells_[static_cast<std::size_t>(channel)][static_cast<std::size_t>(c)];
      cell->setText(measured ? FromUtf8(CellText(*channels[static_cast<std::size_t>(channel)], c))
                             : QString("-"));
      cell->setToolTip(tableTip);
    }
  }
  snr_->setText(FromUtf8(Substitute(Tr(texts::kSnr, english), measured ? Decibels(m.snrY) : "-")));
  snr_->setToolTip(FromUtf8(Tr(texts::kSnrTip, english)));
  // The focus score has its own pixel count, so it can be a dash while the statistics are shown.
  const bool focused = measured && m.focusPixels > 0;
  focus_->setText(
      FromUtf8(Substitute(Tr(texts::kFocus, english), focused ? Format("%.1f", m.focus) : "-")));
  // Does not depend on the current measurement: a recorded peak stays visible while the present
  // score is a dash.
  peak_->setText(FromUtf8(Substitute(Tr(texts::kFocusPeak, english),
                                     shown_.hasPeak ? Format("%.1f", shown_.focusPeak) : "-")));
  for (QLabel* l : {focus_, peak_}) l->setToolTip(FromUtf8(Tr(texts::kFocusTip, english)));
  resetPeak_->setText(FromUtf8(Tr(texts::kResetPeak, english)));
  resetPeak_->setToolTip(FromUtf8(Tr(texts::kResetPeakTip, english)));

  if (shown_.region && measured) {
    // The position and size come from the measurement, so the text names the region the figures
    // were taken over, such as "16,32 320x240".
    const FrameRegion& r = m.region;
    region_->setText(FromUtf8(Substitute(
        Tr(texts::kRegion, english),
        std::to_string(r.x) + "," + std::to_string(r.y) + " " + SizeText(r.width, r.height))));
  } else {
    region_->setText(FromUtf8(Tr(texts::kRegionWhole, english)));
  }
  wholeFrame_->setText(FromUtf8(Tr(texts::kWholeFrame, english)));
  wholeFrame_->setToolTip(FromUtf8(Tr(texts::kWholeFrameTip, english)));
  region_->setToolTip(wholeFrame_->toolTip());

  setReference_->setText(FromUtf8(Tr(texts::kSetReference, english)));
  setReference_->setToolTip(FromUtf8(Tr(texts::kSetReferenceTip, english)));
  loadReference_->setText(FromUtf8(Tr(texts::kLoadReference, english)));
  loadReference_->setToolTip(FromUtf8(Tr(texts::kLoadReferenceTip, english)));
  clearReference_->setText(FromUtf8(Tr(texts::kClearReference, english)));
  difference_->setText(FromUtf8(Tr(texts::kDifference, english)));
  const std::string differenceTip =
      Substitute(Tr(texts::kDifferenceTip, english), std::to_string(gain_));
  // Without a reference the reason is appended in parentheses, so the disabled box explains
  // itself.
  difference_->setToolTip(FromUtf8(
      shown_.referenceSet ? differenceTip
                          : differenceTip + " (" +
                                std::string(Tr(texts::kDifferenceNeedsReference, english)) + ")"));
  if (!shown_.referenceSet) {
    reference_->setText(FromUtf8(Tr(texts::kReferenceNone, english)));
  } else {
    reference_->setText(FromUtf8(Substitute(
        Tr(shown_.referenceFromFile ? texts::kReferenceFile : texts::kReferenceFrame, english),
        SizeText(shown_.referenceWidth, shown_.referenceHeight))));
  }
  // Set on every pass, so a problem from an earlier reading does not linger once a newer one has
  // replaced it.
  problem_->setText(FromUtf8(shown_.referenceProblem));
}

// The indices are not checked: channel and column must both be 0 to 5. Cell(0, 0) is the mean of
// Y.
QString MeasurementPanel::Cell(int channel, int column) const {
  return cells_[static_cast<std::size_t>(channel)][static_cast<std::size_t>(column)]->text();
}
// This and the readouts below return the whole label with its caption in the current language,
// such as "SNR (Y): -" when nothing is measured.
QString MeasurementPanel::SnrText() const { return snr_->text(); }
QString MeasurementPanel::FocusText() const { return focus_->text(); }
QString MeasurementPanel::PeakText() const { return peak_->text(); }
QString MeasurementPanel::RegionText() const { return region_->text(); }
QString MeasurementPanel::ReferenceText() const { return reference_->text(); }

}  // namespace tessaro
