// The instrument view's picture measurements: the meter and its panel, the region dragged on the
// picture, the reference and the difference picture, and the readout beside "PSNR:".
#include <QApplication>
#include <QCheckBox>
#include <span>
#include <string>

#include "app/instrument_view.h"
#include "app/measurement_panel.h"
#include "app/measurement_texts.h"
#include "app/quality_panel.h"
#include "app/status_line.h"
#include "app/ui_basics.h"
#include "app/video/video_widget.h"
#include "base/prompts.h"

namespace tessaro {

namespace {

namespace texts = measurement_texts;

// The right and bottom edges lie one past the region's last pixel: x 10 with width 20 gives left
// 10 and right 30.
Rect ToRect(const FrameRegion& r) { return Rect{r.x, r.y, r.x + r.width, r.y + r.height}; }
FrameRegion ToRegion(const Rect& r) { return FrameRegion{r.left, r.top, r.Width(), r.Height()}; }

}  // namespace

void InstrumentView::BuildMeasurement() {
  meter_ = std::make_unique<PictureMeter>(*session_, kMeterWindowPeriod);
  meter_->SetRunning(false);  // until the panel is shown or a reference is set
  measureCheck_ = WithControlId(new QCheckBox, kMeasureCheckId);
  measure_ = new MeasurementPanel;
  measure_->hide();
  measure_->SetDifferenceGain(kDefaultDifferenceGain);
  connect(measureCheck_, &QCheckBox::toggled, this, [this](bool on) { SetMeasureShown(on); });
  connect(measure_, &MeasurementPanel::resetPeakRequested, this, [this] { ResetFocusPeak(); });
  connect(measure_, &MeasurementPanel::wholeFrameRequested, this,
          [this] { SetRegion(std::nullopt); });
  connect(measure_, &MeasurementPanel::setReferenceRequested, this, [this] { SetReference(); });
  connect(measure_, &MeasurementPanel::loadReferenceRequested, this, [this] { LoadReference(); });
  connect(measure_, &MeasurementPanel::clearReferenceRequested, this, [this] { ClearReference(); });
  connect(measure_, &MeasurementPanel::differenceToggled, this,
          [this](bool on) { SetDifference(on); });
  quality_ = new QualityPanel;
  quality_->hide();
  for (auto toggled : {&QualityPanel::mtfToggled, &QualityPanel::chartToggled}) {
    connect(quality_, toggled, this, [this] {
      qualityTicks_ = 0;
      qualityMeter_.Forget();  // what is still being measured was asked for with the old choice
      QualityTick();
      UpdateRegionOutline();
    });
  }
}

void InstrumentView::SetMeasureEnglish(bool english) {
  measureCheck_->setText(FromUtf8(Tr(texts::kMeasure, english)));
  measureCheck_->setToolTip(FromUtf8(Tr(texts::kMeasureTip, english)));
  measure_->SetEnglish(english);
  quality_->SetEnglish(english);
}

void InstrumentView::SetMeasureShown(bool shown) {
  if (measureCheck_->isChecked() != shown) measureCheck_->setChecked(shown);
  measure_->setVisible(shown);
  quality_->setVisible(shown);
  if (!shown) pressed_ = dragging_ = false;
  UpdateMeterRunning();
  UpdateRegionOutline();
}

bool InstrumentView::MeasureShown() const { return measureCheck_->isChecked(); }

void InstrumentView::UpdateMeterRunning() {
  // Nobody looks at measurements while the panel is hidden, except the PSNR beside its label;
  // and a picture that stopped coming is no measurement of the board (a frozen one still is).
  meter_->SetRunning((live_ || frozen_) && (MeasureShown() || reading_.referenceSet));
}

void InstrumentView::SetLive(bool live) {
  if (live_ == live) return;
  live_ = live;
  if (meter_) UpdateMeterRunning();
}

void InstrumentView::SetRegion(std::optional<FrameRegion> region) {
  region_ = region;
  meter_->SetRegion(region);
  UpdateRegionOutline();
}

void InstrumentView::UpdateRegionOutline() {
  area_.SetRegion(MeasureShown() && region_ ? std::optional<Rect>(ToRect(*region_)) : std::nullopt);
  // The colour checker's patches as they are sampled, so that the region can be laid on the chart.
  std::vector<Rect> patches;
  if (quality_ != nullptr && MeasureShown() && quality_->ChartOn() && current_.width > 0) {
    const FrameRegion area = region_.value_or(FrameRegion{0, 0, current_.width, current_.height});
    for (const FrameRegion& p : CheckerPatchAreas(area)) patches.push_back(ToRect(p));
  }
  area_.SetPatches(std::move(patches));
}

bool InstrumentView::DragTo(QPoint at) {
  if (!pressed_) return false;
  if (!dragging_) {
    if ((at - pressedAt_).manhattanLength() < QApplication::startDragDistance()) return false;
    dragging_ = true;
    inspector_.UndoPress();  // a drag, not a click: the pin stays as it was before the press
  }
  const std::optional<Rect> dragged =
      FrameRectOfDrag(area_.View(), pressedAt_.x(), pressedAt_.y(), at.x(), at.y());
  if (dragged) area_.SetRegion(dragged);
  return true;
}

void InstrumentView::PointerReleased(QPoint at) {
  if (dragging_) {
    const std::optional<Rect> dragged =
        FrameRectOfDrag(area_.View(), pressedAt_.x(), pressedAt_.y(), at.x(), at.y());
    if (dragged) {
      SetRegion(ToRegion(*dragged));
    } else {
      UpdateRegionOutline();
    }
  }
  pressed_ = dragging_ = false;
  pressOpen_ = false;
}

void InstrumentView::MeasureTick() {
  if (!meter_) return;
  if (meter_->Latest(reading_)) {
    measure_->Show(reading_);
    const QString psnr = FromUtf8(PsnrReadoutText(reading_.measurement));
    if (psnr != psnrText_) {
      psnrText_ = psnr;
      emit psnrChanged(psnrText_);
    }
    if (!reading_.referenceSet && differenceOn_) SetDifference(false);
    UpdateMeterRunning();
  }
  if (differenceOn_ && meter_->TakeDifference(difference_)) UpdateStill();
  ShowQualityResults();
  if (++qualityTicks_ >= 5) {  // every half second
    qualityTicks_ = 0;
    QualityTick();
  }
}

void InstrumentView::QualityTick() {
  if (!MeasureShown() || (!quality_->MtfOn() && !quality_->ChartOn())) return;
  // The picture the inspector holds: the newest shown frame, or the frozen one.
  if (current_.width <= 0) {
    if (quality_->MtfOn()) quality_->ShowMtf(nullptr);
    if (quality_->ChartOn()) quality_->ShowChart(nullptr);
    return;
  }
  if (quality_->ChartOn()) UpdateRegionOutline();  // the first picture gives the whole frame's size
  QualityRequest request;
  request.width = current_.width;
  request.height = current_.height;
  request.region = region_.value_or(FrameRegion{0, 0, current_.width, current_.height});
  request.mtf = quality_->MtfOn();
  request.chart = quality_->ChartOn();
  const auto bytes =
      static_cast<std::size_t>(current_.width) * static_cast<std::size_t>(current_.height) * 2;
  request.uyvy.assign(current_.bytes.begin(),
                      current_.bytes.begin() + static_cast<std::ptrdiff_t>(bytes));
  qualityMeter_.Submit(std::move(request));
}

void InstrumentView::ShowQualityResults() {
  QualityReading reading;
  if (!qualityMeter_.Take(reading)) return;
  // A measurement switched off since it was asked for stays blank.
  if (reading.mtf && quality_->MtfOn()) quality_->ShowMtf(&*reading.mtf);
  if (reading.chart && quality_->ChartOn()) quality_->ShowChart(&*reading.chart);
}

void InstrumentView::UpdateStill() {
  const InspectedFrame* still = nullptr;
  // The difference picture comes before the frozen frame. Width 0 means none has arrived yet, and
  // until one does the frozen frame or the stream stays in view.
  if (differenceOn_ && difference_.width > 0) {
    still = &difference_;
  } else if (frozen_) {
    still = &current_;
  }
  area_.SetStill(still);
}

void InstrumentView::SetReference() {
  Result<void> set = Result<void>();
  if (frozen_ && current_.width > 0) {
    const auto bytes =
        static_cast<std::size_t>(current_.width) * static_cast<std::size_t>(current_.height) * 2;
    set = meter_->SetReferenceFromFrame(std::span(current_.bytes).first(bytes), current_.width,
                                        current_.height);
  } else {
    set = meter_->SetReferenceFromLatest();
  }
  if (!set.Ok()) {
    ShowReferenceFailure(texts::kReferenceNotSet, set.Reason());
    return;
  }
  ClearReferenceFailure();
  meter_->SetRunning(true);  // the PSNR beside its label goes on with the panel hidden
}

void InstrumentView::ShowReferenceFailure(const Phrase& phrase, const std::string& why) {
  status_.Show([&phrase, why](bool english) { return Substitute(Tr(phrase, english), why); });
  referenceFailure_ = {FromUtf8(Substitute(phrase.chinese, why)),
                       FromUtf8(Substitute(phrase.english, why))};
}

void InstrumentView::ClearReferenceFailure() {
  // An earlier refusal is no longer true; a newer message in the line stays.
  const QString shown = status_.Text();
  if (!shown.isEmpty() && (shown == referenceFailure_.first || shown == referenceFailure_.second)) {
    status_.Clear();
  }
  referenceFailure_ = {};
}

void InstrumentView::LoadReference() {
  const std::optional<std::string> path =
      prompts_.OpenFileName(Tr(texts::kPictureFilter, english_));
  if (!path) return;
  if (Result<void> loaded = meter_->LoadReference(*path); !loaded.Ok()) {
    ShowReferenceFailure(texts::kReferenceNotLoaded, loaded.Reason());
    return;
  }
  ClearReferenceFailure();
  meter_->SetRunning(true);
}

void InstrumentView::ClearReference() {
  // Goes first, so that the difference is off before its reference is dropped. reading_ still says
  // a reference is set until the next reading arrives.
  SetDifference(false);
  meter_->ClearReference();
}

void InstrumentView::SetDifference(bool on) {
  on = on && reading_.referenceSet;  // nothing to take the difference with
  QCheckBox* box = measure_->Difference();
  // A refused request also unticks the box here. If the change comes back as differenceToggled,
  // the nested call does the switching and the next test ends the outer one.
  if (box->isChecked() != on) box->setChecked(on);
  if (on == differenceOn_) return;
  differenceOn_ = on;
  if (!on) difference_.width = 0;  // a later one starts from the meter's next picture
  meter_->SetDifference(on, kDefaultDifferenceGain);
  UpdateStill();
}

void InstrumentView::ResetFocusPeak() { meter_->ResetFocusPeak(); }

}  // namespace tessaro
