// The register journal and shadow map as the drivers fill them, the table and CSV files written
// from them, and tuning profiles: their files, their refusals and the calls they make.
#include "camera/register_journal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "camera/nt99141_driver.h"
#include "camera/ov10633_driver.h"
#include "camera/tuning_profile.h"
#include "support/recording_link.h"

namespace tessaro {
namespace {

using testing::RecordingLink;

std::vector<RegisterWrite> Journalled(const RegisterJournal& journal) {
  std::vector<RegisterWrite> out;
  for (const JournalEntry& e : journal.Entries()) out.push_back({e.bus, e.reg, e.value});
  return out;
}

// Catches a write that reaches the board but not the journal (or the reverse), a wrong order,
// or a wrong origin: the journal must equal what was sent, write for write.
TEST(RegisterJournal, ListsEveryWriteOfAFrameRateChangeInOrderWithItsOrigin) {
  RecordingLink link;
  RegisterJournal journal;
  Nt99141Driver driver(&link, {&link, nullptr, &journal});
  {
    RegisterJournal::OriginScope origin(&journal, "Frame rate Set");
    driver.SetFrameRate(30);
  }
  driver.SetBrightness(200);  // outside any scope: no origin
  const std::vector<RegisterWrite> sent = link.Writes();
  ASSERT_GT(sent.size(), 2u);
  EXPECT_EQ(Journalled(journal), sent);
  const auto entries = journal.Entries();
  for (std::size_t i = 0; i + 2 < entries.size(); ++i) {
    EXPECT_EQ(journal.OriginText(entries[i].origin), "Frame rate Set") << i;
  }
  EXPECT_EQ(journal.OriginText(entries.back().origin), "");
  for (std::size_t i = 1; i < entries.size(); ++i) EXPECT_LE(entries[i - 1].time, entries[i].time);
}

// A write that is not sent (no adapter) is not journalled; nested scopes restore the outer one.
TEST(RegisterJournal, OnlyWhatIsSentAndNestedOrigins) {
  RegisterJournal journal;
  Ov10633Driver unsent(nullptr, {nullptr, nullptr, &journal});
  unsent.WriteRegister(0x3000, 1);
  EXPECT_EQ(journal.Size(), 0u);

  RecordingLink link;
  Ov10633Driver driver(&link, {&link, nullptr, &journal});
  RegisterJournal::OriginScope outer(&journal, "profile day");
  {
    RegisterJournal::OriginScope inner(&journal, "Debug Set");
    driver.WriteRegister(0x3001, 2);
  }
  driver.WriteRegister(0x3002, 3);
  const auto entries = journal.Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(journal.OriginText(entries[0].origin), "Debug Set");
  EXPECT_EQ(journal.OriginText(entries[1].origin), "profile day");
}

// Catches one thread's origin lent to another's writes: a table written on a thread of its own
// while the window writes a slider's register on its own thread.
TEST(RegisterJournal, EachThreadKeepsItsOwnOrigin) {
  RegisterJournal journal;
  RegisterJournal::OriginScope window(&journal, "Brightness slider");
  std::thread table([&journal] {
    RegisterJournal::OriginScope scope(&journal, "Debug: test(text.txt)");
    journal.Record(0x60, 0x3000, 1);
  });
  table.join();
  journal.Record(0x54, 0x32FC, 2);
  std::thread bare([&journal] { journal.Record(0x60, 0x3001, 3); });
  bare.join();
  const auto entries = journal.Entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(journal.OriginText(entries[0].origin), "Debug: test(text.txt)");
  EXPECT_EQ(journal.OriginText(entries[1].origin), "Brightness slider");
  EXPECT_EQ(journal.OriginText(entries[2].origin), "");
}

// Catches an old board's writes labelled as the new board's: the camera-change notes split the
// writes of a bus into one table per board, and a new link starts afresh.
TEST(RegisterJournal, BoardTablesSplitAtCameraChanges) {
  RegisterJournal journal;
  journal.Record(0x60, 0x3109, 0x84);
  EXPECT_EQ(BoardTables(journal, 0x60, "NT99141 v1").size(), 1u);
  EXPECT_EQ(BoardTables(journal, 0x60, "NT99141 v1")[0].camera, "NT99141 v1");
  journal.Record(0x60, 0x3000, 0x01);
  journal.Record(0x60, 0x3109, 0x85);
  journal.Record(0x54, 0x1111, 0x22);   // another bus stays out
  journal.Note("PTZ address changed");  // not a change of board
  journal.Note(CameraChangeNote("NT99141 v1", "OV10633 v2"));
  journal.Record(0x60, 0x4000, 0x07);
  const std::vector<BoardTable> tables = BoardTables(journal, 0x60, "OV10633 v2");
  ASSERT_EQ(tables.size(), 2u);
  EXPECT_EQ(tables[0].camera, "NT99141 v1");
  EXPECT_EQ(tables[0].registers, (std::vector<ShadowRegister>{{0x3000, 0x01}, {0x3109, 0x85}}));
  EXPECT_EQ(tables[1].camera, "OV10633 v2");
  EXPECT_EQ(tables[1].registers, (std::vector<ShadowRegister>{{0x4000, 0x07}}));
  EXPECT_EQ(BoardTables(journal, 0x54, "").size(), 1u);  // only the first board had bus 0x54

  journal.ResetShadow();  // another adapter: nothing is known of that board
  EXPECT_TRUE(BoardTables(journal, 0x60, "Sony 138").empty());
  journal.Record(0x60, 0x5000, 0x09);
  const std::vector<BoardTable> fresh = BoardTables(journal, 0x60, "Sony 138");
  ASSERT_EQ(fresh.size(), 1u);
  EXPECT_EQ(fresh[0].camera, "Sony 138");
  EXPECT_EQ(fresh[0].registers, (std::vector<ShadowRegister>{{0x5000, 0x09}}));
}

// Catches an origin table with a cap: past 65,535 distinct origins (notes and scopes), records
// kept their place but lost their origin text.
TEST(RegisterJournal, NoOriginIsBlankedPastAnyCount) {
  RegisterJournal journal;
  constexpr int kOrigins = 70'000;
  for (int i = 0; i < kOrigins; ++i) {
    if (i % 2 == 0) {
      journal.Note("note " + std::to_string(i));
    } else {
      RegisterJournal::OriginScope scope(&journal, "scope " + std::to_string(i));
      journal.Record(0x60, static_cast<std::uint16_t>(i), 1);
    }
  }
  RegisterJournal::OriginScope again(&journal, "scope 1");  // an old origin keeps its number
  journal.Record(0x60, 1, 2);
  const auto entries = journal.Entries();
  ASSERT_EQ(entries.size(), static_cast<std::size_t>(kOrigins) + 1);
  for (int i = 0; i < kOrigins; ++i) {
    ASSERT_EQ(journal.OriginText(entries[static_cast<std::size_t>(i)].origin),
              (i % 2 == 0 ? "note " : "scope ") + std::to_string(i));
  }
  EXPECT_EQ(entries.back().origin, entries[1].origin);
}

// Catches a shadow map that keeps the first value instead of the last, loses the order of the
// last writes, mixes buses, or forgets the sensor's state when only the journal is cleared.
TEST(RegisterJournal, ShadowKeepsTheLastValueInOrderOfLastWrite) {
  RegisterJournal journal;
  journal.Record(0x54, 0x3000, 1);
  journal.Record(0x54, 0x3001, 2);
  journal.Record(0x60, 0x3000, 9);
  journal.Record(0x54, 0x3000, 5);  // rewritten: now after 0x3001
  EXPECT_EQ(journal.Shadow(0x54), (std::vector<ShadowRegister>{{0x3001, 2}, {0x3000, 5}}));
  EXPECT_EQ(journal.Shadow(0x60), (std::vector<ShadowRegister>{{0x3000, 9}}));
  EXPECT_TRUE(journal.Shadow(0x20).empty());
  EXPECT_EQ(journal.Buses(), (std::vector<std::uint8_t>{0x54, 0x60}));

  journal.Clear();
  EXPECT_EQ(journal.Size(), 0u);
  EXPECT_EQ(journal.Shadow(0x54).size(), 2u);
  journal.ResetShadow();
  EXPECT_TRUE(journal.Buses().empty());
}

// The table file of a shadow map loads through the ordinary table reader (its header comment
// included) and writes exactly the shadow's registers, in the same order.
TEST(RegisterJournal, ShadowTableReplaysThroughTheTableReader) {
  const std::vector<ShadowRegister> shadow{{0x3109, 0x84}, {0x32F2, 0x80}, {0x0012, 0x00}};
  const TableHeader header{std::chrono::system_clock::time_point{}, 0x54, "NT99141 version 3"};
  const std::string text = RegisterTableText(shadow, header);
  EXPECT_EQ(text.substr(0, text.find('\n')),
            "{0x3109,0x84}, // register table of bus 0x54, written 1970-01-01 00:00:00.000 UTC, "
            "camera NT99141 version 3, 3 registers in the order they were last written");

  std::FILE* file = ::fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  ASSERT_NE(file, nullptr);
  RecordingLink link;
  Nt99141Driver driver(&link, {&link, nullptr, nullptr});
  EXPECT_EQ(driver.LoadRegisterTable(file), 1);
  std::fclose(file);
  EXPECT_EQ(link.Writes(), (std::vector<RegisterWrite>{
                               {0x54, 0x3109, 0x84}, {0x54, 0x32F2, 0x80}, {0x54, 0x0012, 0x00}}));
  EXPECT_EQ(RegisterTableText({}, header), "");
}

// Catches an origin with a comma or quote breaking the CSV's columns.
TEST(RegisterJournal, CsvQuotesOriginsThatNeedIt) {
  RegisterJournal journal;
  {
    RegisterJournal::OriginScope origin(&journal, "table \"a,b\".txt");
    journal.Record(0x60, 0x3109, 0x84);
  }
  const std::string csv = JournalCsv(journal, journal.Entries());
  const std::string row = csv.substr(csv.find('\n') + 1);
  EXPECT_EQ(csv.substr(0, csv.find('\n')), "time,bus,register,value,origin");
  EXPECT_NE(row.find(",0x60,0x3109,0x84,\"table \"\"a,b\"\".txt\"\n"), std::string::npos) << row;
}

// --- Tuning profiles ---------------------------------------------------------------------------

// A saved profile reads back equal, and applying it makes the calls of the controls in the
// fixed order (brightness ... colour mode): the same writes as setting the controls by hand.
TEST(TuningProfile, RoundTripAndApplyEqualsTheControlsByHand) {
  TuningProfile profile;
  profile.brightness = 200;
  profile.contrast = 10;
  profile.saturation = 0;
  profile.sharpness = 255;
  profile.exposure = 77;
  profile.wdr = 3;
  profile.frameRate = 15;
  profile.powerFrequency = 1;
  profile.colorMode = 1;
  std::string error;
  const auto parsed = ParseProfile(ProfileText(profile, "night"), error);
  ASSERT_TRUE(parsed) << error;
  EXPECT_EQ(*parsed, profile);

  for (int model = 0; model < 2; ++model) {
    RecordingLink byProfile, byHand;
    std::unique_ptr<SensorDriver> a, b;
    if (model == 0) {
      a = std::make_unique<Nt99141Driver>(&byProfile, DriverContext{&byProfile});
      b = std::make_unique<Nt99141Driver>(&byHand, DriverContext{&byHand});
    } else {
      a = std::make_unique<Ov10633Driver>(&byProfile, DriverContext{&byProfile});
      b = std::make_unique<Ov10633Driver>(&byHand, DriverContext{&byHand});
    }
    ApplyProfile(*a, profile);
    b->SetBrightness(200);
    b->SetContrast(10);
    b->SetSaturation(0);
    b->SetSharpness(255);
    b->SetExposure(77);
    b->SetWdr(3);
    b->SetFrameRate(15);
    b->SetPowerFrequency(1);
    b->SetColorMode(1);
    EXPECT_FALSE(byHand.Writes().empty());
    EXPECT_EQ(byProfile.Writes(), byHand.Writes()) << "model " << model;
  }
}

// Each malformed or out-of-range profile is refused whole, with one line saying where and why.
TEST(TuningProfile, BadProfilesAreRefusedWithOneClearLine) {
  const std::string good = ProfileText(TuningProfile{}, "x");
  auto replace = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {replace("brightness = 128", "brightness = 256"),
       "line 3: brightness = 256 is outside 0..255"},
      {replace("exposure = 0", "exposure = -1"), "line 7: exposure = -1 is outside 0..100"},
      {replace("frame_rate = 30", "frame_rate = 4294967296"),
       "line 9: frame_rate = 4294967296 is outside 0..4294967295"},
      {replace("color_mode = 0", "color_mode = 2"), "line 11: color_mode = 2 is outside 0..1"},
      {replace("contrast = 128", "contrast = 12x"),
       "line 4: contrast = \"12x\" is not a whole number"},
      {replace("contrast = 128", "contrast ="), "line 4: contrast = \"\" is not a whole number"},
      {replace("wdr = 128", "wdr 128"), "line 8: not a \"key = value\" line"},
      {replace("wdr = 128", "gamma = 1"), "line 8: unknown setting \"gamma\""},
      {replace("wdr = 128", "sharpness = 1"), "line 8: sharpness is given twice"},
      {replace("wdr = 128", ""), "the setting wdr is missing"},
      {"", "the setting brightness is missing"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(ParseProfile(c.text, error)) << c.error;
    EXPECT_EQ(error, c.error);
  }
}

// Files: a profile saved and loaded; a missing file, a directory, a FIFO and an oversized file
// are refused without blocking.
TEST(TuningProfile, FilesSavedLoadedAndRefused) {
  char pattern[] = "/tmp/tessaro-profile-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::filesystem::path dir = pattern;
  TuningProfile profile;
  profile.exposure = 42;
  std::string error;
  ASSERT_TRUE(SaveProfile((dir / "day.ini").string(), profile, "day", error)) << error;
  auto loaded = LoadProfile((dir / "day.ini").string(), error);
  ASSERT_TRUE(loaded) << error;
  EXPECT_EQ(loaded->exposure, 42);

  std::filesystem::create_directory(dir / "folder.ini");
  ASSERT_EQ(::mkfifo((dir / "fifo.ini").c_str(), 0600), 0);
  std::ofstream(dir / "big.ini") << std::string(kMaxProfileBytes + 1, '#');
  const std::pair<const char*, const char*> refused[] = {
      {"missing.ini", "No such file or directory"},
      {"folder.ini", "is a directory"},
      {"fifo.ini", "is a FIFO"},
      {"big.ini", "too large for a profile"}};
  for (const auto& [name, why] : refused) {
    const std::string path = (dir / name).string();
    EXPECT_FALSE(LoadProfile(path, error)) << name;
    EXPECT_EQ(error, path + ": " + why);
  }
  std::filesystem::remove_all(dir);
}

TEST(TuningProfile, NamesThatStayInTheProfileFolder) {
  for (const char* name : {"day", "night 2", "lab-A_v1.2"})
    EXPECT_TRUE(IsValidProfileName(name)) << name;
  for (const char* name : {"", ".hidden", "../x", "a/b", " lead", "trail ", "tab\tname"}) {
    EXPECT_FALSE(IsValidProfileName(name)) << name;
  }
}

}  // namespace
}  // namespace tessaro
