#!/usr/bin/env bash
# Installs the Debian/Ubuntu packages of a set, when any is missing (as root, or with sudo).
#
#   install-deps.sh run       building and running the programs (scripts/run.sh)
#   install-deps.sh package   that, and what cpack needs for the .deb
#   install-deps.sh test      everything scripts/test.sh needs (the default)
#   install-deps.sh --list SET   prints the set's packages, installs nothing
set -euo pipefail

run=(
    g++ cmake ninja-build pkg-config
    qt6-base-dev qt6-translations-l10n
    libreaderwriterqueue-dev libstb-dev
)
# dpkg-shlibdeps computes the .deb's dependencies; CPack finds the binaries with file.
package=("${run[@]}" dpkg-dev file)
test=(
    "${package[@]}"
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    xvfb xauth fonts-dejavu-core
    g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev wine wine64
    clang-format clang-tidy ccache
    lintian desktop-file-utils man-db
    # The peers exported remotes are checked against: LIRC's irsimsend, ir-keytable, tomllib.
    lirc ir-keytable python3
)

list_only=false
if [ "${1:-}" = --list ]; then
    list_only=true
    shift
fi
case "${1:-test}" in
    run) packages=("${run[@]}") ;;
    package) packages=("${package[@]}") ;;
    test) packages=("${test[@]}") ;;
    *) echo "usage: $0 [--list] [run|package|test]" >&2; exit 2 ;;
esac
if $list_only; then
    echo "${packages[*]}"
    exit 0
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
# Through env: sudo would drop the variable from its own environment.
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
