// The register journal: every register write the program sends, with its time and what made it,
// and the shadow register map (the last value written to each register since the link opened).
// The board cannot be read back, so this is the only record of the sensor's state.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace tessaro {

// An index into the journal's origin texts: as wide as the journal is long, so that no origin is
// ever left blank for want of a number.
using JournalOrigin = std::uint32_t;

struct JournalEntry {
  std::chrono::system_clock::time_point time;
  std::uint8_t bus = 0;
  std::uint16_t reg = 0;
  std::uint8_t value = 0;
  JournalOrigin origin = 0;  // index into the journal's origin texts
  // A note between the writes ("camera changed: ..."): its text is the origin; bus, register
  // and value mean nothing.
  bool note = false;
};

// One register of the shadow map.
struct ShadowRegister {
  std::uint16_t reg = 0;
  std::uint8_t value = 0;
  friend bool operator==(const ShadowRegister&, const ShadowRegister&) = default;
};

class RegisterJournal {
 public:
  // Writes made while an OriginScope lives are journalled with its text ("Brightness slider",
  // "tessaro-cli write-reg"); scopes nest, the innermost wins. A scope holds for the writes of
  // the thread that made it.
  class OriginScope {
   public:
    OriginScope(RegisterJournal* journal, std::string_view origin);
    ~OriginScope();
    OriginScope(const OriginScope&) = delete;
    OriginScope& operator=(const OriginScope&) = delete;

   private:
    RegisterJournal* journal_;
    JournalOrigin previous_ = 0;
  };

  // Called after each entry is recorded (outside the journal's lock), with its origin text.
  using Listener = std::function<void(const JournalEntry&, std::string_view origin)>;

  RegisterJournal();

  // One write as it was sent: the bus byte, the low 16 bits of the register, the low 8 of the
  // value.
  void Record(std::uint8_t bus, std::uint16_t reg, std::uint8_t value);
  // A note between the writes: what happened to the board that the writes depend on.
  void Note(std::string_view text);

  // Entries in the order they were sent. Entries() copies all; From(n) those after the first n.
  std::vector<JournalEntry> Entries() const;
  std::vector<JournalEntry> From(std::size_t first) const;
  std::size_t Size() const;
  std::string OriginText(JournalOrigin origin) const;
  // Forgets the entries (the shadow map stays: the sensor still holds those values).
  void Clear();

  // The shadow map of `bus`, in the order of each register's last write (the order in which a
  // table must replay them, so that a register that makes the sensor take settings up comes
  // after those settings).
  std::vector<ShadowRegister> Shadow(std::uint8_t bus) const;
  // The buses written since the link opened, in ascending order.
  std::vector<std::uint8_t> Buses() const;
  // A new link: the board may be another one, so nothing is known of its registers.
  void ResetShadow();
  // The index of the first entry made since the shadow map was last reset (0 after a Clear).
  std::size_t ShadowStart() const;

  void SetListener(Listener listener);

 private:
  JournalOrigin InternOrigin(std::string_view origin);

  struct Slot {
    std::uint32_t sequence = 0;  // 0: never written
    std::uint8_t value = 0;
  };
  using BusMap = std::unique_ptr<Slot[]>;  // 65536 slots, made on the bus's first write

  mutable std::mutex lock_;           // guards everything below
  std::deque<JournalEntry> entries_;  // grows without moving what it holds
  std::vector<std::string> origins_;
  std::map<std::string, JournalOrigin, std::less<>> originIndex_;  // each text's place in origins_
  // Each thread's innermost scope: a table written on a thread of its own does not lend its
  // origin to the window's writes meanwhile.
  std::map<std::thread::id, JournalOrigin> currentOrigins_;
  std::array<BusMap, 256> shadow_;
  std::uint32_t sequence_ = 0;
  std::size_t shadowStart_ = 0;
  Listener listener_;
};

// The journal as CSV: time (UTC, ISO 8601 with milliseconds), bus, register, value, origin.
std::string JournalCsv(const RegisterJournal& journal, const std::vector<JournalEntry>& entries);

// What a table file written from a shadow map says about where it came from.
struct TableHeader {
  std::chrono::system_clock::time_point time;
  std::uint8_t bus = 0;
  std::string camera;  // board type and version as the status readouts show them, may be empty
};

// A register table file ("{0xADDR,0xVALUE}," per line) of `registers`. The first line carries
// the header as a comment after its entry: a comment line of its own would end the table for
// every reader of the format, which stops at the first line that is not an entry. Empty when
// there are no registers.
std::string RegisterTableText(const std::vector<ShadowRegister>& registers,
                              const TableHeader& header);

// The note a board replaced by another leaves in the journal: "camera changed: A → B", and the
// two board texts read back from such a note (nullopt for any other note).
std::string CameraChangeNote(std::string_view before, std::string_view after);
std::optional<std::pair<std::string, std::string>> ParseCameraChangeNote(std::string_view note);

// The registers of one bus as written to one board.
struct BoardTable {
  std::string camera;  // the board's type and version, as the change notes name it
  std::vector<ShadowRegister> registers;  // last value of each, in the order of the last writes
};

// The journal's writes to `bus`, one table per board they went to, oldest board first: the
// camera-change notes split them. `camera` names the board of writes made before any note when
// there is none to say what it was. Boards that got no write on `bus` are left out.
std::vector<BoardTable> BoardTables(const RegisterJournal& journal, std::uint8_t bus,
                                    std::string_view camera);

// One journal entry as a register table line that also says where it came from:
// "{0x3109,0x84}, // bus 0x60, 2026-12-15 10:31:02.123 UTC, tessaro-cli write-reg". A file of
// such lines loads as a table (the reader ignores what follows an entry). A note has no line
// (empty): a line without an entry would end the table for its readers.
std::string JournalTableLine(const JournalEntry& entry, std::string_view origin);

// "2026-12-15 10:31:02.123 UTC"
std::string UtcTimeText(std::chrono::system_clock::time_point time);

}  // namespace tessaro
