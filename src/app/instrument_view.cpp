// The instruments' widgets, their timers and the inspector's, zoom's and freeze's rules (the
// measurements' are in instrument_view_measure.cpp).
#include "app/instrument_view.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <algorithm>
#include <string>

#include "app/health_bar.h"
#include "app/instrument_texts.h"
#include "app/ui_basics.h"
#include "app/video/navigator_widget.h"
#include "app/video/scope_panel.h"
#include "app/video/video_widget.h"

namespace tessaro {

namespace {

namespace texts = instrument_texts;

}  // namespace

InstrumentView::InstrumentView(BenchSession& session, VideoWidget& area, NavigatorWidget& navigator,
                               Prompts& prompts, StatusLine& status, QObject* parent)
    : QObject(parent),
      session_(&session),
      area_(area),
      navigator_(navigator),
      prompts_(prompts),
      status_(status) {
  frameScopes_.Prepare(scopeResult_);
  session_->AddFrameTap(&store_);

  health_ = new HealthBar;
  scopes_ = new ScopePanel;
  scopes_->hide();

  toolRow_ = new QWidget;
  inspector_ = WithControlId(new QLabel, kInspectorLabelId);
  inspector_->setMinimumWidth(380);
  inspector_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  zoom_ = WithControlId(new QComboBox, kZoomComboId);
  for (std::size_t i = 0; i < texts::kZoomChoices.size(); ++i) zoom_->addItem(QString());
  marksCheck_ = WithControlId(new QCheckBox, kMarksCheckId);
  scopesCheck_ = WithControlId(new QCheckBox, kScopesCheckId);
  freeze_ = WithControlId(new QPushButton, kFreezeButtonId);
  freeze_->setCheckable(true);
  freeze_->setAutoDefault(false);
  BuildMeasurement();
  auto* row = new QHBoxLayout(toolRow_);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(inspector_, 1);
  row->addWidget(zoom_);
  row->addWidget(marksCheck_);
  row->addWidget(scopesCheck_);
  row->addWidget(measureCheck_);
  row->addWidget(freeze_);

  // Freeze has a key of its own that no control takes; Space, which presses or ticks the focused
  // control, freezes only while the picture has the focus (a click on it gives it).
  auto* freezeKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), toolRow_);
  freezeKey->setContext(Qt::WindowShortcut);
  connect(freezeKey, &QShortcut::activated, freeze_, &QPushButton::click);
  area_.installEventFilter(this);
  connect(freeze_, &QPushButton::toggled, this, [this](bool on) { SetFrozen(on); });
  connect(health_, &HealthBar::resetRequested, this, [this] { ResetCounters(); });
  connect(zoom_, &QComboBox::currentIndexChanged, this,
          [this](int index) { SetZoom(static_cast<ZoomMode>(index)); });
  connect(marksCheck_, &QCheckBox::toggled, this, [this](bool on) { SetMarks(on); });
  connect(scopesCheck_, &QCheckBox::toggled, this, [this](bool on) { SetScopesShown(on); });
  connect(&area_, &VideoWidget::pointerMoved, this, [this](QPoint at) { PointerMoved(at); });
  connect(&area_, &VideoWidget::pointerPressed, this, [this](QPoint at) { PointerPressed(at); });
  connect(&area_, &VideoWidget::pointerReleased, this, [this](QPoint at) { PointerReleased(at); });
  connect(&area_, &VideoWidget::pointerLeft, this, [this] { PointerLeft(); });
  connect(&navigator_, &NavigatorWidget::selectionDragged, this, [this] { NavigatorMoved(); });
  connect(&healthTimer_, &QTimer::timeout, this, [this] { HealthTick(); });
  connect(&frameTimer_, &QTimer::timeout, this, [this] { FrameTick(); });

  // Over the OpenGL window the navigator must be a window of its own to be drawn on top.
  if (area_.Presentation() == VideoPresentation::kOpenGl)
    navigator_.setAttribute(Qt::WA_NativeWindow);

  SetEnglish(false);
  HealthTick();
  healthTimer_.start(kHealthTickMs);
  frameTimer_.start(kFrameTickMs);
}

