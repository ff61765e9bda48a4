// The characterisation report: its JSON keys and CSV rows from known figures, a folder that
// cannot be written, and the page opened in headless Chromium (no errors, every plot there, a
// picture that is not blank).
#include "quality/characterisation_report.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tessaro {
namespace {

namespace fs = std::filesystem;

ReportInputs Inputs() {
  ReportInputs in;
  in.facts = {"NT99141 v1",
              "sim",
              "the simulated board's manual mode",
              "iris",
              0x54,
              {10, 20, 64, 48},
              1280,
              720,
              0.01,
              12.5,
              "2027-01-03 10:00:00.000 UTC"};
  // The linear model's exact moments: K 0.05 DN/e-, 12 e- read noise, saturation at step 20.
  for (int i = 1; i <= 21; ++i) {
    SweepStep s;
    s.exposureSeconds = i * 0.001;
    s.dark.mean = 16;
    s.dark.variance = 0.05 * 0.05 * 144 + 1.0 / 12;
    s.bright.mean = 16 + 10.0 * std::min(i, 20);
    s.bright.variance = i <= 20 ? s.dark.variance + 0.05 * 10.0 * i : 0.2;
    in.steps.push_back(s);
  }
  SpatialStatistics dark, bright;
  dark.frames = bright.frames = 16;
  dark.mean = 16;
  dark.spatialVariance = 0.01;
  dark.histogram = {1, 5, 20, 5, 1};
  dark.histogramFrom = 15.9;
  dark.histogramStep = 1.0 / 16;
  bright = dark;
  bright.mean = 116;
  bright.spatialVariance = 1.0;
  bright.histogramFrom = 115.8;
  in.darkStack = dark;
  in.brightStack = bright;
  in.figures = CharacteriseSensor(in.steps, dark, bright);
  return in;
}

std::string Read(const fs::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

struct TempDir {
  fs::path path;
  TempDir() {
    char pattern[] = "/tmp/tessaro-report-XXXXXX";
    path = ::mkdtemp(pattern);
  }
  ~TempDir() { fs::remove_all(path); }
};

// Catches a key missing from the figures' JSON (scripts read them by name) or a CSV whose rows
// do not follow the steps.
TEST(CharacterisationReport, JsonKeysAndCsvRows) {
  const ReportInputs in = Inputs();
  ASSERT_TRUE(in.figures.ok) << in.figures.problem;
  const std::string json = CharacterisationJson(in);
  for (const char* key :
       {"system_gain", "dark_noise_e", "saturation_capacity_e", "snr_max_db", "dynamic_range_db",
        "linearity_error_min_percent", "linearity_error_max_percent", "dark_current_e_per_s",
        "dsnu_e", "prnu_percent", "quantisation_limited", "steps", "camera", "region"})
    EXPECT_NE(json.find(std::string(1, '"').append(key).append("\":")), std::string::npos) << key;
  EXPECT_NE(json.find("\"system_gain\":0.050000000000000"), std::string::npos)
      << json.substr(0, 400);
  const std::string csv = CharacterisationCsv(in);
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 22);
  EXPECT_EQ(csv.rfind("exposure_s,", 0), 0u);

  // A failed analysis reports no number as if it were one.
  ReportInputs failed = in;
  failed.figures.ok = false;
  failed.figures.problem = "no light";
  const std::string none = CharacterisationJson(failed);
  EXPECT_NE(none.find("\"system_gain\":null"), std::string::npos);
  EXPECT_NE(none.find("\"problem\":\"no light\""), std::string::npos);
}

// Catches a page in the wrong language or half translated: each language's page is marked as
// such and carries its own headings, plot titles and notes, and none of the other language's;
// the figures and the JSON keys are the same in both.
TEST(CharacterisationReport, PageInTheUsersLanguage) {
  const std::vector<std::string> english = {"Sensor characterisation",
                                            "Board and sweep",
                                            "Photon transfer",
                                            "Dark current",
                                            "iris closed",
                                            "Files beside this page"};
  const std::vector<std::string> chinese = {"传感器特性测试", "板卡与扫描", "光子转移",
                                            "暗电流",         "光圈关闭",   "本页旁的文件"};
  struct Case {
    bool english;
    const char* lang;
    const std::vector<std::string>& own;
    const std::vector<std::string>& other;
  } cases[] = {{true, "<html lang=\"en\">", english, chinese},
               {false, "<html lang=\"zh-CN\">", chinese, english}};
  ReportInputs in = Inputs();
  for (const Case& c : cases) {
    in.english = c.english;
    const std::string html = CharacterisationHtml(in);
    EXPECT_NE(html.find(c.lang), std::string::npos) << c.lang;
    for (const std::string& text : c.own) EXPECT_NE(html.find(text), std::string::npos) << text;
    for (const std::string& text : c.other) EXPECT_EQ(html.find(text), std::string::npos) << text;
    EXPECT_NE(html.find(">0.0500<"), std::string::npos);  // K, the same figure in both
    EXPECT_EQ(CharacterisationJson(in), CharacterisationJson(Inputs()));
  }
}

// Catches a report written into what is no folder, or half written.
TEST(CharacterisationReport, AFileWhereTheFolderShouldBeIsRefused) {
  TempDir dir;
  const fs::path blocker = dir.path / "report";
  std::ofstream(blocker) << "x";
  Result<void> r = WriteCharacterisationReport(blocker.string(), Inputs());
  ASSERT_FALSE(r.Ok());
  EXPECT_NE(r.Reason().find("not a folder"), std::string::npos) << r.Reason();
  EXPECT_FALSE(WriteCharacterisationReport((blocker / "below").string(), Inputs()).Ok());
  // Missing parents are made.
  ASSERT_TRUE(WriteCharacterisationReport((dir.path / "runs" / "one").string(), Inputs()).Ok());
  EXPECT_TRUE(fs::is_regular_file(dir.path / "runs" / "one" / "steps.csv"));
}

int RunProgram(const std::vector<std::string>& args, const fs::path& output) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Catches a page that a browser cannot show: the report opens from its file in headless
// Chromium without any network, its DOM holds the figures and all seven plots, and the screenshot
// is a picture, not a blank page.
TEST(CharacterisationReport, OpensInHeadlessChromium) {
  if (::access("/usr/bin/chromium", X_OK) != 0)
    GTEST_SKIP() << "Debian's chromium is not installed";
  TempDir dir;
  ASSERT_TRUE(WriteCharacterisationReport((dir.path / "report").string(), Inputs()).Ok());
  const std::string html = Read(dir.path / "report" / "report.html");
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_EQ(html.find("src="), std::string::npos);  // nothing loaded from elsewhere
  EXPECT_EQ(html.find("href="), std::string::npos);
  std::vector<std::string> base = {
      "/usr/bin/chromium",
      "--headless",
      "--disable-gpu",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      std::string("--user-data-dir=").append((dir.path / "profile").string()),
      "--window-size=1200,2400"};
  if (::geteuid() == 0) base.push_back("--no-sandbox");
  const std::string page =
      std::string("file://").append((dir.path / "report" / "report.html").string());

  std::vector<std::string> dump = base;
  dump.push_back("--dump-dom");
  dump.push_back(page);
  ASSERT_EQ(RunProgram(dump, dir.path / "dom.html"), 0) << Read(dir.path / "dom.html");
  const std::string dom = Read(dir.path / "dom.html");
  std::size_t plots = 0;
  for (std::size_t at = dom.find("<svg"); at != std::string::npos; at = dom.find("<svg", at + 1))
    ++plots;
  EXPECT_EQ(plots, 7u);
  EXPECT_NE(dom.find("id=\"figures\""), std::string::npos);
  EXPECT_NE(dom.find("Photon transfer"), std::string::npos);
  EXPECT_EQ(dom.find("no data"), std::string::npos);

  std::vector<std::string> shot = base;
  shot.push_back(std::string("--screenshot=").append((dir.path / "shot.png").string()));
  shot.push_back(page);
  ASSERT_EQ(RunProgram(shot, dir.path / "shot.log"), 0) << Read(dir.path / "shot.log");
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, (dir.path / "shot.png").c_str()));
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
  std::size_t inked = 0, blue = 0;
  for (std::size_t i = 0; i + 2 < pixels.size(); i += 3) {
    if (pixels[i] < 200 || pixels[i + 1] < 200 || pixels[i + 2] < 200) ++inked;
    if (pixels[i + 2] > 150 && pixels[i] < 80) ++blue;  // the plots' step markers
  }
  const std::size_t total = pixels.size() / 3;
  EXPECT_GT(inked, total / 100) << "the screenshot is nearly blank";
  EXPECT_GT(blue, 200u) << "no plot markers drawn";
}

}  // namespace
}  // namespace tessaro
