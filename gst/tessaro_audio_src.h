// tessaroaudiosrc: the board's audio as a live GStreamer source, a front end over the bench
// session beside tessarosrc, stamped on the same mapping of the capture clock.
#pragma once

#include <gst/base/gstpushsrc.h>

#include "session/bench_session.h"

G_BEGIN_DECLS
#define TESSARO_TYPE_AUDIO_SRC (tessaro_audio_src_get_type())
G_DECLARE_FINAL_TYPE(TessaroAudioSrc, tessaro_audio_src, TESSARO, AUDIO_SRC, GstPushSrc)
G_END_DECLS

namespace tessaro {

// Registers tessaroaudiosrc with a plugin: the plugin's own entry, or a program's static one.
gboolean RegisterTessaroAudioSrc(GstPlugin* plugin);

// For programs and tests that embed the element: the options of the session it opens at its next
// start.
void SetAudioSrcSessionOptions(TessaroAudioSrc* src, SessionOptions options);
// The element's session from its start to its stop, or null.
BenchSession* AudioSrcSession(TessaroAudioSrc* src);

}  // namespace tessaro
