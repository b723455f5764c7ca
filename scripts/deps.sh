#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing.
set -euo pipefail
packages=(build-essential cmake ninja-build pkg-config libsqlite3-dev sqlite3
          libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
          libcurl4-openssl-dev libproj-dev proj-data libgeos-dev
          gdal-bin
          libhowardhinnant-date-dev  # time zones over the system's tzdata
          libxml2-dev libzip-dev  # geodatabase XML documents and their zip archives
          zlib1g-dev  # gzip streams
          clang libclang-rt-14-dev  # the fuzz targets: clang and its libFuzzer runtime
          postgresql-15 libpq-dev)  # the database-server kind: a throwaway server and its client library
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
