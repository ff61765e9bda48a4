// The whole frames a capture file holds, read start to end through the receive path's
// reassembly: the frames completed after the line numbers first start again (what a recording
// begins with is part of a frame). The reference a player's seeks are held to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "link/pcap_file_capture.h"
#include "link/protocol.h"
#include "link/video_path.h"

namespace tessaro::testing {

inline std::vector<std::vector<std::uint8_t>> WholeFramesOf(const std::string& path,
                                                            std::string* error = nullptr) {
  std::vector<std::vector<std::uint8_t>> frames;
  OpenResult opened = OpenPcapFile(path);
  if (!opened.handle) {
    if (error != nullptr) *error = opened.error;
    return frames;
  }
  VideoPath reassembly(nullptr, nullptr);
  CapturedFrame record;
  int previousLine = -1;
  bool frameStartSeen = false;
  while (opened.handle->Next(record) == kNextFrame) {
    if (const VideoLayout* layout = LayoutForLength(record.wireLength)) {
      VideoPacketView view;
      if (ParseVideoPacket(record.bytes, *layout, view) && view.addressValid &&
          view.lineNumber <= layout->height) {
        if (view.lineNumber < previousLine) frameStartSeen = true;
        previousLine = view.lineNumber;
      }
    }
    const std::uint64_t before = reassembly.Stats().framesCompleted;
    reassembly.HandlePacket(record.bytes, record.wireLength);
    if (reassembly.Stats().framesCompleted == before || !frameStartSeen) continue;
    std::vector<std::uint8_t> bytes;
    int width = 0, height = 0;
    reassembly.CopyReadyFrame(bytes, width, height);
    bytes.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 2);
    frames.push_back(std::move(bytes));
  }
  return frames;
}

}  // namespace tessaro::testing
