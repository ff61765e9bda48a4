// The two video windows' mouse handling and painting, driven by real Qt mouse events.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QWindow>
#include <vector>

#include "app/video/navigator_widget.h"
#include "app/video/uyvy_gl_window.h"
#include "app/video/video_presentation.h"
#include "app/video/video_widget.h"

namespace tessaro {
namespace {

void SendMouse(QWidget& widget, QEvent::Type type, Qt::MouseButton button, QPoint at) {
  const Qt::MouseButtons held =
      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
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
    QObject::connect(&navigator, &NavigatorWidget::videoPosition,
                     [&](int b) { reports.push_back(b); });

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

void SendMouse(QWindow& window, QEvent::Type type, Qt::MouseButton button, QPoint at) {
  const Qt::MouseButtons held =
      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
  QMouseEvent event(type, QPointF(at), QPointF(at), button, held, Qt::NoModifier);
  QApplication::sendEvent(&window, &event);
}

// Catches a toggle that sends the wrong value, a single click that requests anything, and (with
// OpenGL) double clicks on the native window over the area that never reach the widget.
TEST(VideoWidget, DoubleClicksRequestEnterThenLeave) {
  for (const VideoPresentation presentation :
       {VideoPresentation::kSoftware, VideoPresentation::kOpenGl}) {
    SCOPED_TRACE(presentation == VideoPresentation::kOpenGl ? "OpenGL" : "software");
    VideoWidget video(presentation);
    video.resize(320, 180);
    std::vector<int> requests;
    QObject::connect(
        &video, &VideoWidget::fullScreenRequested, &video,
        [&](int enter) { requests.push_back(enter); }, Qt::DirectConnection);
    QWindow* glWindow = nullptr;
    for (QWindow* window : QGuiApplication::allWindows()) {
      if (dynamic_cast<UyvyGlWindow*>(window) != nullptr) glWindow = window;
    }
    ASSERT_EQ(glWindow != nullptr, presentation == VideoPresentation::kOpenGl);
    auto send = [&](QEvent::Type type) {
      if (glWindow != nullptr) {
        SendMouse(*glWindow, type, Qt::LeftButton, QPoint(10, 10));
      } else {
        SendMouse(video, type, Qt::LeftButton, QPoint(10, 10));
      }
    };
    send(QEvent::MouseButtonPress);
    send(QEvent::MouseButtonRelease);
    EXPECT_TRUE(requests.empty());
    for (int i = 0; i < 2; ++i) {
      send(QEvent::MouseButtonPress);
      send(QEvent::MouseButtonDblClick);
      send(QEvent::MouseButtonRelease);
    }
    EXPECT_EQ(requests, (std::vector<int>{1, 0}));
    EXPECT_EQ(video.FullScreen(), 0);
    EXPECT_EQ(video.property("controlId").toInt(), 1003);
  }
}

// Catches a pixel inspector that never hears of the pointer where the native OpenGL window
// covers the area: moves without a button, left presses and the pointer leaving are reported
// with the area's coordinates by either presentation.
TEST(VideoWidget, PointerReportedForTheInspector) {
  for (const VideoPresentation presentation :
       {VideoPresentation::kSoftware, VideoPresentation::kOpenGl}) {
    SCOPED_TRACE(presentation == VideoPresentation::kOpenGl ? "OpenGL" : "software");
    VideoWidget video(presentation);
    video.resize(320, 180);
    std::vector<QString> reports;
    QObject::connect(&video, &VideoWidget::pointerMoved, &video, [&](QPoint at) {
      reports.push_back(QString("move %1,%2").arg(at.x()).arg(at.y()));
    });
    QObject::connect(&video, &VideoWidget::pointerPressed, &video, [&](QPoint at) {
      reports.push_back(QString("press %1,%2").arg(at.x()).arg(at.y()));
    });
    QObject::connect(&video, &VideoWidget::pointerLeft, &video, [&] { reports.push_back("left"); });
    QWindow* glWindow = nullptr;
    for (QWindow* window : QGuiApplication::allWindows()) {
      if (dynamic_cast<UyvyGlWindow*>(window) != nullptr) glWindow = window;
    }
    ASSERT_EQ(glWindow != nullptr, presentation == VideoPresentation::kOpenGl);
    QEvent leave(QEvent::Leave);
    if (glWindow != nullptr) {
      SendMouse(*glWindow, QEvent::MouseMove, Qt::NoButton, QPoint(12, 34));
      SendMouse(*glWindow, QEvent::MouseButtonPress, Qt::RightButton, QPoint(12, 34));
      SendMouse(*glWindow, QEvent::MouseButtonPress, Qt::LeftButton, QPoint(56, 78));
      QApplication::sendEvent(glWindow, &leave);
    } else {
      SendMouse(video, QEvent::MouseMove, Qt::NoButton, QPoint(12, 34));
      SendMouse(video, QEvent::MouseButtonPress, Qt::RightButton, QPoint(12, 34));
      SendMouse(video, QEvent::MouseButtonPress, Qt::LeftButton, QPoint(56, 78));
      QApplication::sendEvent(&video, &leave);
    }
    EXPECT_EQ(reports, (std::vector<QString>{"move 12,34", "press 56,78", "left"}));
  }
}

// Catches a hardware renderer taken for a software one (and so drawn on the CPU), or the
// reverse: names as Mesa and the vendors' drivers give them.
TEST(VideoPresentationChoice, SoftwareRenderersAreToldByName) {
  struct Case {
    const char* name;
    bool software;
  };
  for (const Case c :
       {Case{"llvmpipe (LLVM 15.0.6, 256 bits)", true}, Case{"softpipe", true},
        Case{"Software Rasterizer", true}, Case{"Mesa X11 swrast", true},
        Case{"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        Case{"AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6, DRM 3.42, 5.15.0)", false},
        Case{"NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", false}}) {
    EXPECT_EQ(IsSoftwareRenderer(c.name), c.software) << c.name;
  }
}

}  // namespace
}  // namespace tessaro
