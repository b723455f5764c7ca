#!/bin/sh
# check.sh <cmake> <build tree> <work folder> <generator> <C++ compiler> <library folder>
# Installs the build tree into a new prefix in the work folder, then builds the consumer
# project of this folder against what was installed, once through find_package(Quorvel)
# and once through pkg-config, and runs each build.
set -eu
cmake=$1 build=$2 work=$3 generator=$4 cxx=$5 libdir=$6
here=$(cd "$(dirname "$0")" && pwd)
prefix=$work/prefix
expected="Quorvel 0.1: row 1 of Parcels: North Farm Trust, 1250.5"

rm -rf "$work"
mkdir -p "$work"
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; exit 1; }

run() {  # run <how> <program>
    mkdir -p "$work/data-$1"
    out=$("$2" "$work/data-$1")
    echo "$1: $out"
    [ "$out" = "$expected" ] || { echo "$1: expected: $expected" >&2; exit 1; }
}

# find_package, as a CMake project does.
"$cmake" -S "$here" -B "$work/cmake" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_PREFIX_PATH="$prefix" >"$work/cmake.log" 2>&1 || { cat "$work/cmake.log"; exit 1; }
"$cmake" --build "$work/cmake" >>"$work/cmake.log" 2>&1 || { cat "$work/cmake.log"; exit 1; }
run find_package "$work/cmake/consumer"

# pkg-config, as any other build does.
flags=$(PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig" "${PKG_CONFIG:-pkg-config}" --cflags --libs quorvel)
echo "pkg-config --cflags --libs quorvel: $flags"
mkdir -p "$work/pkg-config"
# shellcheck disable=SC2086 # the flags are words
"$cxx" -std=c++20 "$here/consumer.cpp" $flags -Wl,-rpath,"$prefix/$libdir" -o "$work/pkg-config/consumer"
run pkg-config "$work/pkg-config/consumer"
