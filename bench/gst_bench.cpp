// What the picture costs on its way out, at 1080p30 on the simulated board, as process CPU time
// over the same seconds: the session alone (what tessaro-cli watch runs), tessarosrc into a
// fakesink, the same with tessaroaudiosrc beside it (one shared session), and the video files
// (lossless and H.264, with their audio) with the frames they lost. The board's model runs in
// the process in every case, so each figure includes its share alike.
#include <gst/gst.h>
#include <sched.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "gst/tessaro_audio_src.h"
#include "gst/tessaro_src.h"
#include "media/video_file.h"

namespace {

using namespace std::chrono_literals;
using namespace tessaro;

// Keep this a whole number of seconds: File casts it to seconds, so 4500 ms would record 4 s while
// the percentages still divided by 4.5.
constexpr auto kRun = 4s;

// Adds up the CPU time of every thread in the process, so work done on streaming and receive
// threads counts although the measuring thread mostly sleeps.
double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

SessionOptions Board1080p30() {
  SessionOptions options;
  options.simConfig.layout = &kLayout1080;
  options.simConfig.fps = 30;
  return options;
}

// The body's setup and teardown are in the figure too: a session declared inside it is destroyed
// before the second clock reading.
double Measure(const std::function<void()>& body) {
  const double start = ProcessCpuSeconds();
  body();
  return ProcessCpuSeconds() - start;
}

double Watch() {
  return Measure([] {
    BenchSession session(Board1080p30());
    if (!session.Open("sim").Ok() || !session.StartVideo().Ok()) return;
    // The clock is checked only between sleeps of at least a second, so a 4 s run reads the
    // counters about four times and may end slightly late.
    const auto until = std::chrono::steady_clock::now() + kRun;
    // What watch does besides: the counters once a second.
    while (std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(1s);
      (void)session.Stats();
    }
  });
}

// Returns the CPU seconds and leaves the number of frames pushed in buffers, so that the cost can
// be read against the work really done.
double Element(std::uint64_t& buffers) {
  return Measure([&buffers] {
    // With sync=false the sink takes buffers as they come instead of waiting for their timestamps.
    GstElement* pipeline =
        gst_parse_launch("tessarosrc name=src ! fakesink name=sink sync=false", nullptr);
    GstElement* src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
    // The options go in before the pipeline starts, while the element has not yet begun to stream.
    SetSrcSessionOptions(TESSARO_SRC(src), Board1080p30());
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    // The state change may still be completing when the sleep begins, so start-up time falls
    // within the run.
    std::this_thread::sleep_for(kRun);
    GstStructure* stats = nullptr;
    // Read while the pipeline is still playing; the structure returned belongs to the caller and
    // is freed below.
    g_object_get(src, "stats", &stats, nullptr);
    guint64 pushed = 0;
    gst_structure_get_uint64(stats, "frames-pushed", &pushed);
    gst_structure_free(stats);
    buffers = pushed;
    // GStreamer wants an element in the NULL state before its last reference goes. The lookup by
    // name returned a reference of its own, hence the separate unref of src.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(src);
    gst_object_unref(pipeline);
  });
}

// Both elements on one interface: what the sound adds to the picture.
double Both(std::uint64_t& buffers, std::uint64_t& samples) {
  // Follows the same steps as Element, with two sources and two sinks in one pipeline, so the
  // difference between the two figures is the cost of the audio branch.
  return Measure([&] {
    GstElement* pipeline = gst_parse_launch(
        "tessarosrc name=src ! fakesink sync=false tessaroaudiosrc name=audio ! fakesink "
        "sync=false",
        nullptr);
    GstElement* src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
    GstElement* audio = gst_bin_get_by_name(GST_BIN(pipeline), "audio");
    // Either may open the shared session first.
    SetSrcSessionOptions(TESSARO_SRC(src), Board1080p30());
    SetAudioSrcSessionOptions(TESSARO_AUDIO_SRC(audio), Board1080p30());
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    std::this_thread::sleep_for(kRun);
    GstStructure* stats = nullptr;
    g_object_get(src, "stats", &stats, nullptr);
    guint64 pushed = 0;
    gst_structure_get_uint64(stats, "frames-pushed", &pushed);
    gst_structure_free(stats);
    buffers = pushed;
    // The first structure has been freed by now, so the pointer can be reused for the audio
    // element's counters.
    g_object_get(audio, "stats", &stats, nullptr);
    gst_structure_get_uint64(stats, "samples-pushed", &pushed);
    gst_structure_free(stats);
    samples = pushed;
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(src);
    gst_object_unref(audio);
    gst_object_unref(pipeline);
  });
}

// A false return makes the plugin's registration fail; the audio element is registered only if the
// video one was.
gboolean RegisterBoth(GstPlugin* plugin) {
  return RegisterTessaroSrc(plugin) && RegisterTessaroAudioSrc(plugin);
}

// The report is filled only when the recording succeeds; otherwise it keeps the values the caller
// passed in.
double File(RecordingKind kind, const std::string& path, VideoFileReport& report) {
  return Measure([&] {
    BenchSession session(Board1080p30());
    if (!session.Open("sim").Ok()) return;
    const Result<VideoFileReport> written =
        RecordVideoFile(session, path, kind, std::chrono::duration_cast<std::chrono::seconds>(kRun),
                        [] { return false; });
    if (written.Ok()) report = *written;
    // Deleting the file is inside the measured body; a path that does not exist is no error here.
    std::filesystem::remove(path);
  });
}

}  // namespace

