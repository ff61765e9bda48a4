// The PTZ dialog on the X server (bare Xvfb, no window manager) or the offscreen platform:
// presses and releases, Speed and Address boxes, the spin control, message boxes during a press.
#include "app/ptz/ptz_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "maint/fake_prompts.h"
#include "support/link_session.h"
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
  testing::LinkSession session{link, &link, &prompts};
  PtzDialog dialog{&session.session, prompts, nullptr};

  void SetUp() override {
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  }
  // Through the dialog's window, as the window system delivers them, so that Qt knows the
  // button is held.
  void Press(int id) { QTest::mousePress(dialog.windowHandle(), Qt::LeftButton, {}, At(id)); }
  void Release(int id) { QTest::mouseRelease(dialog.windowHandle(), Qt::LeftButton, {}, At(id)); }
  QPoint At(int id) const {
    PtzButton* b = dialog.Button(id);
    return b->mapTo(&dialog, b->rect().center());
  }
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
// anyway, or that stops the frame from going out; and a release that reports again what its
// press already reported (one message per click).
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
  Release(1046);
  EXPECT_EQ(prompts.messages.size(), 1u);
  messages = Messages(link);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1], (PelcoMessage{5, 0, 0, 0, 0}));

  dialog.SpeedEdit()->setText("30");
  dialog.AddressEdit()->setText("256");
  link.Clear();
  Press(1046);
  Release(1046);
  ASSERT_EQ(prompts.messages.size(), 2u);
  EXPECT_EQ(prompts.messages[1], "Please enter an integer between 0 and 255.");
  EXPECT_EQ(dialog.Speed(), 30);
  EXPECT_EQ(dialog.Address(), 5);
  messages = Messages(link);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], (PelcoMessage{5, 0x00, 0x02, 30, 0x00}));
  EXPECT_EQ(messages[1], (PelcoMessage{5, 0, 0, 0, 0}));
}

// Catches a dialog without an adapter that sends or complains in a message box, and a refusal
// told in the link's bare words, in English in the Chinese window.
TEST(PtzDialogNoAdapter, PressAndReleaseSendNothing) {
  testing::FakePrompts prompts;
  testing::RecordingLink pacer;
  testing::LinkSession closed(pacer, &pacer, &prompts, false);
  PtzDialog dialog(&closed.session, prompts, nullptr);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  PtzButton* up = dialog.Button(1043);
  const QPoint at = up->mapTo(&dialog, up->rect().center());
  QTest::mousePress(dialog.windowHandle(), Qt::LeftButton, {}, at);
  QTest::mouseRelease(dialog.windowHandle(), Qt::LeftButton, {}, at);
  EXPECT_TRUE(pacer.Events().empty());
  EXPECT_TRUE(prompts.messages.empty());
  // What it says of it is our sentence in the window's language, the session's reason after.
  EXPECT_EQ(dialog.SendFailure(), QString::fromUtf8("云台命令未发送: no adapter is open"));
  dialog.SetEnglish(true);
  QTest::mousePress(dialog.windowHandle(), Qt::LeftButton, {}, at);
  QTest::mouseRelease(dialog.windowHandle(), Qt::LeftButton, {}, at);
  EXPECT_EQ(dialog.SendFailure(), "The PTZ command was not sent: no adapter is open");
}

// Message boxes as the program shows them: modal, each with its own event loop, during which
// `whileShown` plays the operator's part.
class ModalPrompts final : public Prompts {
 public:
  void Message(std::string_view text, std::string_view) override {
    messages.emplace_back(text);
    QMessageBox box(QMessageBox::NoIcon, "Tessaro", QString::fromUtf8(text.data(), text.size()),
                    QMessageBox::Ok, parent);
    QTimer::singleShot(0, &box, [&] {
      if (whileShown) whileShown(box);
      box.accept();
    });
    box.exec();
  }
  std::optional<std::string> OpenFileName(std::string_view) override { return std::nullopt; }
  std::optional<std::string> SaveFileName(std::string_view, std::string_view) override {
    return std::nullopt;
  }

  QWidget* parent = nullptr;
  std::vector<std::string> messages;
  std::function<void(QMessageBox&)> whileShown;
};

struct FocusCase {
  const char* name;
  // What a window manager does: the clicked dialog is active, and a new message box takes the
  // focus from it. Bare X does neither.
  bool windowManagerFocus;
  // The operator lets go while the box is up (else only after closing it with the keyboard).
  bool releaseWhileBoxShown;
};

void PrintTo(const FocusCase& c, std::ostream* os) { *os << c.name; }

class PtzMessageDuringPress : public ::testing::TestWithParam<FocusCase> {};

