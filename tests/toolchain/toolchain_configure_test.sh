#!/usr/bin/env bash
# Configures the project (no build) with toolchains other than this machine's:
# a compiler that has no libquadmath.a, one that has no libgfortran.a, and
# LAPACK archives passed by path. Each row is a fresh build folder.
# Usage: toolchain_configure_test.sh CMAKE SOURCE_DIR C_COMPILER CXX_COMPILER
#        LAPACK_ARCHIVE BLAS_ARCHIVE (the compilers and archives of this build)
set -uo pipefail
cmake_command=$1 source_dir=$2 c_compiler=$3 cxx_compiler=$4 lapack=$5 blas=$6

work=$(mktemp -d "${TMPDIR:-/tmp}/toolchain_configure.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
failures=0

# A compiler that answers -print-file-name=HIDDEN with the bare name, as gcc
# does for an archive it does not have, and is the real compiler otherwise.
make_compiler() {
  local hidden=$1 wrapper
  wrapper=$(mktemp "$work/cxx.XXXXXX")
  cat > "$wrapper" <<WRAPPER
#!/bin/sh
if [ "\$#" -eq 1 ] && [ "\$1" = "-print-file-name=$hidden" ]; then
  echo "$hidden"
  exit 0
fi
exec "$cxx_compiler" "\$@"
WRAPPER
  chmod +x "$wrapper"
  echo "$wrapper"
}

# The configure output on one line: CMake wraps its messages at blanks.
flat_log() { tr -s ' \n' '  ' < "$log"; }

# The link line of the executable as the generator wrote it.
link_line() { cat "$1/CMakeFiles/rmcaverage.dir/link.txt"; }

fail() { echo "FAIL [$row]: $*"; failures=$((failures + 1)); }

# configure ROW HIDDEN_ARCHIVE LAPACK BLAS: sets $dir, $log, $status. The
# folders are numbered, so that no path on a link line holds an archive's name.
rows=0
configure() {
  rows=$((rows + 1))
  row=$1 dir=$work/build$rows log=$work/build$rows.log
  local compiler
  compiler=$(make_compiler "$2")
  "$cmake_command" -S "$source_dir" -B "$dir" -G "Unix Makefiles" \
    -DCMAKE_C_COMPILER="$c_compiler" -DCMAKE_CXX_COMPILER="$compiler" \
    -DXOTA_LAPACK_ARCHIVE="$3" -DXOTA_BLAS_ARCHIVE="$4" -DXOTA_TESTS=OFF > "$log" 2>&1
  status=$?
}

# No libquadmath (a processor without __float128): configures, links
# libgfortran.a and no libquadmath.
configure no-quadmath libquadmath.a "$lapack" "$blas"
if [ "$status" -ne 0 ]; then
  fail "configure failed:"; cat "$log"
else
  link_line "$dir" | grep -q '/libgfortran\.a' || fail "libgfortran.a not on the link line"
  link_line "$dir" | grep -q 'quadmath' && fail "libquadmath on the link line"
fi

# No libgfortran: stops, naming the package that brings it.
configure no-gfortran libgfortran.a "$lapack" "$blas"
if [ "$status" -eq 0 ]; then
  fail "configure succeeded"
else
  flat_log | grep -qF 'apt-get install -y gfortran)' || { fail "message names no package gfortran:"; cat "$log"; }
fi

# A LAPACK archive passed by a path that does not exist: stops, naming that
# path and the cache variables to pass.
configure missing-lapack "" "$work/nowhere/liblapack.a" "$blas"
if [ "$status" -eq 0 ]; then
  fail "configure succeeded"
else
  { flat_log | grep -qF "$work/nowhere/liblapack.a" &&
    flat_log | grep -qF -- '-DXOTA_LAPACK_ARCHIVE=' &&
    flat_log | grep -qF -- '-DXOTA_BLAS_ARCHIVE='; } ||
    { fail "message names not the path and both cache variables:"; cat "$log"; }
fi

# This build's archives, passed by other paths, are the ones linked; with the
# real compiler libquadmath.a is linked where it has one.
mkdir -p "$work/archives"
ln -s "$lapack" "$work/archives/liblapack.a"
ln -s "$blas" "$work/archives/libblas.a"
configure passed-archives "" "$work/archives/liblapack.a" "$work/archives/libblas.a"
if [ "$status" -ne 0 ]; then
  fail "configure failed:"; cat "$log"
else
  link_line "$dir" | grep -qF "$work/archives/liblapack.a" || fail "passed liblapack.a not linked"
  link_line "$dir" | grep -qF "$work/archives/libblas.a" || fail "passed libblas.a not linked"
  link_line "$dir" | grep -qF "$lapack" && fail "this build's own liblapack.a linked"
  quadmath=$("$cxx_compiler" -print-file-name=libquadmath.a)
  if [ -f "$quadmath" ]; then
    link_line "$dir" | grep -qF "$quadmath" || fail "the compiler's $quadmath not linked"
  fi
fi

[ "$failures" -eq 0 ]
