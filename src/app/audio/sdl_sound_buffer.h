// The SDL2 sound output behind the player's sound buffer seam.
#pragma once

#include <memory>
#include <string>

#include "audio/sound_buffer.h"

namespace tessaro {

// Starts SDL's audio and gives the device that makes looping buffers played from SDL's audio
// callback. Null (with one line on stderr) when SDL has no audio; a buffer the device cannot open
// is null too, with its line. Pass it to AudioPlayer::Create.
std::unique_ptr<SoundDevice> OpenSdlSoundDevice();

// SDL's reason for the last failure of OpenSdlSoundDevice or of one of its buffers (empty when
// there was none), for the window to show. Called on the thread that opened the device.
std::string SdlSoundFailure();

}  // namespace tessaro
