// The image-quality measurements against the simulated board's own truth (its model's figures,
// never what a measurement returned): the slanted-edge MTF for blurs from 0.8 to 2.5 pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "quality/chart_colour.h"
#include "quality/edge_sfr.h"
#include "session/bench_session.h"
#include "session/characterisation_run.h"
#include "session/frame_feed.h"
#include "sim/open_adapter.h"
#include "sim/sensor_model.h"
#include "sim/sim_scene.h"

namespace tessaro {
namespace {

SessionOptions Options() {
  SessionOptions options;
  options.listDevices = [](std::vector<DeviceInfo>&, std::string&) { return 0; };
  return options;
}

// The newest whole frame after `settle` more have come.
std::optional<FrameCopy> FrameAfter(BenchSession& session, int settle) {
  FrameQueue queue(2);
  session.AddFrameTap(&queue);
  std::optional<FrameCopy> frame;
  for (int i = 0; i <= settle; ++i) {
    frame = queue.Next(std::chrono::milliseconds(15000));  // a loaded machine renders slowly
    if (!frame) break;
  }
  session.RemoveFrameTap(&queue);
  return frame;
}

// Catches an MTF off the lens: on the edge scene, linear output, MTF50 within 5 % of the
// model's for blurs from 0.8 to 2.5 pixels.
TEST(MtfTruth, Mtf50FollowsTheModelsBlur) {
  for (const double sigma : {0.8, 1.5, 2.5}) {
    const std::string options =
        "scene=edge,720p,flicker_percent=0,blur_sigma_px=" + std::to_string(sigma);
    BenchSession session(Options());
    ASSERT_TRUE(session.Open("sim:" + options).Ok());
    ASSERT_TRUE(session.StartVideo().Ok());
    const int bus = SensorBusForType(5);
    // Manual and linear, 600 lines: the edge's sides well apart, no sharpening.
    for (const auto& [reg, value] : {std::pair{0x3F00, 0x03}, {0x3F01, 0x02}, {0x3F02, 0x58}})
      ASSERT_TRUE(session.WriteRegister(bus, reg, value, "test").Ok());
    std::optional<FrameCopy> frame = FrameAfter(session, 3);
    ASSERT_TRUE(frame);
    EdgeSfrMeter meter;
    EdgeSfr r;
    meter.Measure(frame->pixels->data(), frame->geometry.width, frame->geometry.height,
                  {frame->geometry.width / 2 - 64, frame->geometry.height / 2 - 64, 128, 128}, r);
    ASSERT_TRUE(r.ok) << r.problem << " at sigma " << sigma;
    const double expected = ModelMtf50(sigma);
    EXPECT_NEAR(r.mtf50, expected, 0.05 * expected) << "sigma " << sigma;
    EXPECT_NEAR(r.angleDeg, Scene::kEdgeAngleDeg, 0.5);
  }
}

}  // namespace
}  // namespace tessaro
