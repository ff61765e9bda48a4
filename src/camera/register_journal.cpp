// The register journal, its shadow map and the files written from them.
#include "camera/register_journal.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <thread>

#include "base/hex_text.h"

namespace tessaro {
namespace {

// One slot for each 16-bit register number, so indexing a bus's map with a register needs no range
// check.
constexpr std::size_t kRegisters = 65536;
// CameraChangeNote builds its text from these two and ParseCameraChangeNote takes it apart with
// them; BoardTables relies on the pair matching to tell one board's writes from the next's.
constexpr std::string_view kChangePrefix = "camera changed: ";
constexpr std::string_view kChangeArrow = " → ";

// One board's writes to a bus: each register's last value and when it was written, by order.
struct Segment {
  std::string camera;
  std::map<std::uint16_t, std::pair<std::size_t, std::uint8_t>> last;
};

// The map runs by register number, so the entries are sorted again by journal position. Writes
// A=1, B=2, A=3 give B=2, A=3: a rewritten register moves to its latest place.
BoardTable TableOf(const Segment& segment) {
  std::vector<std::pair<std::size_t, ShadowRegister>> ordered;
  ordered.reserve(segment.last.size());
  for (const auto& [reg, written] : segment.last) {
    ordered.push_back({written.first, ShadowRegister{reg, written.second}});
  }
  std::sort(ordered.begin(), ordered.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  BoardTable table{segment.camera, {}};
  for (const auto& entry : ordered) table.registers.push_back(entry.second);
  return table;
}

// A CSV field: quoted when it holds a separator, a quote or a line break.
std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (char c : text) {
    // A quote inside a quoted field is doubled.
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

}  // namespace

// A null journal makes the scope do nothing. Otherwise the journal must outlive the scope, which
// goes back to it on destruction.
RegisterJournal::OriginScope::OriginScope(RegisterJournal* journal, std::string_view origin)
    : journal_(journal) {
  if (journal_ == nullptr) return;
  std::lock_guard lock(journal_->lock_);
  JournalOrigin& current = journal_->currentOrigins_[std::this_thread::get_id()];
  // A thread without a scope gets a fresh 0 here, which tells the destructor to remove the
  // thread's entry. The reference stays valid across InternOrigin, which does not touch this map.
  previous_ = current;
  current = journal_->InternOrigin(origin);
}

// The scope must end on the thread that made it, and nested scopes in reverse order, because the
// entry restored is that of the running thread.
RegisterJournal::OriginScope::~OriginScope() {
  if (journal_ == nullptr) return;
  std::lock_guard lock(journal_->lock_);
  if (previous_ == 0) {
    // Record reads a missing entry as 0, so erasing loses nothing and keeps finished threads from
    // piling up in the map.
    journal_->currentOrigins_.erase(std::this_thread::get_id());
  } else {
    journal_->currentOrigins_[std::this_thread::get_id()] = previous_;
  }
}

RegisterJournal::RegisterJournal() { origins_.emplace_back(); }  // origin 0: none given

// The caller must hold lock_, which is not taken here. Texts are never removed, not even by Clear,
// so an index in a copied entry stays good for the journal's lifetime.
JournalOrigin RegisterJournal::InternOrigin(std::string_view origin) {
  if (origin.empty()) return 0;
  if (const auto found = originIndex_.find(origin); found != originIndex_.end()) {
    return found->second;
  }
  const auto index = static_cast<JournalOrigin>(origins_.size());
  origins_.emplace_back(origin);
  originIndex_.emplace(origin, index);
  return index;
}

// The time is taken before the lock, so with several threads writing, the order of the entries,
// not their times, is the order of recording.
void RegisterJournal::Record(std::uint8_t bus, std::uint16_t reg, std::uint8_t value) {
  JournalEntry entry{std::chrono::system_clock::now(), bus, reg, value, 0};
  Listener listener;
  std::string origin;
  {
    std::lock_guard lock(lock_);
    const auto current = currentOrigins_.find(std::this_thread::get_id());
    entry.origin = current == currentOrigins_.end() ? 0 : current->second;
    entries_.push_back(entry);
    BusMap& map = shadow_[bus];
    if (!map) map = std::make_unique<Slot[]>(kRegisters);
    // The count is raised before it is stored, so the first write gets 1 and 0 stays free to mean
    // never written. One count serves all buses.
    map[reg] = Slot{++sequence_, value};
    if (listener_) {
      // Listener and text are copied under the lock and used after it, so the listener may call
      // the journal without deadlock. A call already under way can still reach the old listener
      // after SetListener has returned.
      listener = listener_;
      origin = origins_[entry.origin];
    }
  }
  if (listener) listener(entry, origin);
}

void RegisterJournal::Note(std::string_view text) {
  JournalEntry entry{std::chrono::system_clock::now(), 0, 0, 0, 0, true};
  Listener listener;
  std::string origin;
  {
    std::lock_guard lock(lock_);
    // The note takes a place among the entries, and so counts in Size and From, but leaves the
    // shadow map alone.
    entry.origin = InternOrigin(text);
    entries_.push_back(entry);
    if (listener_) {
      listener = listener_;
      origin = origins_[entry.origin];
    }
  }
  if (listener) listener(entry, origin);
}

std::vector<JournalEntry> RegisterJournal::Entries() const { return From(0); }

std::vector<JournalEntry> RegisterJournal::From(std::size_t first) const {
  std::lock_guard lock(lock_);
  // A position remembered from before a Clear can lie past the end; it gives an empty result
  // instead of an invalid iterator.
  if (first >= entries_.size()) return {};
  return {entries_.begin() + static_cast<std::ptrdiff_t>(first), entries_.end()};
}

std::size_t RegisterJournal::Size() const {
  std::lock_guard lock(lock_);
  return entries_.size();
}

std::string RegisterJournal::OriginText(JournalOrigin origin) const {
  std::lock_guard lock(lock_);
  return origin < origins_.size() ? origins_[origin] : std::string();
}

void RegisterJournal::Clear() {
  std::lock_guard lock(lock_);
  entries_.clear();
  // Positions start again at 0, and whatever is recorded from now on belongs to the link whose
  // shadow map is kept.
  shadowStart_ = 0;
}

std::vector<ShadowRegister> RegisterJournal::Shadow(std::uint8_t bus) const {
  std::vector<std::pair<std::uint32_t, ShadowRegister>> written;
  {
    std::lock_guard lock(lock_);
    const BusMap& map = shadow_[bus];
    if (!map) return {};
    for (std::size_t reg = 0; reg < kRegisters; ++reg) {
      if (map[reg].sequence != 0) {
        written.push_back({map[reg].sequence, {static_cast<std::uint16_t>(reg), map[reg].value}});
      }
    }
  }
  // The slots were collected by register number; sorting by sequence restores the order of last
  // writes. It works on a copy, so writers are not held up meanwhile.
  std::sort(written.begin(), written.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<ShadowRegister> out;
  out.reserve(written.size());
  for (const auto& w : written) out.push_back(w.second);
  return out;
}

std::vector<std::uint8_t> RegisterJournal::Buses() const {
  std::lock_guard lock(lock_);
  std::vector<std::uint8_t> buses;
  for (std::size_t bus = 0; bus < shadow_.size(); ++bus) {
    // Record creates a map and fills a slot under one lock, so a map that exists has at least one
    // write.
    if (shadow_[bus]) buses.push_back(static_cast<std::uint8_t>(bus));
  }
  return buses;
}

void RegisterJournal::ResetShadow() {
  std::lock_guard lock(lock_);
  for (BusMap& map : shadow_) map.reset();
  // BoardTables reads from this position, so a camera-change note recorded before the reset does
  // not count for the new link.
  shadowStart_ = entries_.size();
}

std::size_t RegisterJournal::ShadowStart() const {
  std::lock_guard lock(lock_);
  return shadowStart_;
}

void RegisterJournal::SetListener(Listener listener) {
  std::lock_guard lock(lock_);
  listener_ = std::move(listener);
}

std::string UtcTimeText(std::chrono::system_clock::time_point time) {
  const auto since = time.time_since_epoch();
  const std::time_t seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since).count() % 1000;
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d UTC", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(millis));
  return text;
}

std::string JournalCsv(const RegisterJournal& journal, const std::vector<JournalEntry>& entries) {
  std::string csv = "time,bus,register,value,origin\n";
  for (const JournalEntry& e : entries) {
    if (e.note) {
      // The four commas leave bus, register and value empty, so the note's text lands in the
      // origin column.
      csv += UtcTimeText(e.time) + ",,,," + CsvField(journal.OriginText(e.origin)) + '\n';
      continue;
    }
    csv += UtcTimeText(e.time) + ',' + HexText(e.bus, 2) + ',' + HexText(e.reg, 4) + ',' +
           HexText(e.value, 2) + ',' + CsvField(journal.OriginText(e.origin)) + '\n';
  }
  return csv;
}

std::string JournalTableLine(const JournalEntry& entry, std::string_view origin) {
  if (entry.note) return {};
  char line[32];
  std::snprintf(line, sizeof line, "{0x%04X,0x%02X},", entry.reg, entry.value);
  return std::string(line) + " // bus " + HexText(entry.bus, 2) + ", " + UtcTimeText(entry.time) +
         (origin.empty() ? std::string() : ", " + std::string(origin)) + '\n';
}

std::string CameraChangeNote(std::string_view before, std::string_view after) {
  return std::string(kChangePrefix) + std::string(before) + std::string(kChangeArrow) +
         std::string(after);
}

std::optional<std::pair<std::string, std::string>> ParseCameraChangeNote(std::string_view note) {
  if (note.substr(0, kChangePrefix.size()) != kChangePrefix) return std::nullopt;
  note.remove_prefix(kChangePrefix.size());
  // The first arrow splits the text, so a board text before it must not contain one itself.
  const std::size_t arrow = note.find(kChangeArrow);
  if (arrow == std::string_view::npos) return std::nullopt;
  return std::pair{std::string(note.substr(0, arrow)),
                   std::string(note.substr(arrow + kChangeArrow.size()))};
}

std::vector<BoardTable> BoardTables(const RegisterJournal& journal, std::uint8_t bus,
                                    std::string_view camera) {
  // Only what this link's boards were sent: the shadow map starts there too.
  const std::vector<JournalEntry> entries = journal.From(journal.ShadowStart());
  // Writes before the first change note gather in an unnamed segment. With writes, "A → B",
  // writes, "B → C", writes, the segments become A, B and C.
  std::vector<Segment> segments(1);
  bool named = false;  // whether the first board's name is known from a note
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const JournalEntry& e = entries[i];
    if (e.note) {
      const auto change = ParseCameraChangeNote(journal.OriginText(e.origin));
      if (!change) continue;
      // Only the first note names the segment before it; later segments already carry the name
      // from the note that opened them.
      if (!named) segments.front().camera = change->first;
      named = true;
      segments.push_back(Segment{change->second, {}});
    } else if (e.bus == bus) {
      // Change notes split the segments whatever the bus, but only writes to the requested bus are
      // kept. The position i serves only for ordering.
      segments.back().last[e.reg] = {i, e.value};
    }
  }
  // One board all along: its shadow map, which also keeps what a cleared journal forgot.
  if (!named) {
    std::vector<ShadowRegister> shadow = journal.Shadow(bus);
    if (shadow.empty()) return {};
    return {BoardTable{std::string(camera), std::move(shadow)}};
  }
  std::vector<BoardTable> tables;
  for (const Segment& segment : segments) {
    if (!segment.last.empty()) tables.push_back(TableOf(segment));
  }
  return tables;
}

std::string RegisterTableText(const std::vector<ShadowRegister>& registers,
                              const TableHeader& header) {
  std::string text;
  for (std::size_t i = 0; i < registers.size(); ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "{0x%04X,0x%02X},", registers[i].reg, registers[i].value);
    text += line;
    if (i == 0) {
      text += " // register table of bus " + HexText(header.bus, 2) + ", written " +
              UtcTimeText(header.time) +
              (header.camera.empty() ? std::string() : ", camera " + header.camera) + ", " +
              std::to_string(registers.size()) + " registers in the order they were last written";
    }
    text += '\n';
  }
  return text;
}

}  // namespace tessaro
