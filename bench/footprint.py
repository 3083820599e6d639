#!/usr/bin/env python3
"""Footprint of the running program: time to first window, CPU share, wake-ups and memory.

Starts the program on a private Xvfb (and, with --devices four, on a virtual HID root with
the four products plugged in), times the start until its main window is mapped, waits for it
to settle, then measures over a stated interval:
  cpu       share of one core (utime + stime of every thread, from /proc/<pid>/stat)
  first window  wall time from the start until the window is mapped, and the CPU time the
            program spent until then (steadier than wall time on a loaded machine)
  wakeups   voluntary + nonvoluntary context switches per second, summed over all threads
            (/proc/<pid>/task/*/status)
  rss       resident memory at the end of the interval (VmRSS)
Each figure is the median over --runs runs. With --hidden the window is unmapped once it has
settled (as when it sits hidden in the tray: nothing of it is on screen) and measured so. With
--threads each run prints every thread's CPU share and wake-ups, by the name the thread gave
itself (/proc/<pid>/task/<tid>/comm), and the summary gives the medians per thread name
(threads of one name summed: one lighting thread per device, for instance). With --other PROGRAM the first-window time of
another program (matched by --other-title) is taken in the same way, for comparison.

  bench/footprint.py --build build-asan --devices none --screen 1366x768
  bench/footprint.py --build build --devices four --screen 1600x1000 --interval 10
  bench/footprint.py --build build --devices keyboard --keyboard-mode 1 --runs 1 --threads --perf /tmp/kv.perf
  bench/footprint.py --build build --devices four --hidden --threads --runs 3
"""
import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

CLK_TCK = os.sysconf("SC_CLK_TCK")


def start_xvfb(screen):
    read_fd, write_fd = os.pipe()
    proc = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", screen + "x24", "-nolisten", "tcp"],
        pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    number = b""
    with os.fdopen(read_fd, "rb") as f:
        while not number.endswith(b"\n"):
            chunk = f.read(1)
            if not chunk:
                break
            number += chunk
    if not number.strip():
        proc.kill()
        raise RuntimeError("Xvfb did not start")
    return proc, ":" + number.decode().strip()


def window_shown(display, title):
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", title],
                       env=dict(os.environ, DISPLAY=display), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return r.returncode == 0 and r.stdout.strip() != b""


def unmap_window(display, title):
    """Unmaps the program's shown windows; true when none of them is visible afterwards."""
    env = dict(os.environ, DISPLAY=display)
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", title],
                       env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    for window in r.stdout.split():
        subprocess.run(["xdotool", "windowunmap", "--sync", window.decode()], env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=10)
    return not window_shown(display, title)


def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def switches(pid):
    """{tid: voluntary + nonvoluntary context switches} of every thread of pid."""
    out = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        out[tid] = out.get(tid, 0) + int(line.split()[1])
        except OSError:
            pass
    return out


def switches_between(before, after):
    """Switches over an interval: threads born in it count from zero; a thread that ended in
    it (Qt's idle pool threads expire after 30 s) is left out, as its last count is unknown."""
    return sum(count - before.get(tid, 0) for tid, count in after.items())


def thread_name(pid, tid):
    with open(f"/proc/{pid}/task/{tid}/comm") as f:
        return f.read().strip()


