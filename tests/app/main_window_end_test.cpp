// Ending the main window: Exit, the close button and Close (关闭) while a firmware upgrade runs
// ask once before stopping it half-way; SIGTERM ends the window in order from under a dialog,
// without asking.
#include <signal.h>

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "app/language_table.h"
#include "app/main_window_fixture.h"
#include "app/ptz/ptz_dialog.h"
#include "app/termination_signals.h"
#include "app/window_texts.h"

namespace tessaro {
namespace {

// Exit while the video runs and an upgrade sends, confirmed: both video threads and the
// upgrade worker have ended when the handle is closed, and the window's end finishes.
TEST_F(MainWindowTest, ExitWhileVideoAndUpgradeRun) {
  CloseProbe probe;
  auto job = OpenWithUpgrade(probe, true);
  ASSERT_TRUE(job && job->Running());

  answers_ = {true};
  qobject_cast<QPushButton*>(window_->Control(1106))->click();
  EXPECT_EQ(questions_.size(), 1u);
  EXPECT_EQ(window_->result(), QDialog::Accepted);
  EXPECT_TRUE(probe.closed);
  EXPECT_FALSE(probe.videoRunningAtClose);
  EXPECT_FALSE(probe.upgradeRunningAtClose);
  EXPECT_FALSE(job->Running());
}

// One way of ending the window, in one interface language.
struct EndCase {
  const char* name;
  bool english;
  std::function<void(MainWindow&)> end;
  int result;  // what the window's end gives
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class MainWindowTestDuringUpgrade : public MainWindowTest,
                                    public ::testing::WithParamInterface<EndCase> {};

// Catches a running upgrade cut half-way by Exit or the close button without a word: the window
// asks once, in its language; "no" leaves window, link and upgrade as they were, "yes" ends in
// order. A frame rate that is not a number is still refused first, without the question.
TEST_P(MainWindowTestDuringUpgrade, EndingAsksOnceThenEndsInOrder) {
  SKIP_WITHOUT_DISPLAY();
  CloseProbe probe;
  auto job = OpenWithUpgrade(probe, false);
  ASSERT_TRUE(job && job->Running());
  if (GetParam().english) window_->ToggleLanguage();
  window_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  auto* fpsEdit = qobject_cast<QLineEdit*>(window_->Control(1011));
  if (GetParam().result == QDialog::Accepted) {
    fpsEdit->setText("12x");
    GetParam().end(*window_);
    EXPECT_EQ(prompts_.messages, std::vector<std::string>{"Please enter a positive integer."});
    EXPECT_TRUE(questions_.empty());
    fpsEdit->setText("25");
  }

  const std::string question(EndDuringUpgradeText(GetParam().english));
  answers_ = {false};
  GetParam().end(*window_);
  EXPECT_EQ(questions_, std::vector<std::string>{question});
  EXPECT_TRUE(window_->isVisible());
  EXPECT_TRUE(window_->AlarmTimerActive());
  EXPECT_TRUE(job->Running());
  EXPECT_FALSE(probe.closed);

  answers_ = {true};
  GetParam().end(*window_);
  EXPECT_EQ(questions_, (std::vector<std::string>{question, question}));
  EXPECT_FALSE(window_->isVisible());
  EXPECT_EQ(window_->result(), GetParam().result);
  EXPECT_TRUE(probe.closed);
  EXPECT_FALSE(probe.upgradeRunningAtClose);
  EXPECT_FALSE(job->Running());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MainWindowTestDuringUpgrade,
    ::testing::Values(
        EndCase{"ExitButton", false,
                [](MainWindow& w) { qobject_cast<QPushButton*>(w.Control(1106))->click(); },
                QDialog::Accepted},
        EndCase{"CloseButton", true, [](MainWindow& w) { w.close(); }, QDialog::Rejected}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// Catches a question box in the wrong language, or one whose default answer ends the program:
// Enter on the box keeps the upgrade going, its "exit" answer ends the window.
TEST_F(MainWindowTest, QuestionBoxDuringUpgradeDefaultsToKeepGoing) {
  SKIP_WITHOUT_DISPLAY();
  CloseProbe probe;
  auto job = OpenWithUpgrade(probe, false, true);
  ASSERT_TRUE(job && job->Running());
  window_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));

  QString text;
  QStringList answers;
  const auto answer = [&](bool pressEnter) {
    QTimer::singleShot(100, window_.get(), [&, pressEnter] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      text = box->text();
      answers.clear();
      for (QAbstractButton* b : box->buttons()) answers << b->text();
      if (pressEnter) {
        QTest::keyClick(box, Qt::Key_Return);
      } else {
        for (QAbstractButton* b : box->buttons()) {
          if (b->text() == Q(kEndAnswerYesChinese)) b->click();
        }
      }
    });
  };
  answer(true);
  qobject_cast<QPushButton*>(window_->Control(1106))->click();
  EXPECT_EQ(text, Q(kEndDuringUpgradeChinese));
  EXPECT_TRUE(answers.contains(Q(kEndAnswerYesChinese)));
  EXPECT_TRUE(answers.contains(Q(kEndAnswerNoChinese)));
  EXPECT_TRUE(window_->isVisible());
  EXPECT_TRUE(job->Running());

