// tessaro-cli serve on loopback, with gst-launch-1.0's rtspsrc as the client: frames arrive and
// decode, clients are announced as they come and go, and the credentials rule holds.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

namespace {

namespace fs = std::filesystem;

const std::string kCli = TESSARO_CLI_PATH;

struct TempDir {
  TempDir() {
    char pattern[] = "/tmp/tessaro-rtsp-XXXXXX";
    path = ::mkdtemp(pattern);
  }
  ~TempDir() { fs::remove_all(path); }
  std::string File(const std::string& name) const { return (path / name).string(); }
  fs::path path;
};

int Shell(const std::string& script) {
  const int status = std::system(("bash -c '" + script + "'").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A port of this test run's own, away from the default one a user's server may hold.
int TestPort(int offset) { return 20000 + static_cast<int>(::getpid() % 20000) + offset; }

// Runs the server for `seconds` and, once it says it serves, one client that decodes what it
// gets into numbered I420 files; the client's exit status.
int ServeAndWatch(const TempDir& dir, int port, const std::string& serveOptions,
                  const std::string& clientOptions, int seconds) {
  const std::string url = "rtsp://127.0.0.1:" + std::to_string(port) + "/board";
  return Shell(kCli + " serve -i sim --port " + std::to_string(port) + " --seconds " +
               std::to_string(seconds) + " " + serveOptions + " >" + dir.File("serve.out") +
               " 2>&1 & server=$!; "
               "for i in $(seq 200); do grep -q serving " +
               dir.File("serve.out") +
               " && break; sleep 0.05; done; "
               "timeout 30 gst-launch-1.0 -q rtspsrc name=r location=" +
               url + " " + clientOptions +
               " r. ! rtph264depay ! h264parse ! avdec_h264 ! videoconvert ! "
               "video/x-raw,format=I420,width=1280,height=720 ! multifilesink location=" +
               dir.File("frame-%05d.yuv") +
               " r. ! rtpopusdepay ! opusdec ! audioconvert ! audioresample ! "
               "audio/x-raw,format=S16LE,rate=8000,channels=1 ! filesink location=" +
               dir.File("audio.s16") + " >" + dir.File("client.out") +
               " 2>&1; status=$?; wait $server; exit $status");
}

int DecodedFrames(const TempDir& dir) {
  int frames = 0;
  for (const auto& entry : fs::directory_iterator(dir.path)) {
    if (entry.path().extension() == ".yuv" && entry.file_size() == 1280u * 720 * 3 / 2) ++frames;
  }
  return frames;
}

// The RMS of the decoded audio, and how many seconds of it there are.
std::pair<double, double> AudioLevel(const TempDir& dir) {
  const std::string bytes = ReadText(dir.File("audio.s16"));
  const std::size_t count = bytes.size() / 2;
  double sum = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const auto sample =
        static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                  (static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8));
    sum += static_cast<double>(sample) * sample;
  }
  return {count > 0 ? std::sqrt(sum / static_cast<double>(count)) : 0.0,
          static_cast<double>(count) / 8000.0};
}

// Catches a server whose stream does not reach a client or does not decode, clients that come
// and go unannounced, and an audio stream that is missing or silent.
TEST(RtspServe, ALoopbackClientReceivesAndDecodesFrames) {
  TempDir dir;
  // A few seconds: the client's start takes a while on a loaded machine.
  ServeAndWatch(dir, TestPort(0), "", "", 5);
  EXPECT_GE(DecodedFrames(dir), 10) << ReadText(dir.File("client.out"));
  // The simulated board's tone has an RMS of 8192 / sqrt(2); Opus keeps it near that.
  const auto [rms, seconds] = AudioLevel(dir);
  EXPECT_GT(seconds, 0.5) << ReadText(dir.File("client.out"));
  EXPECT_GT(rms, 3000.0);
  EXPECT_LT(rms, 8000.0);
  const std::string said = ReadText(dir.File("serve.out"));
  EXPECT_NE(said.find("client 127.0.0.1 connected"), std::string::npos) << said;
  EXPECT_NE(said.find("client 127.0.0.1 gone"), std::string::npos) << said;
}

// Catches a password server that lets anyone in, or turns away the right credentials; a
// non-loopback address served without a password; a password taken on the command line; and a
// password file others can read.
TEST(RtspServe, CredentialsRule) {
  TempDir dir;
  const std::string secret = dir.File("secret");
  std::ofstream(secret) << "s3cret-bench\n";
  ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
  const std::string auth = "--user bench --password-file " + secret;

  ServeAndWatch(dir, TestPort(1), auth, "", 3);
  EXPECT_EQ(DecodedFrames(dir), 0) << "a client without credentials was served";
  ServeAndWatch(dir, TestPort(2), auth, "user-id=bench user-pw=wrong", 3);
  EXPECT_EQ(DecodedFrames(dir), 0) << "a wrong password was taken";
  ServeAndWatch(dir, TestPort(3), auth, "user-id=bench user-pw=s3cret-bench", 5);
  EXPECT_GE(DecodedFrames(dir), 10) << ReadText(dir.File("client.out"));

  const std::string out = dir.File("refused.out");
  EXPECT_EQ(Shell(kCli + " serve -i sim --bind 0.0.0.0 --seconds 1 >" + out + " 2>&1"), 2);
  EXPECT_NE(ReadText(out).find("needs --user NAME --password-file FILE"), std::string::npos)
      << ReadText(out);
  EXPECT_EQ(Shell(kCli + " serve -i sim --user bench --password s3cret >" + out + " 2>&1"), 2);
  EXPECT_NE(ReadText(out).find("never given on the command line"), std::string::npos)
      << ReadText(out);
  ASSERT_EQ(::chmod(secret.c_str(), 0644), 0);
  EXPECT_EQ(Shell(kCli + " serve -i sim --seconds 1 " + auth + " >" + out + " 2>&1"), 1);
  EXPECT_NE(ReadText(out).find("can be read by others"), std::string::npos) << ReadText(out);
}

}  // namespace
