// Texts of the status tick and the transitions of the alarm tick.
#include "session/status_logic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/camera_status.h"
#include "session/camera_control.h"

namespace tessaro {
namespace {

// A swapped argument or a wrong format string shows in the readouts.
TEST(StatusTexts, FrameRateAndVersion) {
  EXPECT_EQ(FrameRateText(0, 0), "0/s Total 0Frames");
  EXPECT_EQ(FrameRateText(125, 100), "25/s Total 125Frames");
  EXPECT_EQ(FrameRateText(100, 100), "0/s Total 100Frames");
  EXPECT_EQ(VersionText(-1), "Version -1");
  EXPECT_EQ(VersionText(17), "Version 17");
}

// Catches the board's name in a table header with the readout's "Version" word inside it
// ("NT99141 version Version 1"), and a name made up before the board was seen.
TEST(StatusTexts, CameraIdentity) {
  EXPECT_EQ(BoardText(5, 1), "NT99141 version 1");
  EXPECT_EQ(BoardText(5, 255), "NT99141 version 255");
  EXPECT_EQ(BoardText(-1, 3), "");
}

// The alarm readout is written only on a change of bit 1, and stays empty until it is first set.
TEST(AlarmTick, WritesOnlyOnChange) {
  struct Case {
    const char* name;
    std::vector<int> flags;
    std::vector<std::string> written;  // "" = nothing written on that tick
  } cases[] = {
      {"never set", {0, 0, 1, 4}, {"", "", "", ""}},
      {"alternating", {2, 0, 2}, {"Alarm Off", "Alarm On", "Alarm Off"}},
      {"held", {2, 2, 3, 0xFF, 0, 0}, {"Alarm Off", "", "", "", "Alarm On", ""}},
      {"other bits only", {2, 0xFD, 6}, {"Alarm Off", "Alarm On", "Alarm Off"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int alarmOffShown = 0;
    ASSERT_EQ(c.flags.size(), c.written.size());
    for (std::size_t i = 0; i < c.flags.size(); ++i) {
      const auto text = AlarmTick(c.flags[i], alarmOffShown);
      EXPECT_EQ(text ? std::string(*text) : std::string(), c.written[i]) << "tick " << i;
    }
  }
}

// Catches the alarm bit's polarity read the other way round anywhere: a set bit is "Alarm Off",
// whatever the other bits say.
TEST(AlarmBit, ASetBitMeansAlarmOff) {
  for (const int flags : {0x00, 0xFD, 0x01}) {
    EXPECT_TRUE(CameraStatus::AlarmOn(flags)) << flags;
    EXPECT_EQ(AlarmText(flags), "Alarm On");
  }
  for (const int flags : {0x02, 0xFF, 0x06}) {
    EXPECT_FALSE(CameraStatus::AlarmOn(flags)) << flags;
    EXPECT_EQ(AlarmText(flags), "Alarm Off");
    CameraState camera;
    camera.flags = flags;
    EXPECT_FALSE(camera.AlarmOn());
  }
}

}  // namespace
}  // namespace tessaro
