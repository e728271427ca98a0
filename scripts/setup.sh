#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks to build korvane and run its
# tests: the compiler, CMake, GoogleTest and the JDK for the Linux build; the
# MinGW-w64 cross compiler and Wine for the Windows DLL and its checks; CLI11,
# nlohmann-json and xmllint for korvane-replay and its tests; GNU parallel,
# Slurm and MUNGE for its sweeps on a cluster and their tests; clang and its
# runtime for the fuzzers; the 32-bit compilers, the i386 libraries that
# Debian's i386 JVM needs and qemu-user (for kernels that run no 32-bit
# programs) for the library at the terminal's pointer size, and that JVM
# itself, unpacked into /opt/korvane-i386-jdk; zlib, liblzma, the date library
# over the system's zones, pagmo2 and headless Chromium for korvane-replay's
# readers, optimizer and report page.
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
  g++-multilib libc6:i386 libstdc++6:i386 libgcc-s1:i386 zlib1g:i386 qemu-user
  zlib1g-dev liblzma-dev libhowardhinnant-date-dev tzdata
  libpagmo-dev
  chromium
)

# The 32-bit build's tests run against Debian's i386 JDK 17, its client and
# its server VM. It isn't installed as a package: its versions must match the
# amd64 JDK's to the letter (so installing it upgrades that one too), and its
# scripts run i386 programs, which some kernels can't. Its files, unpacked
# here, are all the tests need; cmake/i386_jvm.cmake looks for them here.
i386Jdk=/opt/korvane-i386-jdk
i386Java=$i386Jdk/usr/lib/jvm/java-17-openjdk-i386

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" \
    || missing+=("$package")
done
if [ ${#missing[@]} -eq 0 ] && [ -e "$i386Java/lib/client/libjvm.so" ]; then
  echo "setup: everything is installed"
  exit 0
fi

# Wine's 32-bit half and the i386 JVM's libraries come from the i386
# architecture.
dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
if [ ${#missing[@]} -gt 0 ]; then
  apt-get install -y -qq "${missing[@]}" > /tmp/korvane-setup.log 2>&1 \
    || { tail -n 50 /tmp/korvane-setup.log; exit 1; }
  echo "setup: installed ${missing[*]}"
fi

if [ ! -e "$i386Java/lib/client/libjvm.so" ]; then
  download=$(mktemp -d)
  chmod a+rwx "$download" # apt fetches as its own user, _apt
  (cd "$download" && apt-get download -qq openjdk-17-jre-headless:i386) \
    || { echo "setup: can't download openjdk-17-jre-headless:i386"; exit 1; }
  rm -rf "$i386Jdk"
  dpkg -x "$download"/openjdk-17-jre-headless_*_i386.deb "$i386Jdk"
  rm -rf "$download"
  # The package links its configuration to /etc/java-17-openjdk, which holds
  # the amd64 JDK's files (and no jvm-i386.cfg): the links lead to the
  # unpacked files instead.
  find "$i386Java" -type l -lname '/etc/*' | while read -r link; do
    target=$(readlink "$link")
    [ -e "$i386Jdk$target" ] && ln -sfn "$i386Jdk$target" "$link"
  done
  echo "setup: unpacked Debian's i386 JDK 17 into $i386Jdk"
fi