  text.clear();
  answer(false);
  qobject_cast<QPushButton*>(window_->Control(1106))->click();
  EXPECT_EQ(text, Q(kEndDuringUpgradeChinese));
  EXPECT_FALSE(window_->isVisible());
  EXPECT_EQ(window_->result(), QDialog::Accepted);
  EXPECT_FALSE(probe.upgradeRunningAtClose);
}

// Catches an upgrade left half-programmed by Close (关闭), which stops the receive path that
// alone brings its answers: Close asks first as Exit does; "no" keeps link, video and upgrade,
// "yes" closes in order.
TEST_F(MainWindowTest, CloseDuringUpgradeAsksFirst) {
  CloseProbe probe;
  auto job = OpenWithUpgrade(probe, false);
  ASSERT_TRUE(job && job->Running());
  const std::string question(Tr(window_texts::kCloseDuringUpgrade, false));
  answers_ = {false};
  window_->ToggleDevice();
  EXPECT_EQ(questions_, std::vector<std::string>{question});
  EXPECT_TRUE(window_->Session().IsOpen());
  EXPECT_TRUE(window_->Session().VideoRunning());
  EXPECT_TRUE(job->Running());
  EXPECT_FALSE(probe.closed);

  answers_ = {true};
  qobject_cast<QPushButton*>(window_->Control(kOpenDevButtonId))->click();
  EXPECT_EQ(questions_.size(), 2u);
  EXPECT_FALSE(window_->Session().IsOpen());
  EXPECT_TRUE(probe.closed);
  EXPECT_FALSE(probe.upgradeRunningAtClose);
  EXPECT_FALSE(job->Running());
  window_->ToggleDevice();  // opening again asks nothing
  EXPECT_EQ(questions_.size(), 2u);
}

// Catches a question that outlives the upgrade: once it has ended, Exit ends at once.
TEST_F(MainWindowTest, EndingAfterTheUpgradeEndedAsksNothing) {
  CloseProbe probe;
  auto job = OpenWithUpgrade(probe, false);
  ASSERT_TRUE(job && job->Running());
  window_->Session().StopUpgrade();
  ASSERT_FALSE(job->Running());
  qobject_cast<QPushButton*>(window_->Control(1106))->click();
  EXPECT_TRUE(questions_.empty());
  EXPECT_EQ(window_->result(), QDialog::Accepted);
  EXPECT_TRUE(probe.closed);
}

// Catches SIGTERM that kills the program with threads, upgrade and adapter as they are, that
// asks a question nobody may be there to answer, or that ends the window under a modal dialog
// which then keeps the program alive: the dialog closes, the window ends, and the handle closes
// only after the video threads and the upgrade.
TEST_F(MainWindowTest, TerminationSignalEndsInOrderFromUnderADialog) {
  SKIP_WITHOUT_DISPLAY();
  CloseProbe probe;
  auto job = OpenWithUpgrade(probe, true);
  ASSERT_TRUE(job && job->Running());
  int received = 0;
  TerminationSignals termination([&](int signalNumber) {
    received = signalNumber;
    window_->EndOnSignal();
  });
  ASSERT_TRUE(termination.Active());

  bool dialogUp = false;
  QTimer::singleShot(0, window_.get(), [&] { window_->OpenPtzDialog(); });
  QTimer::singleShot(300, [&] {
    dialogUp = qobject_cast<PtzDialog*>(QApplication::activeModalWidget()) != nullptr;
    ::kill(::getpid(), SIGTERM);
  });
  // Should the signal not end it, the test ends the window itself and fails instead of hanging.
  bool watchdogFired = false;
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [&] {
    watchdogFired = true;
    if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        modal != nullptr && modal != window_.get()) {
      modal->reject();
    }
    QTimer::singleShot(100, window_.get(), [&] { window_->done(2); });
  });
  watchdog.start(10000);
  window_->show();
  const int result = window_->Run();

  EXPECT_TRUE(dialogUp);
  EXPECT_FALSE(watchdogFired) << "the signal did not end the window";
  EXPECT_EQ(received, SIGTERM);
  EXPECT_EQ(result, QDialog::Rejected);
  EXPECT_TRUE(questions_.empty());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_TRUE(probe.closed);
  EXPECT_FALSE(probe.dialogOpenAtClose);
  EXPECT_FALSE(probe.videoRunningAtClose);
  EXPECT_FALSE(probe.upgradeRunningAtClose);
  EXPECT_FALSE(job->Running());
}

}  // namespace
}  // namespace tessaro
