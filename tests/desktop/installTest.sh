#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks what a desktop finds
# there: both programs (and that they run from the prefix alone), their
# manual pages, the desktop entry, the AppStream metadata and the icons, with
# the desktop's own validators.
#
#   installTest.sh BUILD_DIR
set -euo pipefail
# A command that fails where no check expects it ends the test: say where.
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND (status $?)"' ERR
build=$1
id=com.vexmoor.XRDiffer

for tool in desktop-file-validate appstreamcli groff; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "FAIL: $tool is not installed (scripts/setup-deps installs it)"
    exit 1
  fi
done

prefix=$(mktemp -d "${TMPDIR:-/tmp}/xr-install.XXXXXX")
trap 'rm -rf "$prefix"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

if ! cmake --install "$build" --prefix "$prefix" >"$prefix/install.log" 2>&1; then
  cat "$prefix/install.log"
  echo "FAIL: cmake --install"
  exit 1
fi

expected=(
  bin/XRDiffer
  bin/xrdiff
  share/man/man1/XRDiffer.1
  share/man/man1/xrdiff.1
  "share/applications/$id.desktop"
  "share/metainfo/$id.metainfo.xml"
  "share/icons/hicolor/scalable/apps/$id.svg"
  share/xrdiffer/help/Overview_of_Tandemry.html
)
sizes=(16 24 32 48 64 128 256)
for size in "${sizes[@]}"; do expected+=("share/icons/hicolor/${size}x$size/apps/$id.png"); done
for file in "${expected[@]}"; do
  [[ -f "$prefix/$file" ]] || fail "$file is not installed"
done
for program in XRDiffer xrdiff; do
  [[ -x "$prefix/bin/$program" ]] || fail "bin/$program is not executable"
done

# The programs run from the prefix: every library they load is found there
# or in the system, none in the build tree.
for program in XRDiffer xrdiff; do
  out=$("$prefix/bin/$program" --version 2>&1) || fail "bin/$program --version: $out"
  if ldd "$prefix/bin/$program" | grep -F "$(cd "$build" && pwd)" >/dev/null; then
    fail "bin/$program loads libraries from the build tree"
  fi
  if ldd "$prefix/bin/$program" | grep -F "not found" >/dev/null; then
    fail "bin/$program misses libraries: $(ldd "$prefix/bin/$program" | grep -F 'not found')"
  fi
done

# Each PNG is as large as the folder it is in says.
for size in "${sizes[@]}"; do
  png="$prefix/share/icons/hicolor/${size}x$size/apps/$id.png"
  [[ -f "$png" ]] || continue
  # The signature, then the IHDR chunk's width and height (big-endian).
  # shellcheck disable=SC2207
  b=($(od -An -tu1 -N24 "$png"))
  got="no PNG"
  if [[ "${b[*]:0:8}" == "137 80 78 71 13 10 26 10" ]]; then
    got="$(((b[16] << 24) | (b[17] << 16) | (b[18] << 8) | b[19]))x$(((b[20] << 24) | (b[21] << 16) | (b[22] << 8) | b[23]))"
  fi
  [[ "$got" == "${size}x$size" ]] || fail "$png is $got"
done

desktop="$prefix/share/applications/$id.desktop"
metainfo="$prefix/share/metainfo/$id.metainfo.xml"
if [[ -f "$desktop" ]]; then
  # Hints count as failures too: the entry is ours to keep clean.
  out=$(desktop-file-validate "$desktop" 2>&1) && [[ -z "$out" ]] || fail "desktop-file-validate: $out"
  # Exec and TryExec name the installed program, Icon the installed icon,
  # and the files come in as a list, after "--" so that none is a switch.
  grep -qx "Exec=XRDiffer -- %F" "$desktop" || fail "Exec is not 'XRDiffer -- %F'"
  grep -qx "TryExec=XRDiffer" "$desktop" || fail "TryExec is not XRDiffer"
  grep -qx "Icon=$id" "$desktop" || fail "Icon is not $id"
  grep -q "^MimeType=text/plain;" "$desktop" || fail "MimeType does not begin with text/plain"
fi
if [[ -f "$metainfo" ]]; then
  out=$(appstreamcli validate --no-net "$metainfo" 2>&1) || fail "appstreamcli validate: $out"
  grep -q "<id>$id</id>" "$metainfo" || fail "the metainfo's id is not $id"
  grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
    fail "the metainfo does not launch $id.desktop"
fi

# The manual pages format without a warning.
for page in XRDiffer.1 xrdiff.1; do
  [[ -f "$prefix/share/man/man1/$page" ]] || continue
  out=$(groff -man -ww -z -Tutf8 "$prefix/share/man/man1/$page" 2>&1) && [[ -z "$out" ]] || fail "groff on $page: $out"
done

if ((failures > 0)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "installed and validated: ${#expected[@]} files"
