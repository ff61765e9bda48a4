// Feeds arbitrary register table files to LoadRegisterTable, and arbitrary texts to the Debug
// window's address/value reader: whatever the bytes, only whole 80-byte register writes go out.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string_view>

#include "camera/sensor_driver.h"
#include "link/protocol.h"
#include "maint/debug_actions.h"

namespace {

// Checks every frame the driver sends and never sleeps.
class CheckingLink final : public tessaro::CaptureHandle, public tessaro::Pacer {
 public:
  tessaro::Result<void> Send(std::span<const std::uint8_t> frame) override {
    const auto parsed = tessaro::ParseCommandFrame(frame);
    if (!parsed || parsed->kind != tessaro::ParsedCommand::Kind::RegisterWrite) __builtin_trap();
    return {};
  }
  int Next(tessaro::CapturedFrame&) override { return tessaro::kNextTimeout; }
  void BreakLoop() override {}
  std::string Name() const override { return "fuzz"; }
  void PauseMs(int) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] & 1) {
    (void)tessaro::ParseRegisterNumber(text);
    return 0;
  }
  std::FILE* file = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  if (file == nullptr) return 0;  // fmemopen refuses an empty buffer
  CheckingLink link;
  tessaro::SensorDriver driver(&link, {&link, nullptr});
  const int result = driver.LoadRegisterTable(file);
  std::fclose(file);
  if (result != 0 && result != 1) __builtin_trap();
  return 0;
}
