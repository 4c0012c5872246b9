#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, if any is missing.
set -euo pipefail

packages=(cmake make g++ clang libgtest-dev libbenchmark-dev libcli11-dev nlohmann-json3-dev
  libtomlplusplus-dev coinor-libipopt-dev pkg-config libexpat1-dev valgrind strace qemu-user
  python3-dev pybind11-dev python3-numpy python3-pandas python3-pytest python3-distributed
  python3-matplotlib python3-nbconvert python3-ipykernel)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing missing packages: ${missing[*]}" >&2
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
