// How a bench session is made: its hooks (opening an adapter, what an interface says of itself,
// listing devices), where its frames and sound go, and its clocks' periods.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/audio_player.h"
#include "audio/sound_buffer.h"
#include "base/prompts.h"
#include "camera/sensor_driver.h"
#include "link/adapter_list.h"
#include "link/interface_facts.h"
#include "link/video_sinks.h"
#include "maint/upgrade_job.h"
#include "sim/open_adapter.h"

namespace tessaro {

inline constexpr std::string_view kOpenDeviceFailedText = "Open Device Failed";

struct SessionOptions {
  // Opens an adapter name: a libpcap adapter, "sim" or "file:PATH". Default: OpenAdapterByName
  // with `simConfig` and `hostFrames`.
  std::function<OpenedAdapter(const std::string& name)> open;
  // What an adapter's interface says of itself. Default: sysfs for adapters, nothing to say for
  // the simulated board and capture files.
  std::function<InterfaceFacts(const std::string& name)> interfaceFacts;
  // Whether an adapter's interface exists and has a link, read before every send. Default:
  // `interfaceFacts` when that was given, else sysfs (ReadInterfaceLink) for adapters and
  // nothing to say for the simulated board and files.
  std::function<InterfaceFacts(const std::string& name)> interfaceLink;
  // The host's devices for the adapter list. Default: libpcap's list.
  std::function<int(std::vector<DeviceInfo>& devices, std::string& error)> listDevices;
  SimConfig simConfig;
  // kConversation: the link also hands over what this host sends (a recording of everything).
  HostEndFrames hostFrames = HostEndFrames::kIncoming;
  // A real adapter's kernel capture buffer in bytes; 0: the link's default (32 MiB, which
  // carries 1080p30 through a 200 ms pause of the reader without loss).
  int kernelBufferBytes = 0;
  // Where frames are shown (a window's renderer); null: nowhere.
  FrameSink* display = nullptr;
  // The sound output; empty: the camera's audio is not played (nor dumped).
  SoundDeviceFactory sound;
  std::string audioDumpPath = AudioPlayer::kDefaultDumpPath;
  Pacer* pacer = nullptr;      // the pauses between register writes; null: real sleeps
  Prompts* prompts = nullptr;  // the drivers' own messages; null: dropped
  // How long one upgrade frame may wait for its acknowledgement.
  std::chrono::milliseconds ackTimeout = kDefaultAckTimeout;
  // How often the monitor looks at the link, and how often it reads the interface's state.
  std::chrono::milliseconds monitorPeriod{100};
  std::chrono::milliseconds factsPeriod{1000};
  // The board's identity is unknown again once no video packet came for this long.
  std::chrono::milliseconds cameraStaleAfter{3000};
  // How often an adapter that went away is looked for.
  std::chrono::milliseconds reopenPeriod{1000};
};

}  // namespace tessaro
