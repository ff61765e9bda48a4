// The subcommands that send commands to the board: write-reg, load-table, set, profile apply
// and ptz, each one operation of the session.
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "base/file_io.h"
#include "base/hex_text.h"
#include "camera/image_settings.h"
#include "camera/register_journal.h"
#include "camera/tuning_profile.h"
#include "cli/cli_commands.h"
#include "cli/command_journal.h"
#include "link/camera_status.h"

namespace tessaro {
namespace {

std::string Hex(int value, int digits) { return HexText(static_cast<unsigned>(value), digits); }

std::string Origin(std::string_view command) { return "tessaro-cli " + std::string(command); }

// The driver of --type CODE, or without it the board's own type, read from its video packets
// (at most --timeout seconds). kExitOk, or the failure.
int ChooseCameraType(const CommandContext& c) {
  if (c.args.typeCode >= 0) {
    c.session.PinCameraType(c.args.typeCode);
    return kExitOk;
  }
  if (Result<void> started = c.session.StartVideo(); !started.Ok()) return c.Fail(started.Reason());
  SleepUnless(c.args.timeoutSeconds * 1000,
              [&c] { return c.Interrupted() || c.session.Camera().known; });
  if (!c.session.Camera().known) {
    return c.Fail("no video packet from the board within " + std::to_string(c.args.timeoutSeconds) +
                  " s tells its camera type; name it with --type");
  }
  return kExitOk;
}

}  // namespace

int RunWriteReg(const CommandContext& c) {
  CommandJournal journal(c);
  if (const int opened = journal.Open(); opened != kExitOk) return opened;
  const Result<DriverReport> sent = c.session.WriteRegister(
      c.args.bus, c.args.registerAddress, c.args.registerValue, Origin("write-reg"));
  if (!sent.Ok()) return journal.Finish(c.Fail(sent.Reason()));
  c.out << "wrote " << Hex(c.args.registerValue, 2) << " to register "
        << Hex(c.args.registerAddress, 4) << " on bus " << Hex(c.args.bus, 2) << " ("
        << 2 * sent->registerWrites << " frames)\n";
  return journal.Finish(kExitOk);
}

int RunLoadTable(const CommandContext& c) {
  // Refused before the journal file is touched: nothing can be sent from it anyway.
  std::string why;
  if (std::FILE* file = OpenRegularFile(c.args.path, &why)) {
    std::fclose(file);
  } else {
    return c.Fail("cannot read table file " + c.args.path + ": " + why);
  }
  CommandJournal journal(c);
  if (const int opened = journal.Open(); opened != kExitOk) return opened;
  // The driver's own table walk: from the first line up to the first line that is not a whole
  // entry, with the interrupt flag looked at before every write.
  const Result<TableReport> loaded =
      c.session.LoadTable(c.args.path, c.args.model, Origin("load-table " + c.args.path),
                          [&c] { return c.Interrupted(); });
  if (!loaded.Ok()) {
    if (loaded.Kind() == FailureKind::kInvalid) return c.Fail(loaded.Reason());
    return journal.Finish(c.Fail(loaded.Reason()));
  }
  const std::string sent = std::to_string(loaded->registerWrites) +
                           " register writes sent to bus " + Hex(loaded->busAddress, 2) + " (" +
                           std::to_string(2 * loaded->registerWrites) + " frames)";
  if (loaded->stopped) {
    return journal.Finish(
        c.Fail("interrupted: " + sent + "; the rest of " + c.args.path + " was not sent"));
  }
  c.out << sent << '\n';
  return journal.Finish(kExitOk);
}

int RunSet(const CommandContext& c) {
  const ImageSettingRow* setting = &ImageSettingInfo(c.args.setting);
  CommandJournal journal(c);
  if (const int opened = journal.Open(); opened != kExitOk) return opened;
  if (const int chosen = ChooseCameraType(c); chosen != kExitOk) return chosen;
  const Result<DriverReport> sent = c.session.ApplySetting(
      setting->setting, c.args.settingValue, Origin("set " + std::string(setting->name)));
  if (!sent.Ok()) {
    if (sent.Kind() == FailureKind::kUnsupported) return c.Fail(sent.Reason());
    return journal.Finish(c.Fail(sent.Reason()));
  }
  c.out << setting->name << ' ' << c.args.settingValue << " on " << sent->camera << ": "
        << sent->registerWrites << " register writes (" << 2 * sent->registerWrites << " frames)\n";
  return journal.Finish(kExitOk);
}

int RunProfileApply(const CommandContext& c) {
  // The whole profile is checked before anything is sent.
  std::string why;
  const std::optional<TuningProfile> profile = LoadProfile(c.args.path, why);
  if (!profile) return c.Fail("profile refused, nothing sent: " + why);
  CommandJournal journal(c);
  if (const int opened = journal.Open(); opened != kExitOk) return opened;
  if (const int chosen = ChooseCameraType(c); chosen != kExitOk) return chosen;
  const Result<DriverReport> sent = c.session.ApplyProfile(*profile, c.args.path);
  if (!sent.Ok()) return journal.Finish(c.Fail(sent.Reason()));
  c.out << "profile " << c.args.path << " on " << sent->camera << ": " << sent->registerWrites
        << " register writes (" << 2 * sent->registerWrites << " frames)\n";
  return journal.Finish(kExitOk);
}

int RunPtz(const CommandContext& c) {
  int commandNumber = 0;
  for (const PtzMove& move : PtzMoves()) {
    if (move.name == c.args.move) commandNumber = move.commandNumber;
  }
  // The release always follows the press, also when interrupted: the head must not keep moving.
  const Result<PtzReport> moved =
      c.session.Ptz(commandNumber, c.args.ptzSpeed, c.args.ptzAddress,
                    std::chrono::milliseconds(c.args.holdMs), [&c] { return c.Interrupted(); });
  if (!moved.Ok()) return c.Fail(moved.Reason());
  if (moved->interrupted) {
    return c.Fail(c.args.move + " interrupted after " + std::to_string(moved->held.count()) +
                  " of " + std::to_string(c.args.holdMs) +
                  " ms; the stop was sent: " + moved->stopBytes);
  }
  c.out << c.args.move << ": " << moved->pressBytes << ", then stop: " << moved->stopBytes << '\n';
  return kExitOk;
}

}  // namespace tessaro
