// The scopes on screen: luma histogram, R, G and B histograms and luma waveform of the frame
// being shown, with the counts of pixels at 0 and at 255 beside them.
#pragma once

#include <QImage>
#include <QStringList>
#include <QWidget>

#include "video/frame_scopes.h"

namespace tessaro {

inline constexpr int kScopePanelId = 1120;

class ScopePanel : public QWidget {
  Q_OBJECT

 public:
  explicit ScopePanel(QWidget* parent = nullptr);

  // Shows `result` (copied into storage made once).
  void Show(const ScopeResult& result);
  void SetEnglish(bool english);

  const ScopeResult& Shown() const { return shown_; }
  // The three scopes' names, left to right, in the language shown.
  QStringList Titles() const;
  // The clipping line as shown ("Y 0: 12  255: 0 | R ...").
  QString ClippingText() const;

  QSize sizeHint() const override { return {560, 200}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ScopeResult shown_;
  QImage waveform_;
  bool english_ = false;
};

}  // namespace tessaro