int main(int argc, char** argv) {
  gst_init(&argc, &argv);
  // Registers the elements from this program itself, so gst_parse_launch finds them by name
  // without an installed plugin. It must follow gst_init and come before the first pipeline.
  gst_plugin_register_static(GST_VERSION_MAJOR, GST_VERSION_MINOR, "tessaro",
                             "tessarosrc and tessaroaudiosrc", RegisterBoth, "1.0", "MIT/X11",
                             "tessaro", "tessaro", "bench");
  const double seconds = std::chrono::duration<double>(kRun).count();
  const double watch = Watch();
  std::uint64_t buffers = 0;
  const double element = Element(buffers);
  std::printf("1080p30 on the simulated board, %.0f s each, process CPU:\n", seconds);
  // The percentage is CPU time over run time: 1 s of CPU in a 4 s run prints 25%, and several busy
  // threads can take it past 100%.
  std::printf("  session alone (tessaro-cli watch): %6.2f s  (%.0f%% of a core)\n", watch,
              100 * watch / seconds);
  std::printf("  tessarosrc ! fakesink:             %6.2f s  (%.0f%% of a core), %llu buffers\n",
              element, 100 * element / seconds, static_cast<unsigned long long>(buffers));
  // Both runs last equally long and include the board's model, so this ratio understates the
  // element's own overhead.
  std::printf("  element / watch:                   %6.2f (the goal: at most 1.2)\n",
              element / watch);
  std::uint64_t bothBuffers = 0;
  std::uint64_t samples = 0;
  const double both = Both(bothBuffers, samples);
  std::printf(
      "  + tessaroaudiosrc (one session):   %6.2f s  (%.0f%% of a core), %llu buffers, "
      "%llu samples\n",
      both, 100 * both / seconds, static_cast<unsigned long long>(bothBuffers),
      static_cast<unsigned long long>(samples));
  std::printf("  with audio / picture alone:        %6.2f\n", both / element);

  // The video files with the whole process on one core: they keep up when no frame is lost.
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu(), &one);
  // Process 0 means the calling thread, and threads it starts later inherit the mask. This
  // therefore stands before the recordings create their sessions, and after the earlier cases,
  // which are meant to run unpinned.
  sched_setaffinity(0, sizeof one, &one);
  const std::string dir = std::filesystem::temp_directory_path().string();
  for (const auto& [kind, name] : {std::pair{RecordingKind::kLosslessVideo, "lossless .mkv"},
                                   std::pair{RecordingKind::kH264Video, "H.264 .mp4"}}) {
    // A new report for each kind, so a failed recording prints zeros or defaults and not the
    // previous file's counts.
    VideoFileReport report;
    const std::string path =
        dir + "/tessaro-gst-bench" + (kind == RecordingKind::kH264Video ? ".mp4" : ".mkv");
    const double cpu = File(kind, path, report);
    std::printf(
        "  record %-13s on one core:  %6.2f s  (%.0f%% of it), %llu frames written, "
        "%llu lost, %llu incomplete, %llu samples (%llu lost)\n",
        name, cpu, 100 * cpu / seconds, static_cast<unsigned long long>(report.frames),
        static_cast<unsigned long long>(report.lost),
        static_cast<unsigned long long>(report.incomplete),
        static_cast<unsigned long long>(report.samples),
        static_cast<unsigned long long>(report.samplesLost));
  }
  return 0;
}
