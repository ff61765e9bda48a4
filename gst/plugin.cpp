// The plugin libgsttessaro.so: the board's picture as tessarosrc, its audio as tessaroaudiosrc,
// and its adapters as devices.
#include <gst/gst.h>

#include "gst/tessaro_audio_src.h"
#include "gst/tessaro_device_provider.h"
#include "gst/tessaro_src.h"

#ifndef PACKAGE
#define PACKAGE "tessaro"
#endif

namespace {

gboolean PluginInit(GstPlugin* plugin) {
  return tessaro::RegisterTessaroSrc(plugin) && tessaro::RegisterTessaroAudioSrc(plugin) &&
         tessaro::RegisterTessaroDeviceProvider(plugin);
}

}  // namespace

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, tessaro,
                  "A camera board wired to an Ethernet adapter, as a GStreamer source", PluginInit,
                  TESSARO_VERSION, "MIT/X11", "tessaro", "https://example.org/tessaro")
