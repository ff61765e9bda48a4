// A one-line label that never widens its window: a text longer than its place ends in "…" (or
// loses its middle, for paths) and shows whole as the tooltip.
#pragma once

#include <QLabel>
#include <QString>

namespace tessaro {

class ElidedLabel : public QLabel {
  Q_OBJECT

 public:
  explicit ElidedLabel(Qt::TextElideMode mode = Qt::ElideRight, QWidget* parent = nullptr);

  void SetFullText(const QString& text);
  QString FullText() const { return full_; }
  // The tooltip shown when the text fits (the whole text is the tooltip when it does not).
  void SetPlainTip(const QString& tip);

  QSize minimumSizeHint() const override;
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void Elide();

  Qt::TextElideMode mode_;
  QString full_;
  QString tip_;
};

}  // namespace tessaro
