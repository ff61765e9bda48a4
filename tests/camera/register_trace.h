// Turns a recording link's event log into the steps a driver took: register writes (a 1 ms
// pause and the 0xFF/0x00 frame pair) and any other pauses, so tests compare whole sequences.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "support/recording_link.h"

namespace tessaro::testing {

struct Step {
  enum class Kind { Write, Pause, Malformed } kind = Kind::Malformed;
  int bus = 0;
  int reg = 0;
  int value = 0;
  int milliseconds = 0;
  friend bool operator==(const Step&, const Step&) = default;
};

inline Step W(int bus, int reg, int value) { return {Step::Kind::Write, bus, reg, value, 0}; }
inline Step P(int milliseconds) { return {Step::Kind::Pause, 0, 0, 0, milliseconds}; }

inline void PrintTo(const Step& s, std::ostream* os) {
  std::ios_base::fmtflags flags = os->flags();
  switch (s.kind) {
    case Step::Kind::Write:
      *os << std::hex << "W(0x" << s.bus << ", 0x" << s.reg << ", 0x" << s.value << ")";
      break;
    case Step::Kind::Pause:
      *os << std::dec << "P(" << s.milliseconds << ")";
      break;
    case Step::Kind::Malformed:
      *os << "malformed event";
      break;
  }
  os->flags(flags);
}

// A frame pair counts as one write only when it is preceded by a 1 ms pause and the second
// copy differs from the first in byte 14 alone; anything else shows up as Malformed.
inline std::vector<Step> Trace(const RecordingLink& link) {
  const std::vector<LinkEvent> events = link.Events();
  std::vector<Step> steps;
  std::size_t i = 0;
  while (i < events.size()) {
    const auto* pause = std::get_if<Pause>(&events[i]);
    if (pause != nullptr && pause->milliseconds == 1 && i + 2 < events.size() &&
        std::holds_alternative<SentFrame>(events[i + 1]) &&
        std::holds_alternative<SentFrame>(events[i + 2])) {
      auto first = std::get<SentFrame>(events[i + 1]).bytes;
      auto second = std::get<SentFrame>(events[i + 2]).bytes;
      auto parsed = ParseCommandFrame(first);
      bool pairOk = parsed && parsed->kind == ParsedCommand::Kind::RegisterWrite &&
                    first.size() == second.size() && first[kStrobeOffset] == kStrobeFirst &&
                    second[kStrobeOffset] == kStrobeSecond;
      if (pairOk) {
        second[kStrobeOffset] = kStrobeFirst;
        pairOk = first == second;
        for (std::size_t b = 19; pairOk && b < first.size(); ++b) pairOk = first[b] == 0;
      }
      if (pairOk) {
        steps.push_back(W(parsed->write.bus, parsed->write.reg, parsed->write.value));
        i += 3;
        continue;
      }
    }
    if (pause != nullptr) {
      steps.push_back(P(pause->milliseconds));
    } else {
      steps.push_back(Step{});
    }
    ++i;
  }
  return steps;
}

// Calls every setting operation of `driver` with `value`.
inline void CallEverySetting(SensorDriver& driver, int value) {
  driver.SetBrightness(value);
  driver.SetContrast(value);
  driver.SetSaturation(value);
  driver.SetSharpness(value);
  driver.SetColorMode(value);
  driver.SetFrameRate(value);
  driver.SetPowerFrequency(value);
  driver.SetExposure(value);
  driver.SetWdr(value);
}

}  // namespace tessaro::testing
