#!/usr/bin/env bash
# Builds the Debian package yejian-uploader_VERSION_ARCH.deb: a Release build of the programs
# it holds in build-package/ (tests, benchmark and demo tools left out), then CPack. Debian's
# hardening flags come from dpkg-buildflags. The last line of output is the folder the .deb
# is in. Arguments go on to CMake, such as the service's addresses (cmake/ServiceOptions.cmake).
#   scripts/package.sh [-DYEJIAN_SERVICE_HOST=... ...]
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo" # dpkg-buildflags maps this folder to "." in the programs' debug paths
scripts/install-deps.sh
build=$repo/build-package

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cflags="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)

# The install step builds only what the package holds (yejian_package_contents), not the
# whole tree.
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DYEJIAN_BUILD_TESTS=OFF -DYEJIAN_BENCH=OFF -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
  -DCMAKE_C_FLAGS="$cflags" -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
  "$@" >/dev/null
cmake --build "$build" --target yejian_package_contents
rm -rf "$build/packages"
if ! (cd "$build" && cpack -G DEB >"$build/cpack.log" 2>&1); then
  cat "$build/cpack.log" >&2
  echo "package.sh: cpack failed (log above, also in $build/cpack.log)" >&2
  exit 1
fi
ls "$build"/packages/*.deb
echo "$build/packages"
