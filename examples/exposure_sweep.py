#!/usr/bin/env python3
"""Exposure sweep: steps the camera's exposure through its driver and measures, at each step,
the mean luma of the next whole frame. Writes a CSV and, when Matplotlib is installed, a plot.

    examples/exposure_sweep.py eth1 --from 0 --to 100 --step 10 --csv sweep.csv --plot sweep.png
    examples/exposure_sweep.py sim          # the simulated board (its picture does not change)
"""
import argparse
import csv
import sys

import tessaro


def region(text):
    try:
        x, y, w, h = (int(part, 0) for part in text.split(","))
    except ValueError:
        raise argparse.ArgumentTypeError("a region is X,Y,W,H") from None
    return (x, y, w, h)


def main():
    parser = argparse.ArgumentParser(description=__doc__.strip().splitlines()[0])
    parser.add_argument("adapter", help="adapter name as tessaro.adapters() lists it, or sim")
    parser.add_argument("--from", dest="first", type=int, default=0, help="first exposure (default 0)")
    parser.add_argument("--to", dest="last", type=int, default=100, help="last exposure (default 100)")
    parser.add_argument("--step", type=int, default=10, help="exposure step (default 10)")
    parser.add_argument("--model", help="camera model whose driver to use (default: the board's own type)")
    parser.add_argument("--roi", type=region, help="measure only X,Y,W,H (default: the whole frame)")
    parser.add_argument("--settle", type=int, default=1,
                        help="frames passed over after each step before the one measured (default 1)")
    parser.add_argument("--csv", default="exposure_sweep.csv", help="CSV file (default exposure_sweep.csv)")
    parser.add_argument("--plot", help="PNG plot of luma against exposure (needs Matplotlib)")
    args = parser.parse_args()
    if args.step <= 0 or args.first > args.last:
        parser.error("--step must be positive and --from at most --to")

    rows = []
    try:
        with tessaro.open(args.adapter) as board:
            board.start_video()
            camera = board.wait_camera() if args.model is None else None
            print(f"{args.adapter}: {camera or args.model}", file=sys.stderr)
            for exposure in range(args.first, args.last + 1, args.step):
                sent = board.set("exposure", exposure, model=args.model, origin=f"exposure sweep {exposure}")
                # The first frame after the writes may have begun before the sensor took them.
                frame = board.next_frame(skip=args.settle)
                m = frame.measure(roi=args.roi)
                rows.append({"exposure": exposure, "frame": frame.number, "time": frame.time.isoformat(),
                             "mean_luma": round(m.y.mean, 3), "sigma_luma": round(m.y.sigma, 3),
                             "clipped_white": round(m.y.full_share, 6), "clipped_black": round(m.y.zero_share, 6),
                             "missing_half_lines": frame.missing_half_lines,
                             "register_writes": sent["register_writes"]})
                print(f"exposure {exposure:3d}: mean luma {m.y.mean:7.2f}, sigma {m.y.sigma:6.2f}, "
                      f"{100 * m.y.full_share:5.2f}% white-clipped", file=sys.stderr)
    except tessaro.TessaroError as error:
        print(f"exposure_sweep: {error}", file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        print("exposure_sweep: interrupted; the steps done so far are written", file=sys.stderr)

    with open(args.csv, "w", newline="") as out:
        writer = csv.DictWriter(out, fieldnames=list(rows[0]) if rows else ["exposure"])
        writer.writeheader()
        writer.writerows(rows)
    print(f"wrote {args.csv}: {len(rows)} steps", file=sys.stderr)

    if args.plot:
        try:
            import matplotlib
            matplotlib.use("Agg")
            import matplotlib.pyplot as plt
        except ImportError:
            print("no plot: Matplotlib is not installed (apt install python3-matplotlib)", file=sys.stderr)
            return 0
        figure, axes = plt.subplots()
        axes.plot([r["exposure"] for r in rows], [r["mean_luma"] for r in rows], marker="o")
        axes.set_xlabel("exposure")
        axes.set_ylabel("mean luma (Y)")
        axes.set_title(f"exposure sweep on {args.adapter}")
        axes.grid(True)
        figure.savefig(args.plot, dpi=100)
        print(f"wrote {args.plot}", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
