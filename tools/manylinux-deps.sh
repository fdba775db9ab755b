#!/usr/bin/env bash
# Builds the native libraries the extension needs into PREFIX (default /usr/local), for
# a manylinux build image (cibuildwheel's `before-all`), which has a compiler and CMake
# but none of them: mimalloc, oneTBB and the Boost headers. The sources are Debian 12's
# (the versions `make test` runs against), fetched from Debian's archive and checked
# against the SHA-256 sums of Debian's source index before anything is unpacked.
#
#   bash tools/manylinux-deps.sh [PREFIX]
#
# Only libmimalloc and libtbb are shared libraries (auditwheel bundles them); Boost is
# used as headers only, installed without a CMake package (CMakeLists.txt then finds the
# headers and checks their version itself).
set -euo pipefail

PREFIX=${1:-/usr/local}
POOL=${QV_DEBIAN_POOL:-https://deb.debian.org/debian/pool/main}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
JOBS=$(nproc)

# path in the pool, SHA-256 (from bookworm's main/source/Sources)
SOURCES=(
  "m/mimalloc/mimalloc_2.0.9+ds.orig.tar.xz cbc9d207ff105ad1f0cb739c378076143a6452b8d0624309cea0abfb040e972b"
  "o/onetbb/onetbb_2021.8.0.orig.tar.xz 7e9111b8bb59c8800bf6d0b06afe7b0891937443d2dae1ee1101c8e2ede6a7ef"
  "b/boost1.81/boost1.81_1.81.0.orig.tar.xz 449afecf5ef98edc0a46826cde6af98d1fb95c2e92962fa8c9e3eb1e8a2928ec"
)

if ! command -v xz >/dev/null && command -v dnf >/dev/null; then
  dnf install -y xz  # the archives are .tar.xz
fi

cd "$WORK"
for entry in "${SOURCES[@]}"; do
  read -r path sum <<<"$entry"
  file=${path##*/}
  if [ -n "${QV_DEBIAN_SOURCES:-}" ] && [ -f "$QV_DEBIAN_SOURCES/$file" ]; then
    cp "$QV_DEBIAN_SOURCES/$file" .
  else
    curl -fsSL --retry 3 -o "$file" "$POOL/$path"
  fi
  echo "$sum  $file" | sha256sum --check --quiet
done

tar -xJf mimalloc_2.0.9+ds.orig.tar.xz
cmake -S mimalloc-2.0.9+ds -B mimalloc-build -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" \
  -DMI_BUILD_STATIC=OFF -DMI_BUILD_OBJECT=OFF -DMI_BUILD_TESTS=OFF -DMI_INSTALL_TOPLEVEL=ON
cmake --build mimalloc-build -j "$JOBS"
cmake --install mimalloc-build

# oneTBB 2021.8 asks for a CMake minimum that CMake 4 only accepts with the policy floor.
tar -xJf onetbb_2021.8.0.orig.tar.xz
cmake -S oneTBB-2021.8.0 -B tbb-build -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" \
  -DCMAKE_POLICY_VERSION_MINIMUM=3.5 -DCMAKE_INSTALL_LIBDIR=lib -DTBB_TEST=OFF -DTBB_EXAMPLES=OFF -DTBB_STRICT=OFF -DTBBMALLOC_BUILD=OFF
cmake --build tbb-build -j "$JOBS"
cmake --install tbb-build

# Debian's Boost source keeps each library's headers in libs/*/include; together they
# are the usual boost/ header tree.
# (tar's wildcard also matches the '/' of libs/numeric/*/include.)
tar -xJf boost1.81_1.81.0.orig.tar.xz --wildcards 'boost/libs/*/include/*'
mkdir -p "$PREFIX/include"
for include in boost/libs/*/include boost/libs/numeric/*/include; do
  [ -d "$include/boost" ] && cp -R "$include/boost" "$PREFIX/include/"
done
echo "mimalloc 2.0.9, oneTBB 2021.8.0 and the Boost 1.81 headers are in $PREFIX"