InstrumentView::~InstrumentView() { Detach(); }

void InstrumentView::Detach() {
  Stop();
  if (meter_) meter_->Stop();  // its worker and its tap go before the session
  if (session_ != nullptr) session_->RemoveFrameTap(&store_);
  session_ = nullptr;
}

QWidget* InstrumentView::HealthRow() const { return health_; }

void InstrumentView::Stop() {
  healthTimer_.stop();
  frameTimer_.stop();
}

void InstrumentView::SetEnglish(bool english) {
  english_ = english;
  health_->SetEnglish(english);
  scopes_->SetEnglish(english);
  for (std::size_t i = 0; i < texts::kZoomChoices.size(); ++i) {
    zoom_->setItemText(static_cast<int>(i), FromUtf8(Tr(texts::kZoomChoices[i], english)));
  }
  zoom_->setToolTip(FromUtf8(Tr(texts::kZoomTip, english)));
  marksCheck_->setText(FromUtf8(Tr(texts::kMarks, english)));
  marksCheck_->setToolTip(FromUtf8(Tr(texts::kMarksTip, english)));
  scopesCheck_->setText(FromUtf8(Tr(texts::kScopes, english)));
  scopesCheck_->setToolTip(FromUtf8(Tr(texts::kScopesTip, english)));
  freeze_->setText(FromUtf8(Tr(texts::kFreeze, english)));
  freeze_->setToolTip(FromUtf8(Tr(texts::kFreezeTip, english)));
  inspector_->setToolTip(FromUtf8(Tr(texts::kInspectorTip, english)));
  SetMeasureEnglish(english);
  ShowInspector();
}

void InstrumentView::SetFullScreen(bool on) {
  fullScreen_ = on;
  // The controls are covered: the keys go to the picture, so that Space freezes there.
  if (on) area_.setFocus(Qt::OtherFocusReason);
  UpdateNavigator();
}

