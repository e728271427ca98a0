#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks to build korvane and run its
# tests: the compiler, CMake, GoogleTest and the JDK for the Linux build; the
# MinGW-w64 cross compiler and Wine for the Windows DLL and its checks; CLI11,
# nlohmann-json and xmllint for korvane-replay and its tests; GNU parallel,
# Slurm and MUNGE for its sweeps on a cluster and their tests; clang and its
# runtime for the fuzzers; the 32-bit compilers for the library at the
# terminal's pointer size; liblzma, the date library over the system's zones,
# pagmo2 and headless Chromium for korvane-replay's readers, optimizer and
# report page.
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
  exec sudo "$0" "$@"
fi

packages=(
  g++ make cmake googletest libgtest-dev libbenchmark-dev
  openjdk-17-jdk-headless
  g++-mingw-w64-i686 wine wine32:i386
  libcli11-dev nlohmann-json3-dev libxml2-utils
  parallel slurm-wlm munge
  clang libclang-rt-14-dev
  g++-multilib
  zlib1g-dev liblzma-dev libhowardhinnant-date-dev tzdata
  libpagmo-dev
  chromium
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" \
    || missing+=("$package")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: everything is installed"
  exit 0
fi

# Wine's 32-bit half comes from the i386 architecture.
dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "${missing[@]}" > /tmp/korvane-setup.log 2>&1 \
  || { tail -n 50 /tmp/korvane-setup.log; exit 1; }
echo "setup: installed ${missing[*]}"
