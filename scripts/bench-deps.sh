#!/usr/bin/env bash
# Installs what the benchmarks compare with and the build does not need: GDAL's
# command-line tools (ogr2ogr, for bench/copy.cpp), when they are missing.
set -euo pipefail
dpkg-query -W -f='${Status}' gdal-bin 2>/dev/null | grep -q "install ok installed" && exit 0
echo "installing: gdal-bin"
SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq gdal-bin
