// Capture files as a read-only capture handle: a regular file, a FIFO or standard input, read so
// that a stop or a time-out is prompt even while the writer keeps quiet.
#pragma once

#include <string>
#include <string_view>

#include "link/pcap_capture.h"

namespace tessaro {

// The file name that stands for standard input.
inline constexpr std::string_view kStandardInputName = "-";

// What a capture file hands over: what the board sent, as a live adapter would (the replay of a
// recorded stream), or every frame, the host's own included (a copy of the whole conversation).
enum class FileFrames { kBoardOnly, kAll };

// Opens `path` ("-" for standard input) for reading only; nothing can be sent on it. A regular
// file's header is read at once, so a file that is not an Ethernet capture fails here. A FIFO,
// pipe or other stream is read once data arrives: until then Next() times out as a quiet
// adapter does, and a stream that is not an Ethernet capture ends with kNextError and the reason
// in LastError(). Directories and terminals are refused.
OpenResult OpenPcapFile(const std::string& path, FileFrames frames = FileFrames::kBoardOnly);

}  // namespace tessaro
