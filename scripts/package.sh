#!/usr/bin/env bash
# Builds the Debian package: a stripped Release build installed under /usr, packed by CPack into
# build/release/stayvant_<version>_<arch>.deb.
#   scripts/package.sh          a build for users: STAYVANT_UPDATE_PUBLIC_KEY and
#                               STAYVANT_UPDATE_FEED_URL must be set in the environment
#   scripts/package.sh --test   the same package without the update key, for the tests
set -euo pipefail
cd "$(dirname "$0")/.."

release=(-DSTAYVANT_RELEASE=ON
         "-DSTAYVANT_UPDATE_PUBLIC_KEY=${STAYVANT_UPDATE_PUBLIC_KEY-}"
         "-DSTAYVANT_UPDATE_FEED_URL=${STAYVANT_UPDATE_FEED_URL-}")
case "${1-}" in
    --test) release=(-DSTAYVANT_RELEASE=OFF -DSTAYVANT_UPDATE_PUBLIC_KEY= -DSTAYVANT_UPDATE_FEED_URL=) ;;
    "") if [ -z "${STAYVANT_UPDATE_PUBLIC_KEY-}" ] || [ -z "${STAYVANT_UPDATE_FEED_URL-}" ]; then
            echo "A release needs STAYVANT_UPDATE_PUBLIC_KEY and STAYVANT_UPDATE_FEED_URL (or --test)." >&2
            exit 2
        fi ;;
    *) echo "usage: $0 [--test]" >&2; exit 2 ;;
esac

# Debian's hardening, as dpkg-buildflags gives it: fortified functions, the stack protector, and
# relocations read-only and bound at start (relro, bindnow). Given on every configure, so a build
# folder made before still gets them. Without -g: the package is stripped, and debug information
# at -O2 would only slow the build.
flag() {
    DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CFLAGS_MAINT_STRIP=-g DEB_CXXFLAGS_MAINT_STRIP=-g \
        dpkg-buildflags --get "$1"
}
hardening=("-DCMAKE_C_FLAGS=$(flag CPPFLAGS) $(flag CFLAGS)"
           "-DCMAKE_CXX_FLAGS=$(flag CPPFLAGS) $(flag CXXFLAGS)"
           "-DCMAKE_EXE_LINKER_FLAGS=$(flag LDFLAGS)"
           "-DCMAKE_SHARED_LINKER_FLAGS=$(flag LDFLAGS)"
           "-DCMAKE_MODULE_LINKER_FLAGS=$(flag LDFLAGS)")

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DSTAYVANT_BUILD_TESTS=OFF -DSTAYVANT_BUILD_BENCH=OFF -DSTAYVANT_FUZZ=OFF "${hardening[@]}" \
    "${release[@]}" >/dev/null
cmake --build "$build"
rm -f "$build"/stayvant_*.deb
(cd "$build" && cpack --config CPackConfig.cmake >/dev/null)
ls "$build"/stayvant_*.deb
