#!/usr/bin/env python3
"""What the Python module costs, measured in one run against tessaro-cli:

1. to_rgb() of a 1080p frame (the snapshot's conversion into a new array, and into one given
   with out=), beside a plain copy of the frame's bytes, and checked bit for bit against the BMP
   the frame saves.
2. write_register calls per second from a script, against the time tessaro-cli write-reg takes
   per process, on the simulated board (and on a veth pair when one can be made).
3. frames() at 1080p30 on a veth pair with tessaro-sim for --seconds, while tessaro-cli watch
   reads the same stream on the same adapter: frames the board sent, frames the module received
   and handed to the loop, every loss counter, and the CPU each process took.

Run it by hand from the top of the tree after a release build (the stream run needs root for the veth
pair, and is left out with the reason without it):

    sudo bench/python_bench.py [--build build/release] [--seconds 60]
"""
import argparse
import os
import pathlib
import resource
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]


def median_ms(call, repeat):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return statistics.median(times) * 1e3, min(times) * 1e3


def cpu_seconds(usage):
    return usage.ru_utime + usage.ru_stime


def make_veth():
    """(near, far) of a new veth pair, or None with the reason."""
    near = f"tsv{os.getpid() * 100 + 99}"
    far = near + "p"
    made = subprocess.run(["ip", "link", "add", near, "type", "veth", "peer", "name", far],
                          capture_output=True, text=True)
    if made.returncode != 0:
        return None, made.stderr.strip() or "ip link add failed"
    for end in (near, far):
        ipv6 = pathlib.Path(f"/proc/sys/net/ipv6/conf/{end}/disable_ipv6")
        if ipv6.exists():
            ipv6.write_text("1\n")
        subprocess.run(["ip", "link", "set", "dev", end, "mtu", "9000", "up"], check=True)
    return (near, far), None


class Sim:
    def __init__(self, program, interface, *options):
        self.process = subprocess.Popen([program, *options, interface], stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, text=True)
        self.lines = []
        self.reader = threading.Thread(target=lambda: self.lines.extend(self.process.stdout))
        self.reader.start()
        deadline = time.monotonic() + 5
        while not any(line.startswith("tessaro-sim on") for line in list(self.lines)):
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("tessaro-sim did not start: " + "".join(self.lines))
            time.sleep(0.02)

    def stop(self):
        self.process.send_signal(signal.SIGINT)
        self.process.wait(timeout=10)
        self.reader.join()
        return "".join(self.lines)


def conversion(tessaro):
    import numpy as np
    print("== to_rgb() of a 1080p frame")
    with tessaro.open("sim", sim={"geometry": "1080p"}) as board:
        frame = board.next_frame(skip=2)
    rgb_ms, rgb_min = median_ms(frame.to_rgb, 200)
    out = np.empty((frame.height, frame.width, 3), np.uint8)
    out_ms, out_min = median_ms(lambda: frame.to_rgb(out=out), 200)
    bgr_ms, _ = median_ms(frame.to_bgr, 200)
    copy_ms, _ = median_ms(frame.pixels.copy, 200)
    with tempfile.TemporaryDirectory() as folder:
        path = pathlib.Path(folder, "frame.bmp")
        frame.save(path)
        data = path.read_bytes()
    offset = int.from_bytes(data[10:14], "little")
    bmp = np.frombuffer(data, np.uint8, offset=offset).reshape(frame.height, frame.width * 3)[::-1]
    exact = np.array_equal(bmp.reshape(frame.height, frame.width, 3), frame.to_bgr())
    print(f"to_rgb()          {rgb_ms:6.3f} ms median ({rgb_min:.3f} min)   goal <= 1.5 ms")
    print(f"to_rgb(out=...)   {out_ms:6.3f} ms median ({out_min:.3f} min)")
    print(f"to_bgr()          {bgr_ms:6.3f} ms median")
    print(f"pixels.copy()     {copy_ms:6.3f} ms median (4,147,200 bytes: the conversion is {rgb_ms / copy_ms:.1f}x a copy)")
    print(f"bit-exact with the BMP: {'yes' if exact else 'NO'}")