// Catches a press whose message box swallowed the release, leaving the head moving with no stop
// until the dialog closed and the button drawn pressed, whatever the focus did; and a release
// after the box that shows the same message a second time for one click.
TEST_P(PtzMessageDuringPress, SentPressGetsOneStopAndOneMessage) {
  testing::RecordingLink link;
  ModalPrompts prompts;
  testing::LinkSession session(link, &link);
  PtzDialog dialog(&session.session, prompts, nullptr);
  prompts.parent = &dialog;
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  dialog.AddressEdit()->setText("1");
  dialog.SpeedEdit()->setText("abc");
  PtzButton* right = dialog.Button(1046);
  QWindow* window = dialog.windowHandle();
  const QPoint at = right->mapTo(&dialog, right->rect().center());
  if (GetParam().windowManagerFocus) {
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  }

  prompts.whileShown = [&](QMessageBox& box) {
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&box));
    if (GetParam().windowManagerFocus) {
      box.activateWindow();
      EXPECT_TRUE(QTest::qWaitForWindowActive(&box));
    }
    if (GetParam().releaseWhileBoxShown) QTest::mouseRelease(window, Qt::LeftButton, {}, at);
  };
  QTest::mousePress(window, Qt::LeftButton, {}, at);
  prompts.whileShown = nullptr;
  QTest::qWait(50);  // focus changes that follow the box's end
  if (!GetParam().releaseWhileBoxShown) {
    EXPECT_EQ(Messages(link).size(), 1u);  // still held: no stop yet
    QTest::mouseRelease(window, Qt::LeftButton, {}, at);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Messages(link).size() >= 2; }, 2000));
    QTest::qWait(50);  // and no second one
  }

  EXPECT_EQ(prompts.messages, std::vector<std::string>{"Please enter an integer."});
  auto messages = Messages(link);
  ASSERT_EQ(messages.size(), 2u);
  // The held Speed and Address (Address is not read after a bad Speed).
  EXPECT_EQ(messages[0], (PelcoMessage{0, 0x00, 0x02, 10, 0x00}));
  EXPECT_EQ(messages[1], (PelcoMessage{0, 0, 0, 0, 0}));
  EXPECT_FALSE(right->isDown());

  // The next click with a valid Speed: the press holds until the release sends its one stop.
  dialog.SpeedEdit()->setText("20");
  link.Clear();
  QTest::mousePress(window, Qt::LeftButton, {}, at);
  EXPECT_EQ(Messages(link).size(), 1u);  // held: no stop yet
  QTest::mouseRelease(window, Qt::LeftButton, {}, at);
  messages = Messages(link);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], (PelcoMessage{1, 0x00, 0x02, 20, 0x00}));
  EXPECT_EQ(messages[1], (PelcoMessage{1, 0, 0, 0, 0}));
  EXPECT_FALSE(right->isDown());
  EXPECT_EQ(prompts.messages.size(), 1u);

  dialog.hide();  // no stop owed any more
  EXPECT_EQ(Messages(link).size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Cases, PtzMessageDuringPress,
                         ::testing::Values(FocusCase{"BareX", false, true},
                                           FocusCase{"WindowManagerFocus", true, true},
                                           FocusCase{"HeldPastTheBox", true, false}),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// Catches a held button whose release went to a message box that something else opened
// meanwhile (the main window's status tick, say): the head must still get its one stop.
TEST(PtzDialogModal, BoxFromElsewhereWhileHeldStillGetsTheStop) {
  testing::RecordingLink link;
  testing::FakePrompts prompts;
  testing::LinkSession session(link, &link);
  PtzDialog dialog(&session.session, prompts, nullptr);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  PtzButton* up = dialog.Button(1043);
  QWindow* window = dialog.windowHandle();
  const QPoint at = up->mapTo(&dialog, up->rect().center());
  QTest::mousePress(window, Qt::LeftButton, {}, at);
  ASSERT_EQ(Messages(link).size(), 1u);

  QMessageBox box(QMessageBox::NoIcon, "Tessaro", "Init Failed", QMessageBox::Ok);
  QTimer::singleShot(0, &box, [&] {
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&box));
    QTest::mouseRelease(window, Qt::LeftButton, {}, at);
    box.accept();
  });
  box.exec();

  EXPECT_TRUE(QTest::qWaitFor([&] { return Messages(link).size() >= 2; }, 2000));
  QTest::qWait(50);
  const auto messages = Messages(link);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], (PelcoMessage{0, 0x00, 0x08, 0x00, 10}));
  EXPECT_EQ(messages[1], (PelcoMessage{0, 0, 0, 0, 0}));
  EXPECT_FALSE(up->isDown());
  EXPECT_TRUE(prompts.messages.empty());
}

}  // namespace
}  // namespace tessaro
