#!/usr/bin/env bash
# Starts and stops the X display of the window tests: Xvfb with the openbox
# window manager, so that titles, stacking, activation, focus and pop-ups
# behave as on a desktop. Source this file, then:
#
#   x_start DIR
#       Xvfb on a free display number, openbox on it; their output in
#       DIR/xvfb.log and DIR/openbox.log. Sets x_display (":N"). Exits the
#       calling script when either is not ready within 30 s.
#   x_stop
#       stops both, if they run; for the caller's EXIT trap.

x_server_pid=
x_wm_pid=
x_display=

x_start() {
  local dir=$1 number='' deadline
  mkdir -p "$dir"
  : >"$dir/display"
  # Xvfb picks the first free display number and writes it to descriptor 3.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
  x_server_pid=$!
  deadline=$((SECONDS + 30))
  while [[ -z $number ]] && ((SECONDS < deadline)) && kill -0 "$x_server_pid" 2>/dev/null; do
    read -r number <"$dir/display" || true
    [[ -n $number ]] || sleep 0.05
  done
  if [[ -z $number ]]; then
    echo "x-display: Xvfb did not start; see $dir/xvfb.log" >&2
    exit 1
  fi
  x_display=:$number

  DISPLAY=$x_display openbox --sm-disable >"$dir/openbox.log" 2>&1 &
  x_wm_pid=$!
  # openbox is ready once it names itself on the root window.
  while ! DISPLAY=$x_display xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
    if ((SECONDS >= deadline)) || ! kill -0 "$x_wm_pid" 2>/dev/null; then
      echo "x-display: openbox did not start on $x_display; see $dir/openbox.log" >&2
      exit 1
    fi
    sleep 0.05
  done
}

x_stop() {
  local pid
  for pid in "$x_wm_pid" "$x_server_pid"; do
    [[ -n $pid ]] || continue
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  x_wm_pid=
  x_server_pid=
}