def per_thread(pid):
    """{tid: (name, cpu ticks, context switches)} of every thread of pid."""
    out = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            name = thread_name(pid, tid)
            with open(f"/proc/{pid}/task/{tid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            n = 0
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        n += int(line.split()[1])
            out[tid] = (name, int(fields[11]) + int(fields[12]), n)
        except OSError:
            pass
    return out


def rss_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def stop(proc):
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def one_run(args, command, title, measure):
    xvfb, display = start_xvfb(args.screen)
    home = tempfile.mkdtemp(prefix="kv-footprint-")
    devsim = None
    try:
        env = dict(os.environ, DISPLAY=display, HOME=home, XDG_CONFIG_HOME=home + "/config",
                   XDG_DATA_HOME=home + "/data", XDG_CACHE_HOME=home + "/cache", QT_QPA_PLATFORM="xcb")
        # A session bus of its own, so no other running copy answers for it.
        bus = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"],
                             env=env, stdout=subprocess.PIPE, check=True).stdout.decode().split()
        env["DBUS_SESSION_BUS_ADDRESS"], bus_pid = bus[0], int(bus[1])
        env.pop("WAYLAND_DISPLAY", None)
        env["KALVEN_HID_ROOT"] = tempfile.mkdtemp(prefix="kvfp", dir="/tmp")
        if measure and args.devices != "none":
            products = ["keyboard"] if args.devices == "keyboard" else ["keyboard", "mouse:receiver", "mousepad", "headset"]
            devsim = subprocess.Popen(
                [os.path.join(args.build, "sim", "kalven-devsim"), "--quiet", "--root", env["KALVEN_HID_ROOT"]] + products,
                stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
            if args.keyboard_mode is not None:
                # The mode byte of each of the keyboard's five profile records (30 bytes each).
                devsim.stdin.write("".join(f"poke keyboard {30 * p + 1} {args.keyboard_mode}\n" for p in range(5)).encode())
                devsim.stdin.flush()
            nodes = os.path.join(env["KALVEN_HID_ROOT"], "sys", "class", "hidraw")
            deadline = time.monotonic() + 10
            # Up when the node count has held still for half a second.
            count, since = -1, time.monotonic()
            while True:
                now = len(os.listdir(nodes)) if os.path.isdir(nodes) else 0
                if now != count:
                    count, since = now, time.monotonic()
                elif count > 0 and time.monotonic() - since > 0.5:
                    break
                if time.monotonic() > deadline:
                    raise RuntimeError("the virtual devices did not come up")
                time.sleep(0.02)
        start = time.monotonic()
        proc = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shown = None
        deadline = start + 30
        while time.monotonic() < deadline and proc.poll() is None:
            if window_shown(display, title):
                shown = (time.monotonic() - start) * 1000.0
                try:
                    shown_cpu = cpu_ticks(proc.pid) * 1000.0 / CLK_TCK
                except OSError:
                    shown_cpu = None
                break
            time.sleep(0.003)
        result = {"first_window_ms": shown, "first_window_cpu_ms": shown_cpu if shown is not None else None}
        if measure and shown is not None:
            if args.hidden:
                time.sleep(1.0)
                if not unmap_window(display, title):
                    raise RuntimeError("the window could not be unmapped")
                result["hidden"] = True
            time.sleep(args.settle)
            perf = None
            if args.perf:
                perf = subprocess.Popen(["perf", "record", "-e", "cpu-clock", "--call-graph", args.call_graph, "-o", args.perf, "-p", str(proc.pid)],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            t0, c0, s0 = time.monotonic(), cpu_ticks(proc.pid), switches(proc.pid)
            p0 = per_thread(proc.pid) if args.threads else None
            time.sleep(args.interval)
            if perf:
                perf.send_signal(signal.SIGINT)
                perf.wait(30)
            t1, c1, s1 = time.monotonic(), cpu_ticks(proc.pid), switches(proc.pid)
            if p0 is not None:
                p1 = per_thread(proc.pid)
                span = t1 - t0
                by_name = {}
                for tid, (name, ticks, n) in sorted(p1.items(), key=lambda kv: int(kv[0])):
                    _, ticks0, n0 = p0.get(tid, (name, 0, 0))
                    cpu = 100.0 * (ticks - ticks0) / CLK_TCK / span
                    wakeups = (n - n0) / span
                    print(f"    thread {tid:>7} {name:16s} {cpu:6.2f} % {wakeups:9.1f} wake-ups/s")
                    total = by_name.setdefault(name, [0, 0.0, 0.0])
                    total[0] += 1
                    total[1] += cpu
                    total[2] += wakeups
                result["by_thread"] = by_name
            result["cpu_percent"] = 100.0 * (c1 - c0) / CLK_TCK / (t1 - t0)
            result["wakeups_per_s"] = switches_between(s0, s1) / (t1 - t0)
            result["rss_mb"] = rss_mb(proc.pid)
            result["threads"] = len(os.listdir(f"/proc/{proc.pid}/task"))
        stop(proc)
        return result
    finally:
        if devsim:
            stop(devsim)
        if "bus_pid" in locals():
            os.kill(bus_pid, signal.SIGTERM)
        stop(xvfb)
        shutil.rmtree(home, ignore_errors=True)
        shutil.rmtree(env.get("KALVEN_HID_ROOT", ""), ignore_errors=True) if "env" in locals() else None


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--build", default="build", help="the build folder (app/kalven-engine, sim/kalven-devsim)")
    p.add_argument("--devices", choices=["none", "keyboard", "four"], default="none")
    p.add_argument("--keyboard-mode", type=int, help="the keyboard's lighting mode code (1 column wave, 5 steady)")
    p.add_argument("--perf", help="record a perf profile of the measured interval into this file (with --runs 1)")
    p.add_argument("--call-graph", default="fp", help="perf's call graph method: fp, or dwarf where the libraries lack frame pointers")
    p.add_argument("--screen", default="1366x768")
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("--settle", type=float, default=3.0, help="seconds between the first window and the measurement")
    p.add_argument("--interval", type=float, default=10.0, help="seconds measured")
    p.add_argument("--threads", action="store_true",
                   help="print each thread's CPU share and wake-ups per run, and their medians per thread name")
    p.add_argument("--hidden", action="store_true", help="unmap the window once shown, then measure (hidden to the tray)")
    p.add_argument("--other", help="another program whose first window is timed in the same runs")
    p.add_argument("--other-title", default="", help="its window title (a regular expression)")
    args = p.parse_args()

    exe = os.path.join(args.build, "app", "kalven-engine")
    rows = []
    other = []
    for _ in range(args.runs):
        rows.append(one_run(args, [exe], "^KALVEN Engine$", True))
        if args.other:
            other.append(one_run(args, [args.other], args.other_title, False)["first_window_ms"])
    mode = "" if args.keyboard_mode is None else f", keyboard mode {args.keyboard_mode}"
    mode += ", window hidden (unmapped)" if args.hidden else ", window shown"
    print(f"screen {args.screen}, devices {args.devices}{mode}, {args.runs} runs, "
          f"measured over {args.interval:.0f} s after {args.settle:.0f} s of rest (medians)")
    for key, unit in (("first_window_ms", "ms"), ("first_window_cpu_ms", "ms of CPU"), ("cpu_percent", "% of one core"), ("wakeups_per_s", "per second"),
                      ("rss_mb", "MB"), ("threads", "threads")):
        values = [r.get(key) for r in rows]
        m = median(values)
        shown = ", ".join("-" if v is None else f"{v:.2f}" for v in values)
        print(f"  {key:16s} {'-' if m is None else f'{m:.2f}'} {unit}   [{shown}]")
    if args.threads:
        names = sorted({name for r in rows for name in r.get("by_thread", {})})
        print("  per thread name (medians; threads of one name summed, a run without it counts 0):")
        for name in names:
            counts = [r.get("by_thread", {}).get(name, [0, 0.0, 0.0]) for r in rows if "by_thread" in r]
            n = median([c[0] for c in counts])
            cpu = median([c[1] for c in counts])
            wakeups = median([c[2] for c in counts])
            print(f"    {name:16s} x{n:<4.0f} {cpu:6.2f} % {wakeups:9.1f} wake-ups/s   "
                  f"[{', '.join(f'{c[2]:.1f}' for c in counts)}]")
    if args.other:
        m = median(other)
        print(f"  other first window {'-' if m is None else f'{m:.1f}'} ms   "
              f"[{', '.join('-' if v is None else f'{v:.1f}' for v in other)}]")
    return 0


if __name__ == "__main__":
    sys.exit(main())
