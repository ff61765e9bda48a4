// The instruments' widgets and timers, freeze's and the scopes' rules, and the pointer handed
// to the inspector or the region's drag (the inspector, zoom and the navigator are tools of
// their own; the measurements are in instrument_view_measure.cpp).
#include "app/instrument_view.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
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
      inspector_(area, current_),
      zoom_(area, navigator, current_),
      prompts_(prompts),
      status_(status) {
  frameScopes_.Prepare(scopeResult_);
  session_->AddFrameTap(&store_);

  health_ = new HealthBar;
  scopes_ = new ScopePanel;
  scopes_->hide();

  toolRow_ = new QWidget;
  marksCheck_ = WithControlId(new QCheckBox, kMarksCheckId);
  scopesCheck_ = WithControlId(new QCheckBox, kScopesCheckId);
  freeze_ = WithControlId(new QPushButton, kFreezeButtonId);
  freeze_->setCheckable(true);
  freeze_->setAutoDefault(false);
  BuildMeasurement();
  auto* row = new QHBoxLayout(toolRow_);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(inspector_.Label(), 1);
  row->addWidget(zoom_.Combo());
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
  connect(zoom_.Combo(), &QComboBox::currentIndexChanged, this,
          [this](int index) { SetZoom(static_cast<ZoomMode>(index)); });
  connect(marksCheck_, &QCheckBox::toggled, this, [this](bool on) { SetMarks(on); });
  connect(scopesCheck_, &QCheckBox::toggled, this, [this](bool on) { SetScopesShown(on); });
  connect(&area_, &VideoWidget::pointerMoved, this, [this](QPoint at) { PointerMoved(at); });
  connect(&area_, &VideoWidget::pointerPressed, this, [this](QPoint at) { PointerPressed(at); });
  connect(&area_, &VideoWidget::pointerReleased, this, [this](QPoint at) { PointerReleased(at); });
  connect(&area_, &VideoWidget::pointerDoubleClicked, this, [this] { PointerDoubleClicked(); });
  connect(&area_, &VideoWidget::pointerLeft, this, [this] { PointerLeft(); });
  connect(&navigator_, &NavigatorWidget::selectionDragged, this, [this] { NavigatorMoved(); });
  connect(&healthTimer_, &QTimer::timeout, this, [this] { HealthTick(); });
  connect(&frameTimer_, &QTimer::timeout, this, [this] { FrameTick(); });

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
  zoom_.SetEnglish(english);
  marksCheck_->setText(FromUtf8(Tr(texts::kMarks, english)));
  marksCheck_->setToolTip(FromUtf8(Tr(texts::kMarksTip, english)));
  scopesCheck_->setText(FromUtf8(Tr(texts::kScopes, english)));
  scopesCheck_->setToolTip(FromUtf8(Tr(texts::kScopesTip, english)));
  freeze_->setText(FromUtf8(Tr(texts::kFreeze, english)));
  freeze_->setToolTip(FromUtf8(Tr(texts::kFreezeTip, english)));
  SetMeasureEnglish(english);
  inspector_.SetEnglish(english);
}

void InstrumentView::SetFullScreen(bool on) {
  // The controls are covered: the keys go to the picture, so that Space freezes there.
  if (on) area_.setFocus(Qt::OtherFocusReason);
  zoom_.SetFullScreen(on);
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
  inspector_.Show();
  zoom_.Update();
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

bool InstrumentView::ScopesShown() const { return scopesCheck_->isChecked(); }

ZoomMode InstrumentView::Zoom() const { return zoom_.Zoom(); }

void InstrumentView::SetZoom(ZoomMode mode) {
  zoom_.SetZoom(mode);
  UpdateCropNotice();
}

void InstrumentView::NavigatorMoved() {
  if (zoom_.NavigatorMoved()) inspector_.PictureMoved();
}

// ---------------------------------------------------------------------------------------------
// The pointer over the picture: the inspector's, or a drag of the region

void InstrumentView::PointerMoved(QPoint at) {
  if (DragTo(at)) return;
  inspector_.PointerMoved(at);
}

void InstrumentView::PointerPressed(QPoint at) {
  pressOpen_ = true;
  earlierPressPinned_ = lastPressPinned_;
  lastPressPinned_ = inspector_.Press(at);
  if (!lastPressPinned_) return;
  // A press may begin a drag of the region; the pin it toggled is put back if it does.
  pressed_ = MeasureShown();
  dragging_ = false;
  pressedAt_ = at;
}

void InstrumentView::PointerDoubleClicked() {
  // The double click's second press came too when its release has not: both are undone.
  const int presses = (lastPressPinned_ ? 1 : 0) + (pressOpen_ && earlierPressPinned_ ? 1 : 0);
  if (presses > 0) inspector_.UndoDoubleClick(presses);
  lastPressPinned_ = earlierPressPinned_ = false;
  pressed_ = dragging_ = false;  // no drag of the region begins with it
}

void InstrumentView::PointerLeft() { inspector_.PointerLeft(); }

}  // namespace tessaro
