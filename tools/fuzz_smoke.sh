#!/usr/bin/env bash
# A short fuzzing run: one minute per target, all three at once. Exits non-zero
# when any target found a crash, leak, hang or sanitizer report.
exec bash "$(dirname "$0")/fuzz.sh" 60 1