def register_writes(tessaro, cli, adapters):
    print("== write_register: calls per second from a script against tessaro-cli per process")
    for adapter in adapters:
        with tessaro.open(adapter) as board:
            count = 300
            start = time.perf_counter()
            for i in range(count):
                board.write_register(0x3012, i & 0xFF)
            per_call = (time.perf_counter() - start) / count
        runs = 20
        start = time.perf_counter()
        for i in range(runs):
            subprocess.run([cli, "write-reg", "-i", adapter, "0x3012", str(i)], check=True,
                           stdout=subprocess.DEVNULL)
        per_process = (time.perf_counter() - start) / runs
        print(f"{adapter:12s} module {1 / per_call:7.0f} calls/s ({per_call * 1e3:.2f} ms each, "
              f"1 ms of it the driver's pause); tessaro-cli {per_process * 1e3:.1f} ms per process: "
              f"{per_process / per_call:.0f}x")


def stream(tessaro, cli, sim_program, near, far, seconds):
    import json
    print(f"== frames() at 1080p30 on a veth pair for {seconds} s, beside tessaro-cli watch on the same stream")
    losses = ("frames_lost", "missing_half_lines", "kernel_drops", "interface_drops", "truncated", "invalid",
              "out_of_range")
    sim = Sim(sim_program, far, "--1080p", "--fps", "30")
    try:
        # The watch prints its counters once a second: the difference between its first line and
        # the one `seconds` later is the same stretch of the stream as the module's, without the
        # first frame either joined half-way.
        watch_start = time.monotonic()
        watch = subprocess.Popen([cli, "watch", "-i", near, "--json", "--seconds", str(seconds + 2)],
                                 stdout=subprocess.PIPE, text=True)
        with tessaro.open(near) as board:
            iterator = board.frames(timeout=5)
            next(iterator)
            board.reset_counters()
            before = resource.getrusage(resource.RUSAGE_SELF)
            start = time.monotonic()
            taken = 0
            luma = 0
            for frame in iterator:
                taken += 1
                luma += int(frame.pixels[540, 960, 1])  # the loop touches each frame
                if time.monotonic() - start >= seconds:
                    break
            elapsed = time.monotonic() - start
            after = resource.getrusage(resource.RUSAGE_SELF)
            dropped = iterator.dropped
            iterator.close()
            health = board.health()
        watch_lines = watch.stdout.read().splitlines()
        _, _, usage = os.wait4(watch.pid, 0)
        watch.returncode = 0
        watch_elapsed = time.monotonic() - watch_start
        summary = sim.stop()
    except BaseException:
        sim.process.kill()
        raise
    lines = [json.loads(line) for line in watch_lines]
    first, last = lines[0], lines[min(len(lines) - 1, seconds)]
    cli = {key: last[key] - first[key] for key in ("frames",) + losses}
    module_cpu = 100 * (cpu_seconds(after) - cpu_seconds(before)) / elapsed
    cli_cpu = 100 * cpu_seconds(usage) / watch_elapsed
    sent = [line.strip() for line in summary.splitlines() if line.startswith("sent:")]
    print(f"board:  {sent[0] if sent else summary.strip()}")
    print(f"module: {health['frames']} frames received in {elapsed:.1f} s, {taken} handed to the loop, "
          f"{dropped} dropped by its queue; " + ", ".join(f"{key} {health[key]}" for key in losses))
    print(f"cli:    {cli['frames']} frames received in {last['seconds'] - first['seconds']:.1f} s; "
          + ", ".join(f"{key} {cli[key]}" for key in losses))
    print(f"CPU:    module {module_cpu:.1f}% of one core (receive and display threads, the one copy of each "
          f"frame, the Python loop); tessaro-cli watch {cli_cpu:.1f}%; difference {module_cpu - cli_cpu:+.1f} "
          f"points (goal <= +10)")


def main():
    parser = argparse.ArgumentParser(description="What the Python module costs")
    parser.add_argument("--build", default=str(ROOT / "build" / "release"), help="the release build's folder")
    parser.add_argument("--seconds", type=int, default=60, help="length of the stream run (default 60)")
    args = parser.parse_args()
    build = pathlib.Path(args.build).resolve()
    sys.path.insert(0, str(build / "python"))
    import tessaro
    cli = str(build / "src" / "cli" / "tessaro-cli")
    sim_program = str(build / "src" / "sim" / "tessaro-sim")

    print(f"load average at the start: {os.getloadavg()[0]:.2f} on {os.cpu_count()} cores")
    conversion(tessaro)
    veth, why = make_veth()
    try:
        register_writes(tessaro, cli, ["sim"] + ([veth[0]] if veth else []))
        if veth:
            stream(tessaro, cli, sim_program, veth[0], veth[1], args.seconds)
        else:
            print(f"== frames() on a veth pair: left out ({why}; run as root)")
    finally:
        if veth:
            subprocess.run(["ip", "link", "del", veth[0]], capture_output=True)
    print(f"load average at the end: {os.getloadavg()[0]:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
