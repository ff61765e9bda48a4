// The camera driver interface: twelve operations in slot order, and the two that every model
// shares (one register write, a whole register table file).
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "link/capture_handle.h"

namespace tessaro {

class Prompts;
class RegisterJournal;

// Pauses between register writes; tests record them instead of sleeping.
class Pacer {
 public:
  virtual ~Pacer() = default;
  virtual void PauseMs(int milliseconds) = 0;
};

// The pacer that really sleeps.
Pacer& SystemPacer();

// What a driver needs besides the capture handle. Null members mean: the system pacer, no
// prompts (messages are then dropped) and no journal.
struct DriverContext {
  Pacer* pacer = nullptr;
  Prompts* prompts = nullptr;
  RegisterJournal* journal = nullptr;  // every write sent is recorded here
  // Looked at before each write of a register table; true stops the table there.
  std::function<bool()> stopRequested = {};
};

inline constexpr int kBaseBusAddress = 0x60;

class SensorDriver {
 public:
  explicit SensorDriver(CaptureHandle* captureHandle, DriverContext context = {});
  virtual ~SensorDriver() = default;
  SensorDriver(const SensorDriver&) = delete;
  SensorDriver& operator=(const SensorDriver&) = delete;

  // Slot order.
  virtual int Init();
  virtual void SetBrightness(int value);
  virtual void SetContrast(int value);
  virtual void SetSaturation(int value);
  virtual void SetSharpness(int value);
  virtual void SetColorMode(int value);
  virtual void SetFrameRate(int value);
  virtual void SetPowerFrequency(int value);
  virtual void SetExposure(int value);
  virtual void WriteRegister(int address, int value);
  virtual int LoadRegisterTable(std::FILE* file);
  virtual void SetWdr(int value);

  int DeviceAddress() const { return deviceAddress; }
  // Table entries that LoadRegisterTable wrote in its last run (for tools that report it), and
  // whether a stop request cut that run short. A run also ends at the first write the link
  // refuses (SendFailures then counts it).
  int LastTableWrites() const { return lastTableWrites; }
  bool LastTableStopped() const { return lastTableStopped; }
  // The line (from 1) at which the last run met a line longer than kTableLineLimit and stopped;
  // 0 when it met none.
  long LastTableLongLine() const { return lastTableLongLine; }
  // The line (from 1) that ended the last run because it holds no register entry; 0 when the
  // run ended at the file's end, a stop, a refused write or a long line.
  long LastTableEndLine() const { return lastTableEndLine; }
  // What the last LoadRegisterTable gave (0: the first line was no entry, or the file was
  // empty); -1 before any.
  int LastTableResult() const { return lastTableResult; }
  // The table file the last Init could not open (in the folder it was looked for in) and why;
  // both empty when it could.
  std::string TableFilePath() const;
  const std::string& TableFileError() const { return tableFileError; }
  // Register writes that went out since the driver was made.
  int WritesSent() const { return writesSent; }
  // Register writes whose command frames the link refused since the driver was made (they are
  // not journalled), and the reason of the last one.
  int SendFailures() const { return sendFailures; }
  const std::string& LastSendFailure() const { return lastSendFailure; }
  // Why the last Init found no register table: the file, the folder it was looked for in and
  // the reason, in the interface language; empty when the table file could be opened.
  std::string TableFileFailure(bool english) const;

 protected:
  void Pause(int milliseconds);
  // What the NT99141 and OV10633 constructors record before anything is sent: 128 for the
  // picture settings, black and white, 25 frames/s, 50 Hz.
  void SetModelDefaults(int busAddress);
  Prompts* prompts() const { return context.prompts; }

  // Opens a register table file of the working directory for reading; null when it cannot or
  // when it is not a regular file (the file and the reason are kept for TableFileFailure).
  std::FILE* OpenTableFile(const char* name);

  int brightness = 0;
  int contrast = 0;
  int saturation = 0;
  int sharpness = 0;
  int colorMode = 0;
  int frameRate = 0;
  int powerFrequency = 0;
  int exposure = 0;
  CaptureHandle* captureHandle;
  int deviceAddress = kBaseBusAddress;

 private:
  int LoadTableLines(std::FILE* file);

  DriverContext context;
  int lastTableWrites = 0;
  bool lastTableStopped = false;
  long lastTableLongLine = 0;
  long lastTableEndLine = 0;
  int lastTableResult = -1;
  int writesSent = 0;
  int sendFailures = 0;
  std::string lastSendFailure;
  std::string tableFile;       // the last table file that could not be opened
  std::string tableFolder;     // the working folder it was looked for in
  std::string tableFileError;  // why; empty after a successful open
};

// A register table line as read from the file: at most kTableLineChars characters are kept.
inline constexpr int kTableLineChars = 128;

// No line of a register table is longer: an entry with any comment after it fits many times
// over. Reading stops there, so that a file without newlines is refused at once.
inline constexpr long kTableLineLimit = 65536;

// Reads one line (without its newline); false at end of file with nothing read, and false with
// `tooLong` set when the line goes on past kTableLineLimit characters (nothing more is read).
// Characters past the first 128 of a physical line are skipped.
bool ReadTableLine(std::FILE* file, std::string& line, bool* tooLong = nullptr);

// Parses one line in the "{0x%x,0x%x}," form: the count of numbers read (0, 1 or 2).
int ParseTableLine(const std::string& line, int& address, int& value);

// The driver models a register table file can be written with, each with its bus address.
enum class TableModel { kBase, kNt99141, kOv10633 };
// The type code whose driver writes a model's tables (kBase: the base driver's, 0x60).
int TableModelTypeCode(TableModel model);

// The driver that serves a camera type code: null for -1 (no packet yet).
std::unique_ptr<SensorDriver> CreateCameraDriver(int typeCode, CaptureHandle* captureHandle,
                                                 const DriverContext& context = {});

}  // namespace tessaro
