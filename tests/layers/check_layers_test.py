#!/usr/bin/env python3
"""Runs the layer check on small trees, each with one include that must fail (or pass), so that
the check on src/ is known to be able to fail. A file named python/... lies in the Python
module's folder at the top of the tree, one named gst/... in the GStreamer plugin's, the others
under src/."""
import pathlib
import subprocess
import sys
import tempfile

CHECK = pathlib.Path(__file__).with_name("check_layers.py")

# (name, {path: text}, expected exit status, text the report must name)
CASES = [
    ("upward include", {"camera/driver.cpp": '#include "app/prompts.h"\n', "app/prompts.h": ""},
     1, 'src/camera/driver.cpp:1: camera/ includes "app/prompts.h", a higher layer'),
    ("sideways include", {"audio/player.h": '#include "video/renderer.h"\n', "video/renderer.h": ""},
     1, 'src/audio/player.h:1: audio/ includes "video/renderer.h", its sibling'),
    ("Qt in the core", {"link/frame.cpp": "#include <QString>\n"},
     1, "src/link/frame.cpp:1: Qt-free file includes front-end header <QString>"),
    ("SDL in the core", {"audio/queue.cpp": "#include <SDL2/SDL.h>\n"},
     1, "Qt-free file includes front-end header <SDL2/SDL.h>"),
    ("command line borrows a window file", {"cli/snap.cpp": '#include "app/video/video_widget.h"\n',
                                            "app/video/video_widget.h": ""},
     1, 'src/cli/snap.cpp:1: Qt-free file includes front-end file "app/video/video_widget.h"'),
    ("Qt file outside a front-end folder, whatever the build says",
     {"video/video_widget.cpp": "#include <QOpenGLWidget>\n",
      "video/CMakeLists.txt": "tessaro_ui_library(tessaro_video_ui\n  video_widget.cpp\n)\n"},
     1, "src/video/video_widget.cpp:1: Qt-free file includes front-end header <QOpenGLWidget>"),
    ("unknown folder", {"extra/thing.h": ""}, 1, "folder 'extra' has no place"),
    ("window includes the video path", {"app/main_window.cpp": '#include "link/video_path.h"\n',
                                        "link/video_path.h": ""},
     1, 'src/app/main_window.cpp:1: front end app/ includes "link/video_path.h", a part the bench '
        "session builds"),
    ("command line makes its own video path",
     {"cli/watch.cpp": '#include "session/bench_session.h"\nvoid Watch() {\n  VideoPath path(nullptr, nullptr);\n}\n',
      "session/bench_session.h": ""},
     1, "src/cli/watch.cpp:3: front end cli/ builds the stack itself (VideoPath path(); drive the bench session"),
    ("command line opens an adapter itself",
     {"cli/open.cpp": 'auto opened = OpenAdapterByName("sim");\n'},
     1, "src/cli/open.cpp:1: front end cli/ builds the stack itself (OpenAdapterByName("),
    ("front ends are siblings", {"cli/snap.cpp": '#include "app/main_window.h"\n', "app/main_window.h": ""},
     1, 'src/cli/snap.cpp:1: cli/ includes "app/main_window.h", its sibling'),
    ("Python module includes the window", {"python/module.cpp": '#include "app/main_window.h"\n',
                                           "app/main_window.h": ""},
     1, 'python/module.cpp:1: python/ includes "app/main_window.h", its sibling'),
    ("Python module includes the simulated board", {"python/board.cpp": '#include "sim/board_simulator.h"\n',
                                                    "sim/board_simulator.h": ""},
     1, 'python/board.cpp:1: front end python/ includes "sim/board_simulator.h", a part the bench session builds'),
    ("Python module makes its own upgrade runner",
     {"python/board_upgrade.cpp": 'void Start() {\n  auto runner = std::make_unique<UpgradeRunner>(link);\n}\n'},
     1, "python/board_upgrade.cpp:2: front end python/ builds the stack itself (make_unique<UpgradeRunner"),
    ("a dialog handed the session's capture handle",
     {"app/main_window_dialogs.cpp": 'void Open() {\n  PtzDialog dialog(session_->Handle(), prompts);\n}\n'},
     1, "src/app/main_window_dialogs.cpp:2: front end app/ takes a capture handle (->Handle()); "
        "drive the bench session"),
    ("a dialog that sends on a capture handle",
     {"app/ptz/ptz_dialog.h": "class PtzDialog {\n  CaptureHandle* captureHandle_;\n};\n"},
     1, "src/app/ptz/ptz_dialog.h:2: front end app/ takes a capture handle (CaptureHandle)"),
    ("the command line includes the capture handle",
     {"cli/send.cpp": '#include "link/capture_handle.h"\n', "link/capture_handle.h": ""},
     1, 'src/cli/send.cpp:1: front end cli/ includes "link/capture_handle.h", a part the bench '
        "session builds"),
    ("GStreamer element opens the adapter itself",
     {"gst/tessaro_src.cpp": 'gboolean Start() {\n  auto opened = OpenAdapterByName(name);\n}\n'},
     1, "gst/tessaro_src.cpp:2: front end gst/ builds the stack itself (OpenAdapterByName("),
    ("GStreamer element includes the command line", {"gst/plugin.cpp": '#include "cli/cli_args.h"\n'},
     1, 'gst/plugin.cpp:1: gst/ includes "cli/cli_args.h", its sibling'),
    ("Qt in the Python module", {"python/frame_object.cpp": "#include <QImage>\n"},
     1, "python/frame_object.cpp:1: Qt-free file includes front-end header <QImage>"),
    ("downward and front-end includes are fine",
     {"app/main_window.cpp": '#include <QDialog>\n#include "session/bench_session.h"\n'
                             "// a VideoPath video(...) in a comment is no code\n"
                             "void Show(const UpgradeJob& job, std::shared_ptr<UpgradeJob> held);\n",
      "python/board.cpp": '#include <pybind11/pybind11.h>\n#include "python/board.h"\n'
                          '#include "session/bench_session.h"\n#include "maint/upgrade_job.h"\n',
      "python/board.h": '#include "session/bench_session.h"\n',
      "session/bench_session.h": '#include "link/capture_handle.h"\n',
      "link/capture_handle.h": "#include <cstdint>\n",
      "app/video/video_widget.cpp": '#include <QOpenGLWidget>\n#include "video/renderer.h"\n',
      "video/renderer.h": ""},
     0, "layer order holds"),
]


def main():
    failures = 0
    for name, files, status, expected in CASES:
        with tempfile.TemporaryDirectory() as root:
            src = pathlib.Path(root, "src")
            python = pathlib.Path(root, "python")
            python.mkdir()
            gst = pathlib.Path(root, "gst")
            gst.mkdir()
            for path, text in files.items():
                top = path.startswith(("python/", "gst/"))
                target = pathlib.Path(root, path) if top else src / path
                target.parent.mkdir(parents=True, exist_ok=True)
                target.write_text(text)
            run = subprocess.run([sys.executable, str(CHECK), str(src), str(python), str(gst)], capture_output=True,
                                 text=True)
        report = run.stdout + run.stderr
        if run.returncode != status or expected not in report:
            failures += 1
            print(f"FAIL {name}: exit {run.returncode} (want {status})\n{report}")
        else:
            print(f"ok   {name}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