bool InstrumentView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &area_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier) {
      if (!key->isAutoRepeat()) freeze_->click();
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// Health and frames

void InstrumentView::HealthTick() {
  UpdateCropNotice();
  if (session_ == nullptr || !session_->IsOpen()) {
    health_->Show(streamHealth_.Closed());
    return;
  }
  const FrameGeometry geometry = session_->Geometry();
  HealthReadout readout = streamHealth_.Update(session_->Stats(), area_.PaintedFrames(),
                                               geometry.width, geometry.height);
  // What the link is doing, in words, whenever it is not simply streaming.
  readout.link = session_->Condition();
  readout.adapter = session_->AdapterName();
  readout.mtu = session_->Mtu();
  readout.interfaceRxDropped = session_->InterfaceRxDropped();
  health_->Show(readout);
}

void InstrumentView::ResetCounters() {
  if (session_ != nullptr) session_->ResetCounters();
  streamHealth_.Reset();
  HealthTick();
}

void InstrumentView::UpdateCropNotice() {
  const ViewPlacement view = area_.View();
  const int w = area_.ShownWidth(), h = area_.ShownHeight();
  if (FitViewCrops(view, area_.Zoom(), w, h)) {
    health_->SetCrop(view.source.Width(), view.source.Height(), w, h);
  } else {
    health_->SetCrop(0, 0, 0, 0);
  }
}

void InstrumentView::FrameTick() {
  MeasureTick();
  store_.Request();  // copied by the display thread with its next frame
  if (frozen_) {
    if (scopesStale_) ApplyFrame();
    return;
  }
  if (store_.Take(current_)) {
    scopesStale_ = true;
    ApplyFrame();
  }
}

void InstrumentView::ApplyFrame() {
  if (!scopes_->isHidden() && scopesStale_) {
    frameScopes_.Compute(current_.width > 0 ? current_.bytes.data() : nullptr, current_.width,
                         current_.height, scopeResult_);
    scopes_->Show(scopeResult_);
    scopesStale_ = false;
  }
  area_.SetMissingLines(marks_ && current_.width > 0 ? &current_.received : nullptr,
                        current_.height);
  ShowInspector();
  UpdateNavigator();
  UpdateCropNotice();
}

void InstrumentView::SetFrozen(bool frozen) {
  if (frozen == frozen_) return;
  if (frozen && store_.Take(current_)) scopesStale_ = true;  // the newest copy there is
  frozen_ = frozen;
  if (freeze_->isChecked() != frozen) freeze_->setChecked(frozen);
  // The measurements follow the picture: the frozen frame while frozen.
  if (frozen && current_.width > 0) {
    const auto bytes =
        static_cast<std::size_t>(current_.width) * static_cast<std::size_t>(current_.height) * 2;
    (void)meter_->HoldFrame(std::span(current_.bytes).first(bytes), current_.width,
                            current_.height);
  } else if (!frozen) {
    meter_->ReleaseFrame();
  }
  UpdateStill();
  ApplyFrame();
}

bool InstrumentView::CopyFrozenFrame(std::vector<std::uint8_t>& out, int& width,
                                     int& height) const {
  if (!frozen_ || current_.width <= 0) return false;
  width = current_.width;
  height = current_.height;
  const auto bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 2;
  out.assign(current_.bytes.begin(), current_.bytes.begin() + static_cast<std::ptrdiff_t>(bytes));
  return true;
}

void InstrumentView::SetMarks(bool on) {
  marks_ = on;
  if (marksCheck_->isChecked() != on) marksCheck_->setChecked(on);
  ApplyFrame();
}

void InstrumentView::SetScopesShown(bool shown) {
  if (scopesCheck_->isChecked() != shown) scopesCheck_->setChecked(shown);
  scopes_->setVisible(shown);
  scopesStale_ = true;
  if (shown) ApplyFrame();
}

// ---------------------------------------------------------------------------------------------
// Zoom and the navigator

bool InstrumentView::ScopesShown() const { return scopesCheck_->isChecked(); }

ZoomMode InstrumentView::Zoom() const { return area_.Zoom(); }

void InstrumentView::SetZoom(ZoomMode mode) {
  if (zoom_->currentIndex() != static_cast<int>(mode))
    zoom_->setCurrentIndex(static_cast<int>(mode));
  // Zooming in from a fitted view starts at the middle of the frame.
  if (ZoomFactor(area_.Zoom()) == 0 && ZoomFactor(mode) != 0) {
    area_.SetCentre(FramePoint{area_.ShownWidth() / 2, area_.ShownHeight() / 2});
  }
  area_.SetZoom(mode);
  UpdateNavigator();
  UpdateCropNotice();
}

Rect InstrumentView::NavigatorBounds() const {
  // The whole frame at the navigator's width, its aspect kept.
  const int w = area_.ShownWidth(), h = area_.ShownHeight();
  if (w <= 0 || h <= 0) return Rect{0, 0, navigator_.width(), navigator_.height()};
  return Rect{0, 0, navigator_.width(), navigator_.width() * h / w};
}

void InstrumentView::UpdateNavigator() {
  const bool zoomed = ZoomFactor(area_.Zoom()) != 0;
  navigator_.setVisible(zoomed && !fullScreen_);
  if (!zoomed || fullScreen_) return;
  navigator_.raise();
  const Rect bounds = NavigatorBounds();
  navigator_.SetBounds(bounds);
  // As high as the frame it shows: nothing of the window's background around it.
  if (navigator_.height() != bounds.Height())
    navigator_.resize(navigator_.width(), bounds.Height());
  const int w = area_.ShownWidth(), h = area_.ShownHeight();
  if (w <= 0 || h <= 0) return;
  const Rect source = area_.View().source;
  navigator_.SetSelection(Rect{source.left * bounds.Width() / w, source.top * bounds.Height() / h,
                               source.right * bounds.Width() / w,
                               source.bottom * bounds.Height() / h});
  // The whole frame, small: converted from the inspected copy at the tick's rate.
  if (current_.width > 0 && bounds.Width() > 0 && bounds.Height() > 0) {
    QImage picture(bounds.Width(), bounds.Height(), QImage::Format_RGB32);
    if (thumbnailScaler_.Draw(current_.bytes.data(), current_.width, current_.height,
                              current_.width * 2, Rect{0, 0, current_.width, current_.height},
                              reinterpret_cast<std::uint32_t*>(picture.bits()),
                              static_cast<int>(picture.bytesPerLine()), picture.width(),
                              picture.height())) {
      navigator_.SetPicture(picture);
    }
  }
  navigator_.update();
}

void InstrumentView::NavigatorMoved() {
  const Rect bounds = navigator_.Bounds();
  const Rect selection = navigator_.Selection();
  const int w = area_.ShownWidth(), h = area_.ShownHeight();
  if (bounds.Empty() || w <= 0 || h <= 0) return;
  // The selection's centre in frame pixels; pushed against an edge, the view goes to that edge
  // (the view itself keeps inside the frame), so rounding never leaves a sliver unreachable.
  auto centre = [](int first, int end, int boundsFirst, int boundsEnd, int frame) {
    if (first <= boundsFirst) return 0;
    if (end >= boundsEnd) return frame;
    return (first + end - 2 * boundsFirst) * frame / (2 * (boundsEnd - boundsFirst));
  };
  area_.SetCentre(
      FramePoint{centre(selection.left, selection.right, bounds.left, bounds.right, w),
                 centre(selection.top, selection.bottom, bounds.top, bounds.bottom, h)});
  if (pixel_ && !pinned_) pixel_.reset();  // the picture moved under the pointer
  ShowInspector();
}

// ---------------------------------------------------------------------------------------------
// Pixel inspector

void InstrumentView::PointerMoved(QPoint at) {
  if (DragTo(at)) return;
  if (pinned_) return;
  pixel_ = FramePixelAt(area_.View(), at.x(), at.y());
  ShowInspector();
}

void InstrumentView::PointerPressed(QPoint at) {
  const std::optional<FramePoint> point = FramePixelAt(area_.View(), at.x(), at.y());
  if (!point) return;
  // A press may begin a drag of the region; the pin it toggles is put back if it does.
  pressed_ = MeasureShown();
  dragging_ = false;
  pressedAt_ = at;
  pinnedBeforePress_ = pinned_;
  pixelBeforePress_ = pixel_;
  if (pinned_ && pixel_ == point) {
    pinned_ = false;  // a click on the pinned pixel lets it follow the pointer again
  } else {
    pinned_ = true;
    pixel_ = point;
  }
  area_.SetPinnedPixel(pinned_ ? pixel_ : std::nullopt);
  ShowInspector();
}

void InstrumentView::PointerLeft() {
  if (pinned_) return;
  pixel_.reset();
  ShowInspector();
}

PixelValues InstrumentView::InspectedValues() const {
  if (!pixel_ || current_.width <= 0) return {};
  return PixelAt(current_.bytes.data(), current_.width, current_.height, pixel_->x, pixel_->y);
}

QString InstrumentView::InspectorText() const {
  if (!pixel_) return FromUtf8(Tr(texts::kNoPixel, english_));
  const PixelValues p = InspectedValues();
  QString text = QString("(%1, %2)  Y %3 U %4 V %5  R %6 G %7 B %8")
                     .arg(pixel_->x)
                     .arg(pixel_->y)
                     .arg(p.y)
                     .arg(p.u)
                     .arg(p.v)
                     .arg(p.r)
                     .arg(p.g)
                     .arg(p.b);
  if (pinned_) text += "  [" + FromUtf8(Tr(texts::kPinned, english_)) + "]";
  // What the frame lacks of this row; which half, a packet does not say.
  if (current_.width > 0 && pixel_->y >= 0 && pixel_->y < current_.height) {
    const int missing = MissingHalves(current_.received, pixel_->y);
    if (missing > 0) {
      text += "  " + FromUtf8(Substitute(
                         Tr(missing == 2 ? texts::kRowMissing : texts::kRowHalfMissing, english_),
                         std::to_string(pixel_->y)));
    }
  }
  return text;
}

void InstrumentView::ShowInspector() { inspector_->setText(InspectorText()); }

}  // namespace tessaro
