#!/bin/sh
# Runs the command on the display there is, or on a virtual one (xvfb-run)
# when there is none: Wine's windows need an X display.
if [ -n "${DISPLAY:-}" ]; then
  exec "$@"
fi
exec xvfb-run -a -s "-screen 0 1024x768x24" "$@"
