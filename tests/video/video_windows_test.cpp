// The two video windows' mouse handling and painting, driven by real Qt mouse events.
#include <QApplication>
#include <QImage>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <vector>

#include "video/video_widget.h"
#include "video/navigator_widget.h"

namespace tessaro {
namespace {

void SendMouse(QWidget& widget, QEvent::Type type, Qt::MouseButton button, QPoint at) {
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
  QMouseEvent event(type, QPointF(at), QPointF(widget.mapToGlobal(at)), button, held,
                    Qt::NoModifier);
  QApplication::sendEvent(&widget, &event);
}

// Catches a selection moved by the wrong rule, a missing or wrong "MSGVIDEOPOS" value, and a
// right press that moves the selection.
TEST(NavigatorWidget, LeftReleaseMovesSelectionRightPressOnlyReports) {
  struct Case {
    QPoint at;
    Rect expected;
  };
  for (const Case c : {Case{{10, 10}, {0, 0, 40, 30}}, Case{{90, 70}, {60, 50, 100, 80}}}) {
    NavigatorWidget navigator;
    navigator.resize(123, 76);
    EXPECT_EQ(navigator.Selection(), Rect{});  // all zero at construction
    EXPECT_EQ(navigator.Bounds(), Rect{});
    navigator.SetBounds(Rect{0, 0, 100, 80});
    navigator.SetSelection(Rect{30, 20, 70, 50});
    std::vector<int> reports;
    QObject::connect(&navigator, &NavigatorWidget::videoPosition, [&](int b) { reports.push_back(b); });

    SendMouse(navigator, QEvent::MouseButtonPress, Qt::LeftButton, c.at);
    EXPECT_TRUE(reports.empty());  // a left press alone reports nothing
    SendMouse(navigator, QEvent::MouseButtonRelease, Qt::LeftButton, c.at);
    EXPECT_EQ(navigator.Selection(), c.expected);
    SendMouse(navigator, QEvent::MouseButtonPress, Qt::RightButton, QPoint(50, 40));
    EXPECT_EQ(navigator.Selection(), c.expected);
    EXPECT_EQ(reports, (std::vector<int>{0, 1}));
    EXPECT_EQ(navigator.property("controlId").toInt(), 1024);
  }
}

// Catches a navigator that paints outside its bounds or not in black inside them.
TEST(NavigatorWidget, PaintsBoundsBlack) {
  NavigatorWidget navigator;
  navigator.resize(60, 40);
  navigator.setAutoFillBackground(true);
  QPalette palette = navigator.palette();
  palette.setColor(QPalette::Window, Qt::white);
  navigator.setPalette(palette);
  navigator.SetBounds(Rect{0, 0, 30, 20});
  const QImage image = navigator.grab().toImage();
  EXPECT_EQ(image.pixelColor(5, 5), QColor(Qt::black));
  EXPECT_EQ(image.pixelColor(45, 30), QColor(Qt::white));
}

// Catches a toggle that sends the wrong value, and a single click that requests anything.
TEST(VideoWidget, DoubleClicksRequestEnterThenLeave) {
  VideoWidget video;
  video.resize(320, 180);
  std::vector<int> requests;
  QObject::connect(&video, &VideoWidget::fullScreenRequested, &video,
                   [&](int enter) { requests.push_back(enter); }, Qt::DirectConnection);
  SendMouse(video, QEvent::MouseButtonPress, Qt::LeftButton, QPoint(10, 10));
  SendMouse(video, QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(10, 10));
  EXPECT_TRUE(requests.empty());
  for (int i = 0; i < 2; ++i) {
    SendMouse(video, QEvent::MouseButtonPress, Qt::LeftButton, QPoint(10, 10));
    SendMouse(video, QEvent::MouseButtonDblClick, Qt::LeftButton, QPoint(10, 10));
    SendMouse(video, QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(10, 10));
  }
  EXPECT_EQ(requests, (std::vector<int>{1, 0}));
  EXPECT_EQ(video.FullScreen(), 0);
  EXPECT_EQ(video.property("controlId").toInt(), 1003);
}

}  // namespace
}  // namespace tessaro
