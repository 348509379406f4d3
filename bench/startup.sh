#!/usr/bin/env bash
# Start-up to the first paint of the main window, for the whole process, on a
# private X server: the clock starts before the process is spawned and stops
# when the window's face colour first reaches the screen (read back from the
# server). Each program runs N times; the median, minimum and maximum are
# reported, beside a bare Qt Widgets window with the same controls.
#   bench/startup.sh [path/to/rtfsearch] [runs]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
binary=$(readlink -f "${1:-$root/build/rtfsearch}")
runs=${2:-21}
work=$(mktemp -d)
xvfb_pid=""
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

[ -x "$binary" ] || { echo "no program at $binary (build it first)" >&2; exit 1; }

# The yardstick, built with the same optimisation as a release build.
c++ -std=c++20 -O2 -fPIC $(pkg-config --cflags Qt6Widgets) "$root/bench/startup_bare.cpp" \
    -o "$work/bare_window" $(pkg-config --libs Qt6Widgets)

exec 3>"$work/display"
# -br: a black root, so nothing but the program's own painting is grey.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -br -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(cat "$work/display")"
export QT_QPA_PLATFORM=xcb

python3 - "$runs" "$binary" "$work/bare_window" <<'PY'
import ctypes, os, signal, statistics, subprocess, sys, time

runs = int(sys.argv[1])
programs = [("rtfsearch", sys.argv[2]), ("bare Qt window", sys.argv[3])]

x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XGetImage.restype = ctypes.c_void_p
x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                        ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
x.XGetPixel.restype = ctypes.c_ulong
x.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
x.XDestroyImage.argtypes = [ctypes.c_void_p]
display = x.XOpenDisplay(None)
root = x.XDefaultRootWindow(display)
ZPixmap, AllPlanes = 2, 0xFFFFFFFF

# Without a window manager the window sits exactly at 128,145; (5,5) in it is
# the window's face, painted only by the program.
PX, PY_ = 128 + 5, 145 + 5

def pixel():
    image = x.XGetImage(display, root, PX, PY_, 1, 1, AllPlanes, ZPixmap)
    if not image:
        return 0
    value = x.XGetPixel(image, 0, 0) & 0xFFFFFF
    x.XDestroyImage(image)
    return value

def painted(value):
    return value not in (0x000000, 0xFFFFFF)

def one_run(path):
    if painted(pixel()):
        raise SystemExit("the screen is not clear before a run")
    start = time.monotonic()
    process = subprocess.Popen([path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = start + 10
    while not painted(pixel()):
        if time.monotonic() > deadline or process.poll() is not None:
            process.kill()
            raise SystemExit(f"{path}: no window painted")
        time.sleep(0.0002)
    elapsed = time.monotonic() - start
    process.send_signal(signal.SIGTERM)
    process.wait()
    while painted(pixel()):
        time.sleep(0.001)
    return elapsed * 1000

results = {name: [] for name, _ in programs}
for name, path in programs:
    one_run(path)   # warm the file cache and the font cache once
for _ in range(runs):
    for name, path in programs:
        results[name].append(one_run(path))

for name, times in results.items():
    print(f"{name:16s} start-up to first paint: median {statistics.median(times):6.1f} ms   "
          f"min {min(times):6.1f}   max {max(times):6.1f}   ({len(times)} runs)")
PY
