#!/bin/sh
# Stands in for the Wine runner when with_com_port.sh drives a Linux program: runs
# the program as it is, and for "--prefix" names a folder (QUILLON_NATIVE_PREFIX)
# whose dosdevices/ receives the COM link, which the program then opens by its path.
if [ "${1-}" = "--prefix" ]; then
  [ -n "${QUILLON_NATIVE_PREFIX-}" ] || { echo "native_run.sh: QUILLON_NATIVE_PREFIX is not set" >&2; exit 1; }
  echo "$QUILLON_NATIVE_PREFIX"
  exit 0
fi
exec "$@"
