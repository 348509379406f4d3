#!/usr/bin/env bash
# Drives the real program on a private X server: the main window appears with
# its name, place, size and icon; "Go to Previous" right after start-up misses
# and opens a message box titled with the application title; Return closes it;
# a missing file typed into the open dialog is reported in an error box;
# closing the main window with the find window open ends the process with
# status 0. A renamed copy of the binary shows the title rule at work.
# Started with a file name, the program shows that file; started with one
# that does not exist, it reports it and keeps its initial text.
#   tests/e2e_xvfb.sh path/to/rtfsearch
set -euo pipefail

binary=$(readlink -f "${1:?usage: $0 path/to/rtfsearch}")
work=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# A display number the server picks itself, so parallel runs never collide.
# Beside other servers starting and stopping, a server has been seen to name
# a display nobody answered on; it is then started again. Without -noreset
# the server resets each time its last client leaves (the probe below, or
# one session's program), and a program connecting during the reset is
# refused: "could not connect to display".
start_xvfb() {
    : >"$work/display"
    exec 3>"$work/display"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    exec 3>&-
    for _ in $(seq 100); do grep -q '^[0-9][0-9]*$' "$work/display" 2>/dev/null && break; sleep 0.05; done
    grep -q '^[0-9][0-9]*$' "$work/display" || return 1
    for _ in $(seq 100); do
        xdpyinfo -display ":$(cat "$work/display")" >/dev/null 2>&1 && return 0
        sleep 0.05
    done
    return 1
}
started=""
for _ in 1 2 3; do
    if start_xvfb; then started=1; break; fi
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
done
[ -n "$started" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(cat "$work/display")"
export QT_QPA_PLATFORM=xcb
unset QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_FONT_DPI

# Waits until a window whose name is exactly $1 exists; prints its id.
wait_window() {
    local id=""
    for _ in $(seq 200); do
        id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1 || true)
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.05
    done
    return 1
}

# Waits until the window system's keyboard focus is on window $1, so that no
# typed key lands in the window that had it before.
wait_focus() {
    for _ in $(seq 200); do
        [ "$(xdotool getwindowfocus 2>/dev/null || true)" = "$1" ] && { sleep 0.2; return 0; }
        sleep 0.05
    done
    return 1
}

# Waits until process $1 has used no processor time for half a second: a
# file named at start loads on a thread of its own after the window shows,
# and on a busy machine the window can be clicked before that load is done.
wait_idle() {
    local last="" now idle=0
    for _ in $(seq 300); do
        now=$(awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo gone)
        if [ "$now" = "$last" ]; then
            idle=$((idle + 1))
            [ "$idle" -ge 10 ] && return 0
        else
            idle=0
        fi
        last=$now
        sleep 0.05
    done
    return 1
}

visible_windows() {
    local id
    for id in $(xdotool search --onlyvisible --name . 2>/dev/null); do
        printf '[%s] ' "$(xdotool getwindowname "$id" 2>/dev/null)"
    done
}

wait_gone() {
    for _ in $(seq 200); do
        xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 || return 0
        sleep 0.05
    done
    return 1
}

# The window manager's close request (WM_DELETE_WINDOW), which is what a
# click on the close button sends; there is no window manager here to send it.
close_window() {
    python3 - "$1" <<'PY'
import ctypes, sys
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]
class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]
d = x.XOpenDisplay(None)
window = int(sys.argv[1])
ev = ClientMessage()
ev.type = 33  # ClientMessage
ev.window = window
ev.message_type = x.XInternAtom(d, b"WM_PROTOCOLS", 0)
ev.format = 32
ev.data[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
ev.data[1] = 0  # CurrentTime
x.XSendEvent(d, window, 0, 0, ctypes.byref(ev))
x.XFlush(d)
x.XCloseDisplay(d)
PY
}

# Clicks at a point of the main window's client area.
click_at() {
    xdotool mousemove --window "$1" "$2" "$3" click 1
}

wait_exit() {
    local status=0
    for _ in $(seq 200); do
        kill -0 "$app_pid" 2>/dev/null || break
        sleep 0.05
    done
    kill -0 "$app_pid" 2>/dev/null && fail "the process did not end after its window was closed"
    wait "$app_pid" || status=$?
    app_pid=""
    return "$status"
}

