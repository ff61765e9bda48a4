// Painting the scopes: bars for the histograms (square-root scale, so small counts still show)
// and the waveform as an image whose brightness grows with the count.
#include "app/video/scope_panel.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "app/ui_basics.h"
#include "base/phrase.h"

namespace tessaro {
namespace {

// One name per scope, saying what it draws: the middle one is three histograms side by side.
constexpr Phrase kLumaTitle{"亮度直方图", "Luma histogram"};
constexpr Phrase kRgbTitle{"RGB 直方图", "RGB histograms"};
constexpr Phrase kWaveTitle{"亮度波形", "Luma waveform"};
constexpr Phrase kNoFrame{"无图像", "No picture"};

QString Q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

// Draws one bar per level, scaled to the fullest level. With a peak of 10000, a count of 100 gives
// 10 / 100, a tenth of the height instead of a hundredth.
void DrawHistogram(QPainter& p, const QRect& area, const Histogram& h, const QColor& colour) {
  p.fillRect(area, QColor(24, 24, 24));
  const std::uint32_t peak = *std::max_element(h.counts.begin(), h.counts.end());
  // With no counts only the background is drawn, which also keeps `top` from being a zero divisor
  // below.
  if (peak == 0) return;
  const double top = std::sqrt(static_cast<double>(peak));
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  for (int level = 0; level < 256; ++level) {
    const double share =
        std::sqrt(static_cast<double>(h.counts[static_cast<std::size_t>(level)])) / top;
    // Both edges come from the level, so rounding never adds up and neighbouring bars meet. In an
    // area 300 wide, level 5 runs from 5 to 7 and level 0 from 0 to 1.
    const int x0 = area.left() + level * area.width() / 256;
    const int x1 = area.left() + (level + 1) * area.width() / 256;
    const int height = static_cast<int>(share * area.height());
    // QRect::bottom() is the last row inside the area, hence the + 1. Under 256 pixels wide some
    // levels get no width of their own and are drawn one pixel wide, over a neighbour.
    if (height > 0) p.drawRect(x0, area.bottom() - height + 1, std::max(1, x1 - x0), height);
  }
}

}  // namespace

ScopePanel::ScopePanel(QWidget* parent) : QWidget(parent) {
  SetControlId(this, kScopePanelId);
  // Must come before the image is made, because the image takes its width from waveColumns.
  FrameScopes().Prepare(shown_);
  waveform_ = QImage(shown_.waveColumns, 256, QImage::Format_RGB32);
  // A new QImage of a given size has undefined pixels until it is filled.
  waveform_.fill(Qt::black);
  setMinimumHeight(150);
}

void ScopePanel::SetEnglish(bool english) {
  english_ = english;
  update();
}

void ScopePanel::Show(const ScopeResult& result) {
  shown_.luma = result.luma;
  shown_.red = result.red;
  shown_.green = result.green;
  shown_.blue = result.blue;
  shown_.width = result.width;
  shown_.height = result.height;
  shown_.waveColumns = result.waveColumns;
  shown_.waveform.assign(result.waveform.begin(), result.waveform.end());
  if (waveform_.width() != result.waveColumns) {
    // At least one column, since a zero width would make a null image and the loop below asks for
    // its scan lines even when there are no columns.
    waveform_ = QImage(std::max(1, result.waveColumns), 256, QImage::Format_RGB32);
  }
  // Brightness by the logarithm of the count against the busiest cell.
  std::uint16_t peak = 1;
  for (std::uint16_t c : shown_.waveform) peak = std::max(peak, c);
  // The peak starts at 1, so the divisor is above zero even for an empty waveform. With a peak of
  // 1000 the scale is about 36.9, and a count of 10 gets brightness 88.
  const double scale = 255.0 / std::log1p(static_cast<double>(peak));
  for (int level = 0; level < 256; ++level) {
    // Rows count downwards, so level 255 goes to row 0 and level 0 to the bottom row.
    auto* line = reinterpret_cast<QRgb*>(waveform_.scanLine(255 - level));
    for (int column = 0; column < shown_.waveColumns; ++column) {
      // The waveform is stored column by column, 256 levels each: column 2, level 10 is cell 522.
      const std::uint16_t c = shown_.waveform[static_cast<std::size_t>(column) * 256 + level];
      // The floor of 40 keeps rare levels visible: a count of 1 against a peak of 1000 would come
      // out at 25. Empty cells stay black.
      const int v = c == 0 ? 0 : std::max(40, static_cast<int>(std::log1p(c) * scale));
      line[column] = qRgb(v / 3, v, v / 3);
    }
  }
  update();
}

QStringList ScopePanel::Titles() const {
  return {Q(Tr(kLumaTitle, english_)), Q(Tr(kRgbTitle, english_)), Q(Tr(kWaveTitle, english_))};
}

QString ScopePanel::ClippingText() const {
  auto pair = [](const char* name, const Histogram& h) {
    return QString("%1 0: %2  255: %3").arg(name).arg(h.AtZero()).arg(h.AtFull());
  };
  return pair("Y", shown_.luma) + " | " + pair("R", shown_.red) + " | " + pair("G", shown_.green) +
         " | " + pair("B", shown_.blue);
}

void ScopePanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().window());
  const int titleHeight = fontMetrics().height() + 2;
  const int gap = 6;
  // At a width of 560 each column is (560 - 12) / 3 = 182 wide, and they start at 0, 188 and 376.
  const int columnWidth = (width() - 2 * gap) / 3;
  const int top = titleHeight;
  // Leaves a strip below the scopes for the clipping line.
  const int bottom = height() - titleHeight - 2;
  const QRect luma(0, top, columnWidth, bottom - top);
  const QRect rgb(columnWidth + gap, top, columnWidth, bottom - top);
  const QRect wave(2 * (columnWidth + gap), top, columnWidth, bottom - top);

  p.setPen(palette().windowText().color());
  const QStringList titles = Titles();
  p.drawText(luma.left(), titleHeight - 4, titles[0]);
  p.drawText(rgb.left(), titleHeight - 4, titles[1]);
  p.drawText(wave.left(), titleHeight - 4, titles[2]);

  // A luma total of zero stands for having no frame; returning here leaves out the clipping line
  // too.
  if (shown_.luma.total == 0) {
    for (const QRect& r : {luma, rgb, wave}) {
      p.fillRect(r, QColor(24, 24, 24));
      p.setPen(Qt::gray);
      p.drawText(r, Qt::AlignCenter, Q(Tr(kNoFrame, english_)));
    }
    return;
  }
  DrawHistogram(p, luma, shown_.luma, QColor(220, 220, 220));
  // A column of 182 gives thirds of 60, each drawn 58 wide so that 2 pixels separate the colours.
  const int third = rgb.width() / 3;
  DrawHistogram(p, QRect(rgb.left(), rgb.top(), third - 2, rgb.height()), shown_.red,
                QColor(230, 60, 60));
  DrawHistogram(p, QRect(rgb.left() + third, rgb.top(), third - 2, rgb.height()), shown_.green,
                QColor(60, 210, 60));
  DrawHistogram(p, QRect(rgb.left() + 2 * third, rgb.top(), third - 2, rgb.height()), shown_.blue,
                QColor(80, 120, 240));
  // The image is stretched to the column's size, so the number of waveform columns need not match
  // the pixels here.
  p.drawImage(wave, waveform_);
  // DrawHistogram leaves the painter without a pen, and text drawn that way would not appear.
  p.setPen(palette().windowText().color());
  p.drawText(QRect(0, bottom + 2, width(), titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
             ClippingText());
}

}  // namespace tessaro
