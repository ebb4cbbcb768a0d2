#!/usr/bin/env bash
# The checks of the packages as a user gets them; ctest runs one group per test
# (tests/package/CMakeLists.txt), from the source folder.
#
#   package-checks.sh deb WORK BUILD   builds the .deb in BUILD (the package target), unpacks it
#                                      into WORK/deb/root
#   package-checks.sh zip WORK BUILD   builds the ZIP of the Windows cross build in BUILD
#                                      (configured with the mingw preset when new), unpacks it
#                                      into WORK/zip/unpacked
#   package-checks.sh GROUP WORK       one group of checks on what the above left in WORK:
#                                      deb_lintian deb_contents deb_programs deb_desktop
#                                      deb_icons deb_man deb_doc deb_version
#                                      zip_contents zip_readme zip_wine
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 GROUP WORK [BUILD]" >&2; exit 2; }
group="$1"
work="$2"
build="${3:-}"
source_dir="$(pwd)"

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
# Ends the group: its result is the test's.
finish() {
    echo "$group: $passes passed, $failures failed"
    [ "$failures" -eq 0 ]
}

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

# What the fixtures leave for the groups.
deb_work="$work/deb"
root="$deb_work/root"
zip_work="$work/zip"
unpacked="$zip_work/unpacked"
# The path of the package a fixture built.
deb_file() { cat "$deb_work/package"; }
zip_file() { cat "$zip_work/package"; }
zip_top() { cat "$zip_work/top"; }

build_deb() {
    rm -rf "$deb_work"
    mkdir -p "$deb_work"
    build="$(cd "$build" && pwd)"
    rm -f "$build"/nec-decoder_*.deb
    if ! cmake --build "$build" --target package >"$deb_work/package.log" 2>&1; then
        cat "$deb_work/package.log" >&2
        fail "package target"
        return
    fi
    local deb
    deb="$(only_file "$build"/nec-decoder_*.deb)" || { fail "no .deb made"; return; }
    echo "$deb" >"$deb_work/package"
    pass "built $(basename "$deb")"
    mkdir -p "$root"
    dpkg-deb -x "$deb" "$root"
}

check_deb_lintian() {
    local deb
    deb="$(deb_file)"
    # lintian warns on stderr about running as root; its findings go to standard output.
    if lintian --fail-on error "$deb" 2>/dev/null >"$deb_work/lintian.txt"; then
        pass "lintian: no errors ($(grep -c '^W:' "$deb_work/lintian.txt" || true) warnings)"
    else
        fail "lintian"
    fi
    cat "$deb_work/lintian.txt"
}

check_deb_contents() {
    local deb
    deb="$(deb_file)"
    if dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '^\./usr/' | grep -q .; then
        fail "files outside /usr: $(dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '^\./usr/' | tr '\n' ' ')"
    else
        pass "every file under /usr"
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
}

check_deb_programs() {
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
}

check_deb_desktop() {
    local desktop="$root/usr/share/applications/nec-decoder.desktop"
    if [ ! -f "$desktop" ]; then
        fail "usr/share/applications/nec-decoder.desktop missing"
        return
    fi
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
}

check_deb_icons() {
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
}

check_deb_man() {
    local page
    for page in nec-decoder nec-decode; do
        local man="$root/usr/share/man/man1/$page.1.gz"
        if [ ! -f "$man" ] || ! gzip -t "$man"; then
            fail "manual page $page.1.gz missing or damaged"
            continue
        fi
        # man-db reports every groff warning on standard error.
        local errors
        errors="$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -l "$man" 2>&1 >"$deb_work/$page.txt")" || true
        if [ -n "$errors" ]; then
            fail "manual page $page: $errors"
        elif ! grep -q "^NAME" "$deb_work/$page.txt" || ! grep -Eq "^ *$page +- " "$deb_work/$page.txt"; then
            fail "manual page $page renders without its NAME line"
        else
            pass "manual page $page renders without warnings"
        fi
    done
}

check_deb_doc() {
    local doc="$root/usr/share/doc/nec-decoder"
    local f
    for f in copyright changelog.Debian.gz README.md LICENSE; do
        if [ ! -s "$doc/$f" ]; then
            fail "usr/share/doc/nec-decoder/$f missing"
        else
            pass "usr/share/doc/nec-decoder/$f"
        fi
    done
    if ! grep -q '^License: Expat' "$doc/copyright" 2>/dev/null; then
        fail "copyright names no Expat licence"
    fi
    if ! gzip -t "$doc/changelog.Debian.gz" 2>/dev/null; then
        fail "changelog.Debian.gz damaged"
    fi
}

