// The PTZ dialog under the offscreen platform: presses and releases, Speed and Address boxes,
// the spin control.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include "maint/fake_prompts.h"
#include "ptz/ptz_dialog.h"
#include "support/recording_link.h"

namespace tessaro {
namespace {

// The Pelco-D messages of the first-strobe frames sent so far.
std::vector<PelcoMessage> Messages(const testing::RecordingLink& link) {
  std::vector<PelcoMessage> out;
  for (const auto& f : link.Frames()) {
    auto parsed = ParseCommandFrame(f);
    if (parsed && parsed->kind == ParsedCommand::Kind::Pelco && parsed->strobe == kStrobeFirst) {
      out.push_back(parsed->pelco);
    }
  }
  return out;
}

class PtzDialogTest : public ::testing::Test {
 protected:
  testing::RecordingLink link;
  testing::FakePrompts prompts;
  PtzDialog dialog{&link, prompts, nullptr, &link};

  void SetUp() override {
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  }
  void Press(int id) { QTest::mousePress(dialog.Button(id), Qt::LeftButton); }
  void Release(int id) { QTest::mouseRelease(dialog.Button(id), Qt::LeftButton); }
};

// Catches a control missing, a wrong id, wrong defaults or a spin not set up on the Speed box.
TEST_F(PtzDialogTest, OpensWithControlsAndDefaults) {
  EXPECT_EQ(dialog.windowTitle(), "PTZControl");
  EXPECT_EQ(dialog.SpeedEdit()->text(), "10");
  EXPECT_EQ(dialog.AddressEdit()->text(), "0");
  EXPECT_EQ(dialog.SpeedEdit()->objectName(), "1058");
  EXPECT_EQ(dialog.AddressEdit()->objectName(), "1062");
  EXPECT_EQ(dialog.Spin()->objectName(), "1061");
  EXPECT_EQ(dialog.Spin()->Lower(), 1);
  EXPECT_EQ(dialog.Spin()->Upper(), 63);
  EXPECT_EQ(dialog.Spin()->Buddy(), dialog.SpeedEdit());
  for (const PtzCommandRow& row : kPtzCommandTable) {
    PtzButton* b = dialog.findChild<PtzButton*>(QString::number(row.buttonId));
    ASSERT_NE(b, nullptr) << row.buttonId;
    EXPECT_EQ(b->text().toStdString(), row.caption);
  }
  EXPECT_TRUE(link.Events().empty());  // opening sends nothing
}

// Catches a stop sent on leaving as well as on release (two stops), or a stop lost because the
// release happened outside the button (one press, no stop).
TEST_F(PtzDialogTest, PressLeaveReleaseSendsExactlyOneStop) {
  dialog.AddressEdit()->setText("1");
  PtzButton* right = dialog.Button(1046);
  QTest::mousePress(right, Qt::LeftButton, {}, right->rect().center());
  const QPoint outside = right->rect().bottomRight() + QPoint(40, 40);
  QTest::mouseMove(right, outside);
  QTest::mouseMove(dialog.Button(1043), dialog.Button(1043)->rect().center());
  QTest::mouseRelease(right, Qt::LeftButton, {}, outside);
  const auto messages = Messages(link);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], (PelcoMessage{1, 0x00, 0x02, 0x0A, 0x00}));
  EXPECT_EQ(messages[1], (PelcoMessage{1, 0, 0, 0, 0}));
  EXPECT_EQ(link.Frames().size(), 4u);
  EXPECT_TRUE(prompts.messages.empty());
}

// Catches a head left moving when the dialog closes while a button is held, and a second stop
// when the release still arrives.
TEST_F(PtzDialogTest, ClosingWhileHeldSendsTheStopOnce) {
  Press(1044);
  dialog.hide();
  Release(1044);
  const auto messages = Messages(link);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].command2, 0x10);
  EXPECT_EQ(messages[1], (PelcoMessage{0, 0, 0, 0, 0}));
}

