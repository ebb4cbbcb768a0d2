#!/usr/bin/env bash
# Checks the packages as a user gets them.
#
#   check-package.sh [--deb DIR] [--zip DIR]
#
# --deb: builds the programs in DIR (configured with the app preset when new), makes the .deb
# with cpack, runs lintian (errors fail), unpacks it into a temporary root and checks the
# programs, the desktop entry, the icons, the manual pages and the documentation there, and
# runs the unpacked nec-decode.
# --zip: builds the package target of the Windows cross build in DIR (configured with the mingw
# preset when new), unpacks the ZIP into an empty folder and runs nec-decode.exe from there
# under Wine, in a throw-away prefix.
# Without options: --deb build/app --zip build/mingw.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir="$(pwd)"

deb_dir=""
zip_dir=""
while [ $# -gt 0 ]; do
    case "$1" in
        --deb) deb_dir="$2"; shift 2 ;;
        --zip) zip_dir="$2"; shift 2 ;;
        *) echo "usage: $0 [--deb DIR] [--zip DIR]" >&2; exit 2 ;;
    esac
done
if [ -z "$deb_dir$zip_dir" ]; then
    deb_dir=build/app
    zip_dir=build/mingw
fi

passes=0
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
pass() {
    echo "ok: $*"
    passes=$((passes + 1))
}

