#!/bin/sh
# Makes every file of a release in dist/: the Debian packages for amd64
# and arm64, the static tarballs for x86-64 and aarch64 Linux, the Windows
# zip, the sources (zentril-VERSION.tar.gz, `git archive` of HEAD) and
# SHA256SUMS, against which `sha256sum -c SHA256SUMS` checks them.
#
#   packaging/release.sh [CMAKE_OPTION...]
#
# Each file comes from a build folder made anew, with the options of the
# README's line for it: build-pkg, build-pkg-aarch64 (the same options
# with the cross toolchain, linked against its shared libraries),
# build-static, build-static-aarch64 and build-win. The options given go to
# every build after its own (CI's: -DZENTRIL_WERROR=ON). The Debian
# packages' builds stop when NEWS.md's newest release is not the version of
# project() in CMakeLists.txt, which every file's name and `zentril
# --version` carry.
#
# The files are built from the sources of the archive, so it stops before
# any build outside a git checkout and where the tree is not HEAD: a change
# to a tracked file, staged or not, or an untracked file that .gitignore
# does not name (a new source the build would take in but the archive
# would lack). The ignored build folders and dist/ do not count.
#
# Needs, beyond the README's set-up: file dpkg-dev g++-aarch64-linux-gnu
# g++-mingw-w64-x86-64-posix mingw-w64 groff-base (docs/building.md, "The
# packages"); the arm64 package's Depends come from the cross libraries that
# g++-aarch64-linux-gnu brings (libc6-arm64-cross, libstdc++6-arm64-cross,
# libgcc-s1-arm64-cross), read by dpkg-dev's dpkg-shlibdeps.
set -eu
cd "$(dirname "$0")/.."
version=$(sed -n 's/^project(zentril VERSION \([^ )]*\).*/\1/p' CMakeLists.txt)
out=dist

top=$(git rev-parse --show-toplevel 2>/dev/null) && [ "$top" = "$(pwd -P)" ] ||
  { echo "release.sh: $(pwd -P) is not a git checkout; the source archive is made from one"; exit 1; }
changed=$(git status --porcelain)
[ -z "$changed" ] ||
  { echo "release.sh: the tree is not HEAD; commit or remove these first:"; echo "$changed"; exit 1; }
commit=$(git rev-parse HEAD)

package() {  # package DIR CMAKE_OPTION...: a Release build's package target
  dir=$1
  shift
  rm -rf "$dir"
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DZENTRIL_TESTS=OFF "$@"
  cmake --build "$dir" -j "$(nproc)" --target package
}
package build-pkg -DZENTRIL_STATIC_RUNTIME=OFF "$@"
package build-pkg-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
  -DZENTRIL_CROSS_DYNAMIC=ON -DZENTRIL_STATIC_RUNTIME=OFF "$@"
package build-static -DZENTRIL_STATIC=ON "$@"
package build-static-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
  -DZENTRIL_STATIC=ON "$@"
package build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake "$@"

rm -rf "$out"
mkdir "$out"
cp "build-pkg/zentril_${version}_$(dpkg --print-architecture).deb" \
  "build-pkg-aarch64/zentril_${version}_arm64.deb" \
  "build-static/zentril-$version-linux-x86_64.tar.gz" \
  "build-static-aarch64/zentril-$version-linux-aarch64.tar.gz" \
  "build-win/zentril-$version-win64.zip" "$out/"
git archive --format=tar.gz --prefix="zentril-$version/" -o "$out/zentril-$version.tar.gz" "$commit"
(cd "$out" && sha256sum -- *.deb *.tar.gz *.zip >SHA256SUMS)
echo "release.sh: zentril $version in $out/:"
cat "$out/SHA256SUMS"
