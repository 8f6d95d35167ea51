#!/bin/sh
# Runs the window's test at 144 dots per inch: Wine reads the setting when
# its session starts, so the session is ended before and after, with the
# setting made in between. The test runs alone (RUN_SERIAL): no other Wine
# program of the run is in that session.
#   run_scaled.sh WINE TEST_PROGRAM
wine=$1
program=$2
key='HKCU\Control Panel\Desktop'
wineserver -k 2>/dev/null
$wine reg add "$key" /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1
$wine "$program" --gtest_filter='ScaledWindow.*'
status=$?
wineserver -k 2>/dev/null
$wine reg delete "$key" /v LogPixels /f >/dev/null 2>&1
wineserver -w 2>/dev/null
exit $status
