// The driver every camera gets when it has no model of its own: one register write and whole
// register table files, every setting ignored.
#include "camera/sensor_driver.h"

#include <cctype>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <thread>

#include "base/file_io.h"
#include "base/phrase.h"
#include "camera/register_journal.h"
#include "link/command_frame.h"
#include "link/protocol.h"

namespace tessaro {

namespace {

// The detail under "Init Failed": %1 the file, %2 the folder, %3 the reason.
constexpr Phrase kTableFileFailure{
    "无法读取寄存器表文件 %1 (查找位置: 文件夹 %2): %3",
    "The register table file %1 could not be read (looked for in the folder %2): %3"};

class SleepingPacer final : public Pacer {
 public:
  void PauseMs(int milliseconds) override {
    if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
};

// The white space that a "%x" conversion skips before its number (the C locale's isspace).
bool IsScanSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

unsigned HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  return static_cast<unsigned>(c - 'A' + 10);
}

// One "%x" conversion at text[pos]: white space, an optional sign, an optional 0x or 0X, one or
// more hex digits. Numbers wider than 32 bits keep their low 32 bits (only 16 and 8 are sent).
bool ScanHex(const std::string& text, std::size_t& pos, int& out) {
  std::size_t i = pos;
  while (i < text.size() && IsScanSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
      IsHexDigit(text[i + 2])) {
    i += 2;
  }
  if (i >= text.size() || !IsHexDigit(text[i])) return false;
  std::uint32_t number = 0;
  while (i < text.size() && IsHexDigit(text[i])) {
    number = (number << 4) | HexDigitValue(text[i]);
    ++i;
  }
  if (negative) number = 0u - number;
  out = static_cast<int>(number);
  pos = i;
  return true;
}

// Literal characters of the pattern match only themselves: no white space is skipped first.
bool MatchLiteral(const std::string& text, std::size_t& pos, std::string_view literal) {
  if (text.compare(pos, literal.size(), literal) != 0) return false;
  pos += literal.size();
  return true;
}

}  // namespace

Pacer& SystemPacer() {
  static SleepingPacer pacer;
  return pacer;
}

SensorDriver::SensorDriver(CaptureHandle* handle, DriverContext driverContext)
    : captureHandle(handle), context(std::move(driverContext)) {}

int SensorDriver::Init() { return 0; }
void SensorDriver::SetBrightness(int) {}
void SensorDriver::SetContrast(int) {}
void SensorDriver::SetSaturation(int) {}
void SensorDriver::SetSharpness(int) {}
void SensorDriver::SetColorMode(int) {}
void SensorDriver::SetFrameRate(int) {}
void SensorDriver::SetPowerFrequency(int) {}
void SensorDriver::SetExposure(int) {}
void SensorDriver::SetWdr(int) {}

void SensorDriver::WriteRegister(int address, int value) {
  if (captureHandle == nullptr) return;
  Pause(1);
  const auto bus = static_cast<std::uint8_t>(deviceAddress & 0xFF);
  CommandFrame frame = MakeRegisterWriteFrame(bus, address, value);
  const Result<void> sent = SendCommandFrame(captureHandle, frame);
  if (!sent.Ok()) {
    // The journal holds what the sensor may have taken; a write that did not go out is not
    // in it, and the caller learns why.
    ++sendFailures;
    lastSendFailure = sent.Reason();
    return;
  }
  ++writesSent;
  // Here, where every write of every driver and table passes, so that none escapes the journal.
  if (context.journal != nullptr) {
    context.journal->Record(bus, static_cast<std::uint16_t>(address & 0xFFFF),
                            static_cast<std::uint8_t>(value & 0xFF));
  }
}

int SensorDriver::LoadRegisterTable(std::FILE* file) {
  lastTableResult = LoadTableLines(file);
  return lastTableResult;
}

int SensorDriver::LoadTableLines(std::FILE* file) {
  lastTableWrites = 0;
  lastTableStopped = false;
  lastTableLongLine = 0;
  lastTableEndLine = 0;
  if (file == nullptr) return 0;
  std::string line;
  int address = 0;
  int value = 0;
  bool tooLong = false;
  long lineNumber = 1;
  const auto next = [&] {
    if (ReadTableLine(file, line, &tooLong)) return true;
    if (tooLong) lastTableLongLine = lineNumber;
    return false;
  };
  if (!next()) return 0;
  if (ParseTableLine(line, address, value) < 2) {
    lastTableEndLine = lineNumber;
    return 0;
  }
  for (;;) {
    if (context.stopRequested && context.stopRequested()) {
      lastTableStopped = true;
      break;
    }
    const int failuresBefore = sendFailures;
    WriteRegister(address, value);
    // A link that refused one write (no carrier, adapter gone) takes no more: the table stops
    // where it stood, so that what went out is a leading block of it.
    if (sendFailures != failuresBefore) break;
    ++lastTableWrites;
    // A line with an address but no value ends the table too: it has nothing defined to write.
    ++lineNumber;
    if (!next()) break;
    if (ParseTableLine(line, address, value) < 2) {
      lastTableEndLine = lineNumber;
      break;
    }
  }
  return 1;
}

void SensorDriver::SetModelDefaults(int busAddress) {
  deviceAddress = busAddress;
  brightness = 128;
  saturation = 128;
  sharpness = 128;
  exposure = 128;
  colorMode = 0;
  frameRate = 25;
  powerFrequency = 0;
}

void SensorDriver::Pause(int milliseconds) {
  Pacer& pacer = context.pacer != nullptr ? *context.pacer : SystemPacer();
  pacer.PauseMs(milliseconds);
}

std::FILE* SensorDriver::OpenTableFile(const char* name) {
  // Read access is all a table needs (a read-only file must do). Only a regular file counts:
  // a FIFO would block the user-interface thread, a directory would read as an empty table.
  std::string why;
  std::FILE* file = OpenRegularFile(name, &why);
  tableFile = file == nullptr ? name : "";
  tableFileError = file == nullptr ? why : "";
  tableFolder.clear();
  if (file == nullptr) {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::current_path(error);
    tableFolder = error ? std::string("?") : folder.string();
  }
  return file;
}

std::string SensorDriver::TableFilePath() const {
  if (tableFileError.empty()) return {};
  if (tableFolder.empty() || tableFolder == "?") return tableFile;
  return (std::filesystem::path(tableFolder) / tableFile).string();
}

std::string SensorDriver::TableFileFailure(bool english) const {
  if (tableFileError.empty()) return {};
  return Substitute(Tr(kTableFileFailure, english), tableFile, tableFolder, tableFileError);
}

bool ReadTableLine(std::FILE* file, std::string& line, bool* tooLong) {
  line.clear();
  if (tooLong != nullptr) *tooLong = false;
  int c = std::fgetc(file);
  if (c == EOF) return false;
  for (long length = 0; c != EOF && c != '\n'; ++length) {
    if (length == kTableLineLimit) {
      if (tooLong != nullptr) *tooLong = true;
      return false;
    }
    if (line.size() < static_cast<std::size_t>(kTableLineChars)) {
      line.push_back(static_cast<char>(c));
    }
    c = std::fgetc(file);
  }
  return true;
}

int ParseTableLine(const std::string& line, int& address, int& value) {
  std::string text;
  text.reserve(line.size());
  for (char c : line) {
    if (c != ' ') text.push_back(c);
  }
  std::size_t pos = 0;
  if (!MatchLiteral(text, pos, "{0x") || !ScanHex(text, pos, address)) return 0;
  if (!MatchLiteral(text, pos, ",0x") || !ScanHex(text, pos, value)) return 1;
  return 2;
}

}  // namespace tessaro
