// tessarosrc: the board's picture as a live GStreamer source, a front end over the bench session.
#pragma once

#include <gst/base/gstpushsrc.h>

#include "session/bench_session.h"

G_BEGIN_DECLS
#define TESSARO_TYPE_SRC (tessaro_src_get_type())
G_DECLARE_FINAL_TYPE(TessaroSrc, tessaro_src, TESSARO, SRC, GstPushSrc)
G_END_DECLS

namespace tessaro {

// Registers tessarosrc with a plugin: the plugin's own entry, or a program's static one.
gboolean RegisterTessaroSrc(GstPlugin* plugin);

// How the element treats a link that stays away longer than its `timeout`.
enum class TimeoutPolicy { kError, kWait };

// How a replayed capture file (interface file:PATH) is played: at the pace it was recorded, each
// frame stamped by the capture's own times, or as fast as it reads, stamped by arrival.
enum class ReplayTiming { kOriginal, kFast };

// For programs and tests that embed the element: the options of the session it opens at its next
// start (a simulated board with faults, say, as the Python module's sim= gives a script).
void SetSrcSessionOptions(TessaroSrc* src, SessionOptions options);
// The element's session from its start to its stop (READY to PAUSED and back), or null.
BenchSession* SrcSession(TessaroSrc* src);

}  // namespace tessaro