check_deb_version() {
    # The unpacked program runs and tells the package's version.
    local upstream version_out
    upstream="$(dpkg-deb -f "$(deb_file)" Version)"
    upstream="${upstream%-*}"
    if version_out="$("$root/usr/bin/nec-decode" --version 2>&1)" &&
        [[ "$version_out" == *nec-decode* && "$version_out" == *"$upstream"* ]]; then
        pass "nec-decode --version: $version_out"
    else
        fail "nec-decode --version printed '$version_out', expected the name and $upstream"
    fi
}

build_zip() {
    rm -rf "$zip_work"
    mkdir -p "$zip_work"
    if [ ! -f "$build/CMakeCache.txt" ]; then
        cmake --preset mingw -B "$build" >/dev/null
    fi
    build="$(cd "$build" && pwd)"
    rm -f "$build"/nec-decoder-*.zip
    if ! cmake --build "$build" --target package >"$zip_work/package.log" 2>&1; then
        cat "$zip_work/package.log" >&2
        fail "package target"
        return
    fi
    local zip
    zip="$(only_file "$build"/nec-decoder-*.zip)" || { fail "no ZIP made"; return; }
    echo "$zip" >"$zip_work/package"
    pass "built $(basename "$zip")"

    mkdir -p "$unpacked"
    if ! (cd "$unpacked" && cmake -E tar xf "$zip"); then
        fail "cannot unpack $zip"
        return
    fi
    local top
    top="$(only_file "$unpacked"/nec-decoder-*)" || { fail "ZIP has no single top folder"; return; }
    echo "$top" >"$zip_work/top"
    # Whether the build has a window, for the list of files below.
    if find "$build" -name nec-decoder.exe -not -path '*/_CPack_Packages/*' | grep -q .; then
        touch "$zip_work/has-window"
    fi
}

check_zip_contents() {
    local top
    top="$(zip_top)"
    # Exactly these files: the programs are static, so no DLL may be needed or shipped.
    local expected="LICENSE.txt README-Windows.txt nec-decode.exe"
    if [ -e "$zip_work/has-window" ]; then
        expected="LICENSE.txt README-Windows.txt nec-decode.exe nec-decoder.exe"
    fi
    local actual
    actual="$(cd "$top" && find . -mindepth 1 | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ')"
    if [ "$actual" = "$expected " ]; then
        pass "ZIP holds $expected"
    else
        fail "ZIP holds '$actual', expected '$expected'"
    fi
}

check_zip_readme() {
    local readme
    readme="$(zip_top)/README-Windows.txt"
    if [ ! -f "$readme" ]; then
        fail "README-Windows.txt missing"
        return
    fi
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
}

wine_prefix=""
stop_wine() {
    "$source_dir/tools/wine/wine-run" --prefix "$wine_prefix" --stop || true
    rm -rf "$wine_prefix"
}

check_zip_wine() {
    local top
    top="$(zip_top)"
    if [ ! -f "$top/nec-decode.exe" ]; then
        fail "nec-decode.exe missing"
        return
    fi
    # A throw-away prefix, its server stopped however the run ends.
    wine_prefix="$zip_work/wineprefix"
    trap stop_wine EXIT
    local out
    if out="$(cd "$top" && "$source_dir/tools/wine/wine-run" --prefix "$wine_prefix" \
        "$top/nec-decode.exe" --help 2>&1)" && [[ "$out" == *"nec-decode --scan"* ]]; then
        pass "nec-decode.exe --help runs under Wine from the unpacked folder"
    else
        fail "nec-decode.exe --help under Wine: $out"
    fi
}

case "$group" in
    deb) [ -n "$build" ] || { echo "deb needs the build folder" >&2; exit 2; }; build_deb ;;
    zip) [ -n "$build" ] || { echo "zip needs the build folder" >&2; exit 2; }; build_zip ;;
    deb_lintian | deb_contents | deb_programs | deb_desktop | deb_icons | deb_man | deb_doc | \
        deb_version | zip_contents | zip_readme | zip_wine)
        "check_$group" ;;
    *) echo "unknown group $group" >&2; exit 2 ;;
esac
finish
