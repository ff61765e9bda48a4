// The adapters a board can be wired to, and the simulated board, as GStreamer devices: what
// gst-device-monitor-1.0 and an application's GstDeviceMonitor list, each making a tessarosrc
// on its adapter.
#pragma once

#include <gst/gst.h>

G_BEGIN_DECLS
#define TESSARO_TYPE_DEVICE (tessaro_device_get_type())
G_DECLARE_FINAL_TYPE(TessaroDevice, tessaro_device, TESSARO, DEVICE, GstDevice)
#define TESSARO_TYPE_DEVICE_PROVIDER (tessaro_device_provider_get_type())
G_DECLARE_FINAL_TYPE(TessaroDeviceProvider, tessaro_device_provider, TESSARO, DEVICE_PROVIDER,
                     GstDeviceProvider)
G_END_DECLS

namespace tessaro {

// Registers the provider with a plugin (the plugin's own entry, or a program's static one).
gboolean RegisterTessaroDeviceProvider(GstPlugin* plugin);

}  // namespace tessaro
