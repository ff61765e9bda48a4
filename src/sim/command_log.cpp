// Pairing of strobe copies and the register map of the simulated board.
#include "sim/command_log.h"

#include <algorithm>

namespace tessaro {

// Turns received frame copies into one CommandRecord per command and keeps the latest register
// bytes of each bus. Take matches a copy against the pending first copy, updates the log under
// logMutex_, and hands settled records to the observer after unlocking; the query methods return
// copies made under the same lock. A command still waiting for its second copy already appears in
// Records and UnpairedCount, but the observer gets it only when a later accepted copy settles it.
bool CommandLog::Take(const ParsedCommand& command, std::span<const std::uint8_t> frame) {
  if (frame.size() != kCommandFrameSize) return false;
  if (command.kind != ParsedCommand::Kind::RegisterWrite &&
      command.kind != ParsedCommand::Kind::Pelco &&
      command.kind != ParsedCommand::Kind::PelcoBadChecksum) {
    return false;
  }
  const auto payload = frame.subspan(kPayloadOffset);
  // The observer hears of a command once its pairing is known: when its second copy comes, or
  // when something else comes instead.
  std::vector<CommandRecord> settled;
  Observer observer;
  bool isNew = false;
  {
    std::lock_guard lock(logMutex_);
    // Copied under the lock so that SetObserver can replace it meanwhile, and so that the call
    // below can use this log without deadlocking on logMutex_.
    observer = observer_;
    if (command.strobe != kStrobeFirst && command.strobe != kStrobeSecond) {
      ++badStrobes_;
      return false;
    }
    // Only a second-strobe copy can complete a pair, so two equal first copies make two records.
    if (command.strobe == kStrobeSecond && pending_ &&
        std::equal(payload.begin(), payload.end(), pendingPayload_.begin())) {
      records_[pendingIndex_].sawSecond = true;
      pending_ = false;
      settled.push_back(records_[pendingIndex_]);
    } else {
      // Queued ahead of the new command so that the observer hears them in arrival order.
      if (pending_) settled.push_back(records_[pendingIndex_]);  // its second copy never came
      isNew = true;
      CommandRecord& record = records_.emplace_back();
      if (command.kind == ParsedCommand::Kind::RegisterWrite) {
        record.kind = CommandRecord::Kind::RegisterWrite;
        record.write = command.write;
        // Reached only for a new command, so a matching second copy does not write the register
        // again.
        registers_[command.write.bus][command.write.reg] = command.write.value;
      } else {
        record.kind = CommandRecord::Kind::Pelco;
        record.pelco = command.pelco;
        record.checksumOk = command.kind == ParsedCommand::Kind::Pelco;
      }
      if (command.strobe == kStrobeFirst) {
        record.sawFirst = true;
        std::copy(payload.begin(), payload.end(), pendingPayload_.begin());
        pending_ = true;
        // An index stays valid when records_ reallocates as it grows, where a pointer would not.
        pendingIndex_ = records_.size() - 1;
      } else {
        record.sawSecond = true;  // the first copy was lost
        // Any earlier pending command was queued above; left pending, it would be reported again
        // by the next copy.
        pending_ = false;
        settled.push_back(record);
      }
    }
  }
  if (observer) {
    for (const auto& record : settled) observer(record);
  }
  return isNew;
}

void CommandLog::SetObserver(Observer observer) {
  std::lock_guard lock(logMutex_);
  observer_ = std::move(observer);
}

std::vector<CommandRecord> CommandLog::Records() const {
  std::lock_guard lock(logMutex_);
  return records_;
}

std::vector<RegisterWrite> CommandLog::RegisterWrites() const {
  std::lock_guard lock(logMutex_);
  std::vector<RegisterWrite> out;
  for (const auto& r : records_) {
    if (r.kind == CommandRecord::Kind::RegisterWrite) out.push_back(r.write);
  }
  return out;
}

std::vector<PelcoMessage> CommandLog::PelcoMessages() const {
  std::lock_guard lock(logMutex_);
  std::vector<PelcoMessage> out;
  for (const auto& r : records_) {
    if (r.kind == CommandRecord::Kind::Pelco && r.checksumOk) out.push_back(r.pelco);
  }
  return out;
}

std::size_t CommandLog::UnpairedCount() const {
  std::lock_guard lock(logMutex_);
  return static_cast<std::size_t>(
      std::count_if(records_.begin(), records_.end(), [](const auto& r) { return !r.Paired(); }));
}

std::size_t CommandLog::BadStrobeCount() const {
  std::lock_guard lock(logMutex_);
  return badStrobes_;
}

std::optional<std::uint8_t> CommandLog::ReadRegister(std::uint8_t bus, std::uint16_t reg) const {
  std::lock_guard lock(logMutex_);
  const auto device = registers_.find(bus);
  if (device == registers_.end()) return std::nullopt;
  const auto value = device->second.find(reg);
  if (value == device->second.end()) return std::nullopt;
  return value->second;
}

std::map<std::uint16_t, std::uint8_t> CommandLog::Registers(std::uint8_t bus) const {
  std::lock_guard lock(logMutex_);
  const auto device = registers_.find(bus);
  return device == registers_.end() ? std::map<std::uint16_t, std::uint8_t>{} : device->second;
}

void CommandLog::Clear() {
  std::lock_guard lock(logMutex_);
  records_.clear();
  registers_.clear();
  // pendingIndex_ refers to a record that is now gone, so the pairing must end with it. The
  // observer stays set.
  pending_ = false;
  badStrobes_ = 0;
}

}  // namespace tessaro
