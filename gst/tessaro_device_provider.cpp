// The device provider: a probe lists the session's adapters (the real ones libpcap offers for a
// board, then the simulated board), each a Video/Source device whose element is tessarosrc with
// `interface` set to it. Started (a monitor), it looks again once a second, as the window's list
// does, and says which adapters came and went.
#include "gst/tessaro_device_provider.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "session/bench_session.h"

namespace tessaro {

// A started provider's watch of the adapters.
struct ProviderWatch {
  std::mutex lock;  // stop
  std::condition_variable wake;
  bool stop = false;
  std::thread poller;
  std::map<std::string, GstDevice*> listed;  // the poller's own: a reference to each it added
};

}  // namespace tessaro

struct _TessaroDevice {
  GstDevice parent;
  gchar* interfaceName;
};

struct _TessaroDeviceProvider {
  GstDeviceProvider parent;
  tessaro::ProviderWatch* watch;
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

// The session's own list, by its rules (what a board can be wired to, the simulator last).
std::vector<AdapterEntry> ListAdapters(BenchSession& session) {
  session.RescanAdapters();
  std::vector<AdapterEntry> entries;
  for (const AdapterEntry& entry : session.Adapters().Entries()) {
    if (!entry.gone) entries.push_back(entry);
  }
  return entries;
}

GList* Probe(GstDeviceProvider*) {
  BenchSession session{SessionOptions{}};
  GList* devices = nullptr;
  for (const AdapterEntry& entry : ListAdapters(session)) {
    devices = g_list_append(devices, MakeDevice(entry));
  }
  return devices;
}

constexpr std::chrono::seconds kLookPeriod{1};

// One look: adds the adapters that came, removes those that went.
void Look(GstDeviceProvider* provider, ProviderWatch& watch, BenchSession& session) {
  const std::vector<AdapterEntry> now = ListAdapters(session);
  const auto present = [&now](const std::string& name) {
    return std::any_of(now.begin(), now.end(),
                       [&name](const AdapterEntry& entry) { return entry.name == name; });
  };
  for (auto it = watch.listed.begin(); it != watch.listed.end();) {
    if (present(it->first)) {
      ++it;
      continue;
    }
    gst_device_provider_device_remove(provider, it->second);
    gst_object_unref(it->second);
    it = watch.listed.erase(it);
  }
  // In the list's order: the adapters, then the simulated board.
  for (const AdapterEntry& entry : now) {
    if (watch.listed.count(entry.name) != 0) continue;
    GstDevice* device = MakeDevice(entry);
    gst_device_provider_device_add(provider, device);  // takes the floating reference
    watch.listed.emplace(entry.name, GST_DEVICE(gst_object_ref(device)));
  }
}

gboolean StartWatch(GstDeviceProvider* provider) {
  ProviderWatch& watch = *TESSARO_DEVICE_PROVIDER(provider)->watch;
  {
    std::lock_guard lock(watch.lock);
    watch.stop = false;
  }
  auto session = std::make_shared<BenchSession>(SessionOptions{});
  // The first list is there when start returns, as a monitor expects.
  Look(provider, watch, *session);
  watch.poller = std::thread([provider, &watch, session] {
    std::unique_lock lock(watch.lock);
    while (!watch.wake.wait_for(lock, kLookPeriod, [&watch] { return watch.stop; })) {
      lock.unlock();
      Look(provider, watch, *session);
      lock.lock();
    }
  });
  return TRUE;
}

void StopWatch(GstDeviceProvider* provider) {
  ProviderWatch& watch = *TESSARO_DEVICE_PROVIDER(provider)->watch;
  {
    std::lock_guard lock(watch.lock);
    watch.stop = true;
  }
  watch.wake.notify_all();
  if (watch.poller.joinable()) watch.poller.join();
  // The provider lets go of its devices itself once stopped; these are the poller's references.
  for (auto& [name, device] : watch.listed) gst_object_unref(device);
  watch.listed.clear();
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

static void tessaro_device_provider_finalize(GObject* object) {
  delete TESSARO_DEVICE_PROVIDER(object)->watch;
  G_OBJECT_CLASS(tessaro_device_provider_parent_class)->finalize(object);
}

static void tessaro_device_provider_class_init(TessaroDeviceProviderClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = tessaro_device_provider_finalize;
  GstDeviceProviderClass* provider = GST_DEVICE_PROVIDER_CLASS(klass);
  provider->probe = tessaro::Probe;
  provider->start = tessaro::StartWatch;
  provider->stop = tessaro::StopWatch;
  gst_device_provider_class_set_static_metadata(
      provider, "Tessaro board adapters", "Video/Source",
      "The Ethernet adapters a camera board can be wired to, and the simulated board",
      "Tessaro developers <tessaro@example.org>");
}

static void tessaro_device_provider_init(TessaroDeviceProvider* provider) {
  provider->watch = new tessaro::ProviderWatch();
}