// Catches presses of several buttons in turn mixing up rows, or a click/keyboard activation
// that sends a message.
TEST_F(PtzDialogTest, EachPressItsRowAndKeyboardSendsNothing) {
  for (int id : {1051, 1052, 1055, 1056}) {
    Press(id);
    Release(id);
  }
  const auto messages = Messages(link);
  ASSERT_EQ(messages.size(), 8u);
  EXPECT_EQ(messages[0].command2, 0x20);  // zoom "-" is tele
  EXPECT_EQ(messages[2].command2, 0x40);  // zoom "+" is wide
  EXPECT_EQ(messages[4].command1, 0x04);  // iris "-" closes
  EXPECT_EQ(messages[6].command1, 0x02);  // iris "+" opens
  for (std::size_t i = 1; i < messages.size(); i += 2) {
    EXPECT_EQ(messages[i], (PelcoMessage{0, 0, 0, 0, 0}));
  }

  link.Clear();
  dialog.Button(1046)->setFocus();
  QTest::keyClick(dialog.Button(1046), Qt::Key_Space);
  dialog.Button(1046)->click();
  EXPECT_TRUE(link.Events().empty());
}

// Catches the reversed spin, a limit at 1..63, and a pressed value that is not the box's.
TEST_F(PtzDialogTest, SpinRaisesOnUpLowersOnDownAndPressSendsTheBox) {
  QTest::mouseClick(dialog.Spin()->UpArrow(), Qt::LeftButton);
  EXPECT_EQ(dialog.SpeedEdit()->text(), "11");
  QTest::mouseClick(dialog.Spin()->DownArrow(), Qt::LeftButton);
  QTest::mouseClick(dialog.Spin()->DownArrow(), Qt::LeftButton);
  EXPECT_EQ(dialog.SpeedEdit()->text(), "9");
  dialog.Spin()->setFocus();
  QTest::keyClick(dialog.Spin(), Qt::Key_Up);
  EXPECT_EQ(dialog.SpeedEdit()->text(), "10");

  dialog.SpeedEdit()->setText("63");
  dialog.ChangeSpeed(+1);
  EXPECT_EQ(dialog.SpeedEdit()->text(), "64");
  Press(1045);
  Release(1045);
  dialog.SpeedEdit()->setText("1");
  dialog.ChangeSpeed(-1);
  EXPECT_EQ(dialog.SpeedEdit()->text(), "0");
  Press(1045);
  Release(1045);
  const auto messages = Messages(link);
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[0].data1, 64);
  EXPECT_EQ(messages[2].data1, 0);
}

// Catches a bad Speed that is not reported, that overwrites Speed, that lets Address be read
// anyway, or that stops the frame from going out.
TEST_F(PtzDialogTest, InvalidTextsAreReportedAndPreviousValuesSent) {
  dialog.SpeedEdit()->setText("20");
  dialog.AddressEdit()->setText("5");
  Press(1046);
  Release(1046);
  ASSERT_TRUE(prompts.messages.empty());

  dialog.SpeedEdit()->setText("fast");
  dialog.AddressEdit()->setText("7");
  link.Clear();
  Press(1046);
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0], "Please enter an integer.");
  auto messages = Messages(link);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], (PelcoMessage{5, 0x00, 0x02, 20, 0x00}));  // Address 7 not read

  dialog.SpeedEdit()->setText("30");
  dialog.AddressEdit()->setText("256");
  Release(1046);
  ASSERT_EQ(prompts.messages.size(), 2u);
  EXPECT_EQ(prompts.messages[1], "Please enter an integer between 0 and 255.");
  EXPECT_EQ(dialog.Speed(), 30);
  EXPECT_EQ(dialog.Address(), 5);
  messages = Messages(link);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1], (PelcoMessage{5, 0, 0, 0, 0}));
}

// Catches a dialog without an adapter that sends or complains.
TEST(PtzDialogNoAdapter, PressAndReleaseSendNothing) {
  testing::FakePrompts prompts;
  testing::RecordingLink pacer;
  PtzDialog dialog(nullptr, prompts, nullptr, &pacer);
  dialog.show();
  QTest::mousePress(dialog.Button(1043), Qt::LeftButton);
  QTest::mouseRelease(dialog.Button(1043), Qt::LeftButton);
  EXPECT_TRUE(pacer.Events().empty());
  EXPECT_TRUE(prompts.messages.empty());
}

}  // namespace
}  // namespace tessaro

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
