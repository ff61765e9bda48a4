// The device provider: one probe lists the session's adapters (the real ones libpcap offers for a
// board, then the simulated board), each a Video/Source device whose element is tessarosrc with
// `interface` set to it.
#include "gst/tessaro_device_provider.h"

#include <string>

#include "session/bench_session.h"

struct _TessaroDevice {
  GstDevice parent;
  gchar* interfaceName;
};

struct _TessaroDeviceProvider {
  GstDeviceProvider parent;
};

G_DEFINE_TYPE(TessaroDevice, tessaro_device, GST_TYPE_DEVICE)
G_DEFINE_TYPE(TessaroDeviceProvider, tessaro_device_provider, GST_TYPE_DEVICE_PROVIDER)

namespace tessaro {
namespace {

// The caps tessarosrc's pad offers: both of the board's geometries, any rate.
GstCaps* SourceCaps() {
  return gst_caps_from_string(
      "video/x-raw, format=UYVY, width=1280, height=720, pixel-aspect-ratio=1/1, "
      "colorimetry=bt601, interlace-mode=progressive; "
      "video/x-raw, format=UYVY, width=1920, height=1080, pixel-aspect-ratio=1/1, "
      "colorimetry=bt601, interlace-mode=progressive");
}

GstElement* CreateElement(GstDevice* device, const gchar* name) {
  GstElement* element = gst_element_factory_make("tessarosrc", name);
  if (element) g_object_set(element, "interface", TESSARO_DEVICE(device)->interfaceName, nullptr);
  return element;
}

gboolean ReconfigureElement(GstDevice* device, GstElement* element) {
  GstElementFactory* factory = gst_element_get_factory(element);
  if (!factory || g_strcmp0(GST_OBJECT_NAME(factory), "tessarosrc") != 0) return FALSE;
  g_object_set(element, "interface", TESSARO_DEVICE(device)->interfaceName, nullptr);
  return TRUE;
}

GstDevice* MakeDevice(const AdapterEntry& entry) {
  GstCaps* caps = SourceCaps();
  GstStructure* properties = gst_structure_new(
      "tessaro-adapter", "device.api", G_TYPE_STRING, "tessaro", "interface", G_TYPE_STRING,
      entry.name.c_str(), "simulated", G_TYPE_BOOLEAN, entry.simulated, nullptr);
  if (entry.stateKnown) {
    gst_structure_set(properties, "up", G_TYPE_BOOLEAN, entry.up, "carrier", G_TYPE_BOOLEAN,
                      entry.carrier, nullptr);
  }
  if (!entry.mac.empty()) {
    gst_structure_set(properties, "mac", G_TYPE_STRING, entry.mac.c_str(), nullptr);
  }
  // The simulated board's entry reads as what it is; an adapter by its name (and description).
  const std::string label = entry.simulated ? std::string(kSimulatedAdapterLabel) : entry.Label();
  auto* device = static_cast<TessaroDevice*>(
      g_object_new(TESSARO_TYPE_DEVICE, "display-name", label.c_str(), "caps", caps, "device-class",
                   "Video/Source", "properties", properties, nullptr));
  device->interfaceName = g_strdup(entry.name.c_str());
  gst_caps_unref(caps);
  gst_structure_free(properties);
  return GST_DEVICE(device);
}

GList* Probe(GstDeviceProvider*) {
  // The session's own list, by its rules (what a board can be wired to, the simulator last).
  BenchSession session{SessionOptions{}};
  session.RescanAdapters();
  GList* devices = nullptr;
  for (const AdapterEntry& entry : session.Adapters().Entries()) {
    if (entry.gone) continue;
    devices = g_list_append(devices, MakeDevice(entry));
  }
  return devices;
}

}  // namespace

gboolean RegisterTessaroDeviceProvider(GstPlugin* plugin) {
  // Marginal: listed by device monitors, never picked on its own by an auto-plugger.
  return gst_device_provider_register(plugin, "tessarodeviceprovider", GST_RANK_MARGINAL,
                                      TESSARO_TYPE_DEVICE_PROVIDER);
}

}  // namespace tessaro

static void tessaro_device_finalize(GObject* object) {
  g_free(TESSARO_DEVICE(object)->interfaceName);
  G_OBJECT_CLASS(tessaro_device_parent_class)->finalize(object);
}

static void tessaro_device_class_init(TessaroDeviceClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = tessaro_device_finalize;
  GstDeviceClass* device = GST_DEVICE_CLASS(klass);
  device->create_element = tessaro::CreateElement;
  device->reconfigure_element = tessaro::ReconfigureElement;
}

static void tessaro_device_init(TessaroDevice* device) { device->interfaceName = nullptr; }

static void tessaro_device_provider_class_init(TessaroDeviceProviderClass* klass) {
  GstDeviceProviderClass* provider = GST_DEVICE_PROVIDER_CLASS(klass);
  provider->probe = tessaro::Probe;
  gst_device_provider_class_set_static_metadata(
      provider, "Tessaro board adapters", "Video/Source",
      "The Ethernet adapters a camera board can be wired to, and the simulated board",
      "Tessaro developers <tessaro@example.org>");
}

static void tessaro_device_provider_init(TessaroDeviceProvider*) {}
