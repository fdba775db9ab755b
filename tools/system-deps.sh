#!/usr/bin/env bash
# Installs the Debian packages the native build needs (Debian 12 or 13),
# doing nothing when they are already present.
set -euo pipefail

boost=libboost-dev
clang_runtime=libclang-rt-19-dev   # libFuzzer and the sanitizer runtimes of Debian 13's clang
if [ -r /etc/debian_version ] && [ "$(cut -d. -f1 /etc/debian_version)" = "12" ]; then
  boost=libboost1.81-dev   # bookworm's default Boost (1.74) lacks unordered_flat_map
  clang_runtime=libclang-rt-14-dev
fi
packages=(g++ make git python3-dev python3-venv libmimalloc-dev libtbb-dev "$boost" libgtest-dev clang "$clang_runtime")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
echo "installing Debian packages: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