run_session() {
    local program=$1 title=$2
    # Started in the scratch folder, the open dialog lists it and the name is
    # typed bare: no folder part for the name completer to pop up over.
    (cd "$work" && exec "$program") >"$work/app.log" 2>&1 &
    app_pid=$!

    local main
    main=$(wait_window Form1) || fail "no window named Form1 appeared; output: $(cat "$work/app.log")"
    local geometry
    geometry=$(xdotool getwindowgeometry "$main")
    grep -q "Geometry: 870x640" <<<"$geometry" || fail "Form1 is not 870x640: $geometry"
    grep -q "Position: 128,145" <<<"$geometry" || fail "Form1 is not at 128,145: $geometry"
    # The window system may receive the icon a moment after the window maps.
    local has_icon=""
    for _ in $(seq 100); do
        xprop -id "$main" _NET_WM_ICON 2>/dev/null | grep -q "Icon (" && { has_icon=1; break; }
        sleep 0.05
    done
    [ -n "$has_icon" ] || fail "Form1 has no icon"

    # "Go to Previous" (420,36 101x25): "Edit1" searched backwards from the
    # start is a miss, reported in a box titled with the application title.
    click_at "$main" 470 48
    local box
    box=$(wait_window "$title") || fail "no message box titled \"$title\" appeared"
    xdotool windowfocus --sync "$box" 2>/dev/null || true
    wait_focus "$box" || fail "the box titled \"$title\" never took the keyboard focus"
    xdotool key Return
    wait_gone "$title" || fail "Return did not close the message box"

    # "Load RTF File" (20,36 93x25): a typed name that does not exist is
    # accepted by the dialog and reported by the error display.
    click_at "$main" 66 48
    local open
    open=$(wait_window Open) || fail "the open dialog did not appear"
    xdotool windowfocus --sync "$open" 2>/dev/null || true
    wait_focus "$open" || fail "the open dialog never took the keyboard focus"
    xdotool type --delay 5 "missing.rtf"
    xdotool key Return
    wait_gone Open || fail "the open dialog did not take a name that does not exist; windows: $(visible_windows)"
    box=$(wait_window "$title") || fail "no error box titled \"$title\" for a missing file"
    xdotool windowfocus --sync "$box" 2>/dev/null || true
    wait_focus "$box" || fail "the box titled \"$title\" never took the keyboard focus"
    xdotool key Return
    wait_gone "$title" || fail "Return did not close the error box"

    # "Find and Go" (156,36 75x25) opens the find window; closing the main
    # window closes it too and ends the program.
    click_at "$main" 193 48
    wait_window Find >/dev/null || fail "the find window did not open"
    close_window "$main"
    local status=0
    wait_exit || status=$?
    [ "$status" -eq 0 ] || fail "exit status $status; output: $(cat "$work/app.log")"
    echo "ok: $(basename "$program") (title \"$title\")"
}

# "Go to Next" (276,36 101x25) looks for the quick-search box's "Edit1"
# after the selection: the initial "RichEdit1" holds it once, the loaded
# file not at all.
start_file_session() {
    printf '{\\rtf1\\ansi Loaded from the command line.\\par}' >"$work/start.rtf"
    (cd "$work" && exec "$binary" start.rtf) >"$work/app.log" 2>&1 &
    app_pid=$!
    local main box
    main=$(wait_window Form1) || fail "no window for rtfsearch start.rtf; output: $(cat "$work/app.log")"
    wait_idle "$app_pid" || fail "rtfsearch start.rtf never went idle"
    click_at "$main" 326 48
    box=$(wait_window rtfsearch) || fail "\"Edit1\" was found: start.rtf was not loaded"
    xdotool windowfocus --sync "$box" 2>/dev/null || true
    wait_focus "$box" || fail "the miss box never took the keyboard focus"
    xdotool key Return
    wait_gone rtfsearch || fail "Return did not close the miss box"
    close_window "$main"
    wait_exit || fail "rtfsearch start.rtf did not end with status 0"

    (cd "$work" && exec "$binary" missing-at-start.rtf) >"$work/app.log" 2>&1 &
    app_pid=$!
    main=$(wait_window Form1) || fail "no window for rtfsearch missing-at-start.rtf"
    box=$(wait_window rtfsearch) || fail "no error box for a file named at start that does not exist"
    xdotool windowfocus --sync "$box" 2>/dev/null || true
    wait_focus "$box" || fail "the error box never took the keyboard focus"
    xdotool key Return
    wait_gone rtfsearch || fail "Return did not close the error box"
    # The initial text stayed: the first search finds its "Edit1", the
    # second, after it, misses.
    click_at "$main" 326 48
    sleep 1
    xdotool search --onlyvisible --name '^rtfsearch$' >/dev/null 2>&1 \
        && fail "\"Edit1\" was not found: the initial text did not stay"
    click_at "$main" 326 48
    box=$(wait_window rtfsearch) || fail "the second \"Go to Next\" did not miss"
    xdotool windowfocus --sync "$box" 2>/dev/null || true
    wait_focus "$box" || fail "the miss box never took the keyboard focus"
    xdotool key Return
    wait_gone rtfsearch || fail "Return did not close the miss box"
    close_window "$main"
    wait_exit || fail "rtfsearch missing-at-start.rtf did not end with status 0"
    echo "ok: rtfsearch FILE"
}

run_session "$binary" rtfsearch
start_file_session
cp "$binary" "$work/Viewer.Tool.bin"
run_session "$work/Viewer.Tool.bin" Viewer