work="$(mktemp -d "${TMPDIR:-/tmp}/nec-package.XXXXXX")"
wine_prefix=""
cleanup() {
    if [ -n "$wine_prefix" ]; then
        tools/wine/wine-run --prefix "$wine_prefix" --stop || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# One file matching a pattern, or a failure.
only_file() {
    local matches=()
    local f
    for f in "$@"; do
        [ -e "$f" ] && matches+=("$f")
    done
    if [ ${#matches[@]} -ne 1 ]; then
        echo "expected one file, found ${#matches[@]}: $*" >&2
        return 1
    fi
    echo "${matches[0]}"
}

check_deb() {
    local dir="$1"
    echo "=== package: .deb from $dir"
    if [ ! -f "$dir/CMakeCache.txt" ]; then
        cmake --preset app -B "$dir" >/dev/null
    fi
    dir="$(cd "$dir" && pwd)"
    cmake --build "$dir"
    rm -f "$dir"/nec-decoder_*.deb
    if ! (cd "$dir" && cpack -G DEB >"$work/cpack.log" 2>&1); then
        cat "$work/cpack.log" >&2
        fail "cpack -G DEB"
        return
    fi
    local deb
    deb="$(only_file "$dir"/nec-decoder_*.deb)" || { fail "no .deb made"; return; }
    pass "built $(basename "$deb")"

    # lintian warns on stderr about running as root; its findings go to standard output.
    if lintian --fail-on error "$deb" 2>/dev/null >"$work/lintian.txt"; then
        pass "lintian: no errors ($(grep -c '^W:' "$work/lintian.txt" || true) warnings)"
    else
        fail "lintian"
    fi
    cat "$work/lintian.txt"

    local root="$work/root"
    mkdir -p "$root"
    dpkg-deb -x "$deb" "$root"
    if dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '^\./usr/' | grep -q .; then
        fail "files outside /usr: $(dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '^\./usr/' | tr '\n' ' ')"
    fi

    # Dependencies come from the binaries; Qt's must be among them.
    local depends
    depends="$(dpkg-deb -f "$deb" Depends)"
    for lib in libc6 libqt6widgets6; do
        if [[ "$depends" == *"$lib "* || "$depends" == *"$lib," ]]; then
            pass "depends on $lib"
        else
            fail "Depends lacks $lib: $depends"
        fi
    done

    local program
    for program in nec-decoder nec-decode; do
        local path="$root/usr/bin/$program"
        if [ ! -x "$path" ]; then
            fail "usr/bin/$program missing"
            continue
        fi
        local kind
        kind="$(file -b "$path")"
        if [[ "$kind" == ELF*", stripped"* ]]; then
            pass "usr/bin/$program: stripped ELF"
        else
            fail "usr/bin/$program: $kind"
        fi
        if ldd "$path" | grep -q 'not found'; then
            fail "usr/bin/$program: $(ldd "$path" | grep 'not found' | tr '\n' ' ')"
        fi
    done

    local desktop="$root/usr/share/applications/nec-decoder.desktop"
    if [ -f "$desktop" ]; then
        local messages
        messages="$(desktop-file-validate "$desktop" 2>&1 | grep -v ': hint: ' || true)"
        if desktop-file-validate "$desktop" >/dev/null 2>&1 && [ -z "$messages" ]; then
            pass "desktop entry valid"
        else
            fail "desktop entry: $messages"
        fi
        local exec_name icon_name
        exec_name="$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")"
        if [ ! -x "$root/usr/bin/$exec_name" ]; then
            fail "desktop entry runs '$exec_name', not in usr/bin"
        fi
        icon_name="$(sed -n 's/^Icon=//p' "$desktop")"
        if [ "$icon_name" != nec-decoder ]; then
            fail "desktop entry's icon is '$icon_name'"
        fi
        if ! grep -q '^Name\[ru\]=' "$desktop"; then
            fail "desktop entry has no Russian name"
        fi
    else
        fail "usr/share/applications/nec-decoder.desktop missing"
    fi

    local icons="$root/usr/share/icons/hicolor"
    local size
    for size in 16 32 48 64 128 256; do
        local png="$icons/${size}x${size}/apps/nec-decoder.png"
        if [ -f "$png" ] && [[ "$(file -b "$png")" == "PNG image data, $size x $size,"* ]]; then
            pass "icon ${size}x${size}"
        else
            fail "icon ${size}x${size}: $( [ -f "$png" ] && file -b "$png" || echo missing)"
        fi
    done
    if [[ "$(file -b "$icons/scalable/apps/nec-decoder.svg" 2>&1)" == *SVG* ]]; then
        pass "icon scalable"
    else
        fail "icon scalable missing or not SVG"
    fi

    local page
    for page in nec-decoder nec-decode; do
        local man="$root/usr/share/man/man1/$page.1.gz"
        if [ ! -f "$man" ] || ! gzip -t "$man"; then
            fail "manual page $page.1.gz missing or damaged"
            continue
        fi
        # man-db reports every groff warning on standard error.
        local errors
        errors="$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -l "$man" 2>&1 >"$work/$page.txt")" || true
        if [ -n "$errors" ]; then
            fail "manual page $page: $errors"
        elif ! grep -q "^NAME" "$work/$page.txt" || ! grep -Eq "^ *$page +- " "$work/$page.txt"; then
            fail "manual page $page renders without its NAME line"
        else
            pass "manual page $page renders without warnings"
        fi
    done

    local doc="$root/usr/share/doc/nec-decoder"
    local f
    for f in copyright changelog.Debian.gz README.md LICENSE; do
        if [ ! -s "$doc/$f" ]; then
            fail "usr/share/doc/nec-decoder/$f missing"
        fi
    done
    if ! grep -q '^License: Expat' "$doc/copyright" 2>/dev/null; then
        fail "copyright names no Expat licence"
    fi
    if ! gzip -t "$doc/changelog.Debian.gz" 2>/dev/null; then
        fail "changelog.Debian.gz damaged"
    fi

    # The unpacked program runs and tells the package's version.
    local upstream version_out
    upstream="$(dpkg-deb -f "$deb" Version)"
    upstream="${upstream%-*}"
    if version_out="$("$root/usr/bin/nec-decode" --version 2>&1)" &&
        [[ "$version_out" == *nec-decode* && "$version_out" == *"$upstream"* ]]; then
        pass "nec-decode --version: $version_out"
    else
        fail "nec-decode --version printed '$version_out', expected the name and $upstream"
    fi
}

check_zip() {
    local dir="$1"
    echo "=== package: Windows ZIP from $dir"
    if [ ! -f "$dir/CMakeCache.txt" ]; then
        cmake --preset mingw -B "$dir" >/dev/null
    fi
    dir="$(cd "$dir" && pwd)"
    rm -f "$dir"/nec-decoder-*.zip
    if ! cmake --build "$dir" --target package >"$work/package.log" 2>&1; then
        cat "$work/package.log" >&2
        fail "package target"
        return
    fi
    local zip
    zip="$(only_file "$dir"/nec-decoder-*.zip)" || { fail "no ZIP made"; return; }
    pass "built $(basename "$zip")"

    local unpacked="$work/unpacked"
    mkdir -p "$unpacked"
    if ! (cd "$unpacked" && cmake -E tar xf "$zip"); then
        fail "cannot unpack $zip"
        return
    fi
    local top
    top="$(only_file "$unpacked"/nec-decoder-*)" || { fail "ZIP has no single top folder"; return; }

    # Exactly these files: the programs are static, so no DLL may be needed or shipped.
    local expected="LICENSE.txt README-Windows.txt nec-decode.exe"
    if find "$dir" -name nec-decoder.exe -not -path '*/_CPack_Packages/*' | grep -q .; then
        expected="LICENSE.txt README-Windows.txt nec-decode.exe nec-decoder.exe"
    fi
    local actual
    actual="$(cd "$top" && find . -mindepth 1 | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ')"
    if [ "$actual" = "$expected " ]; then
        pass "ZIP holds $expected"
    else
        fail "ZIP holds '$actual', expected '$expected'"
    fi

    local readme="$top/README-Windows.txt"
    if [ -f "$readme" ]; then
        if ! iconv -f UTF-8 -t UTF-8 "$readme" >/dev/null 2>&1; then
            fail "README-Windows.txt is not UTF-8"
        fi
        if grep -q $'[^\r]$' "$readme" || grep -q '^$' "$readme"; then
            fail "README-Windows.txt has lines without CRLF"
        else
            pass "README-Windows.txt: UTF-8, CRLF"
        fi
        if grep -q '@[A-Z_]*@' "$readme"; then
            fail "README-Windows.txt has unreplaced @VARIABLES@"
        fi
    fi

    if [ -f "$top/nec-decode.exe" ]; then
        wine_prefix="$work/wineprefix"
        local out
        if out="$(cd "$top" && "$source_dir/tools/wine/wine-run" --prefix "$wine_prefix" \
            "$top/nec-decode.exe" --help 2>&1)" && [[ "$out" == *"nec-decode --scan"* ]]; then
            pass "nec-decode.exe --help runs under Wine from the unpacked folder"
        else
            fail "nec-decode.exe --help under Wine: $out"
        fi
    fi
}

if [ -n "$deb_dir" ]; then
    check_deb "$deb_dir"
fi
if [ -n "$zip_dir" ]; then
    check_zip "$zip_dir"
fi

echo "packages: $passes passed, $failures failed"
[ "$failures" -eq 0 ]
