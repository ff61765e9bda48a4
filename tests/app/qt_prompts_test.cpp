// The save dialog behind every Save prompt, driven as an operator types into it: a name is
// checked as typed and as completed, the suffix goes only to a name without one, and an existing
// file is replaced only on a yes; the prompts' own texts follow the window's language.
#include "app/qt_prompts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tessaro {
namespace {

namespace fs = std::filesystem;

// Plays the operator: each file dialog gets the next typed name (and filter) and Save, or
// Cancel when none is left; each message box is recorded and answered with the next answer's
// button, or its default.
class Operator {
 public:
  struct Typing {
    std::string name;
    QString filter;  // empty: the one the dialog shows
  };
  Operator() {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Act(); });
    timer_.start();
  }

  std::deque<Typing> names;
  std::deque<QString> answers;     // button texts to press in question boxes
  std::vector<std::string> boxes;  // texts of the message and question boxes seen
  int dialogs = 0;

 private:
  void Act() {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* dialog = qobject_cast<QFileDialog*>(modal);
        dialog != nullptr && dialog->isVisible()) {
      ++dialogs;
      if (names.empty()) {
        dialog->reject();
        return;
      }
      const Typing typing = names.front();
      names.pop_front();
      if (!typing.filter.isEmpty()) dialog->selectNameFilter(typing.filter);
      // Typed into the name box, as an operator types it (selectFile leaves a focused box alone).
      if (auto* box = dialog->findChild<QLineEdit*>("fileNameEdit"); box != nullptr) {
        box->setText(QString::fromStdString(typing.name));
      } else {
        dialog->selectFile(QString::fromStdString(typing.name));
      }
      static_cast<QDialog*>(dialog)->accept();  // QFileDialog hides it; QDialog makes it public
    } else if (auto* box = qobject_cast<QMessageBox*>(modal); box != nullptr && box->isVisible()) {
      boxes.push_back(box->text().toStdString());
      QAbstractButton* press = box->defaultButton();
      if (!answers.empty()) {
        for (QAbstractButton* b : box->buttons()) {
          if (b->text() == answers.front()) press = b;
        }
        answers.pop_front();
      }
      if (press != nullptr) {
        press->click();
      } else {
        box->accept();
      }
    }
  }

  QTimer timer_;
};

class SaveDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tessaro-prompts-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir_ / "queue.pcap").c_str(), 0600), 0);
    std::ofstream(dir_ / "capture.pcap") << "old";
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string At(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
  QtPrompts prompts_;
};

constexpr std::string_view kRecordFilter = "capture file (*.pcap)|*.pcap||";

// Catches a typed device turned into a new file beside it ("/dev/full" recorded into
// "/dev/full.pcap"), a refusal that ends the dialog instead of letting the operator choose
// again, and a suffix not added to a bare name.
TEST_F(SaveDialog, ADeviceAsTypedIsRefusedAndTheDialogComesBack) {
  Operator op;
  op.names = {{"/dev/full", {}}, {At("trace"), {}}};
  const std::optional<std::string> path = prompts_.SaveFileName("*.pcap", kRecordFilter);
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(*path, At("trace.pcap"));
  EXPECT_EQ(op.dialogs, 2);
  ASSERT_EQ(op.boxes.size(), 1u);
  EXPECT_EQ(op.boxes[0], "/dev/full 是设备, 不能写入; 请另选文件名");
  EXPECT_FALSE(fs::exists("/dev/full.pcap"));
}

// Catches a FIFO written through, as typed or once completed, and refusals not in the window's
// language.
TEST_F(SaveDialog, FifosAsTypedOrCompletedAreRefusedInEnglishToo) {
  prompts_.SetEnglish(true);
  Operator op;
  op.names = {{At("pipe"), {}}, {At("queue"), {}}};  // then Cancel
  EXPECT_EQ(prompts_.SaveFileName("*.pcap", kRecordFilter), std::nullopt);
  EXPECT_EQ(op.dialogs, 3);
  EXPECT_EQ(op.boxes,
            (std::vector<std::string>{
                At("pipe") + " is a FIFO and cannot be written; choose another name",
                At("queue.pcap") + " is a FIFO and cannot be written; choose another name"}));
}

// Catches an existing file replaced without a question (or asked about under another name than
// the one written), a "no" that replaces it all the same, and a name with a suffix of its own
// given a second one.
TEST_F(SaveDialog, AnExistingFileIsReplacedOnlyOnYes) {
  Operator op;
  op.names = {{At("capture"), {}}, {At("capture.pcap"), {}}, {At("trace.cap"), {}}};
  op.answers = {"取消", "替换"};
  EXPECT_EQ(prompts_.SaveFileName("*.pcap", kRecordFilter), At("capture.pcap"));
  EXPECT_EQ(op.boxes, (std::vector<std::string>{At("capture.pcap") + " 已存在。要替换它吗?",
                                                At("capture.pcap") + " 已存在。要替换它吗?"}));
  op.boxes.clear();
  EXPECT_EQ(prompts_.SaveFileName("*.pcap", kRecordFilter), At("trace.cap"));
  EXPECT_TRUE(op.boxes.empty());
  // The question's default is no: Enter alone keeps the file.
  op.names = {{At("capture.pcap"), {}}};
  EXPECT_EQ(prompts_.SaveFileName("*.pcap", kRecordFilter), std::nullopt);
  EXPECT_EQ(op.boxes.size(), 1u);
}

// Catches a bare name given the default suffix when another filter was chosen (the snapshot's
// PNG filter writes PNG).
TEST_F(SaveDialog, ABareNameTakesTheChosenFiltersSuffix) {
  Operator op;
  op.names = {{At("shot"), "PNG (*.png)"}, {At("shot"), {}}};
  EXPECT_EQ(prompts_.SaveFileName("*.bmp", "file(*.bmp) | *.bmp|PNG (*.png)|*.png||"),
            At("shot.png"));
  EXPECT_EQ(prompts_.SaveFileName("*.bmp", "file(*.bmp) | *.bmp|PNG (*.png)|*.png||"),
            At("shot.bmp"));
}

// Catches the filter chosen last time not preselected: with PNG as the default extension the
// PNG filter is the dialog's own choice, so a bare name is written as PNG.
TEST_F(SaveDialog, TheDefaultExtensionsFilterIsPreselected) {
  Operator op;
  op.names = {{At("shot"), {}}};
  EXPECT_EQ(prompts_.SaveFileName("*.png", "file(*.bmp) | *.bmp|PNG (*.png)|*.png||"),
            At("shot.png"));
}

}  // namespace
}  // namespace tessaro
