#!/usr/bin/env bash
# The two Windows packages made from one Pravelo.exe (scripts/package-windows.sh builds it; the tests use this
# too):
#   make-packages.sh EXE VERSION OUT_DIR [PREPARED_INI]
# OUT_DIR/Pravelo-VERSION-x64.msi  per-machine install into Program Files (wixl, resources/windows/Pravelo.wxs),
#                                  with PREPARED_INI installed beside the program as Quorvast.ini when given
# OUT_DIR/Pravelo-VERSION-x64.zip  the program alone, for a stick or a share
# With PRAVELO_SIGN_PFX (see sign.sh) the program is signed before it is packed, unless it carries a signature
# already, and the MSI once it is made; a package that fails to be signed replaces neither earlier package.
# Prints the two paths.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

exe="${1:?Pravelo.exe}" version="${2:?version}" out="${3:?output folder}" prepared="${4:-}"
[ -f "$exe" ] || { echo "make-packages.sh: no program at $exe" >&2; exit 2; }
[ -z "$prepared" ] || [ -f "$prepared" ] || { echo "make-packages.sh: no settings file at $prepared" >&2; exit 2; }
# Windows Installer compares three fields of at most 255.255.65535; a fourth is carried but not compared.
[[ "$version" =~ ^[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,5}(\.[0-9]{1,5})?$ ]] ||
  { echo "make-packages.sh: $version is not a version Windows Installer takes" >&2; exit 2; }
tools=(wixl python3)
[ -z "${PRAVELO_SIGN_PFX:-}" ] || tools+=(osslsigncode)
for tool in "${tools[@]}"; do
  command -v "$tool" >/dev/null ||
    { echo "make-packages.sh: $tool is missing (apt-get install ${tools[*]})" >&2; exit 2; }
done

mkdir -p "$out"
out="$(cd "$out" && pwd)"
msi="$out/Pravelo-$version-x64.msi"
zip="$out/Pravelo-$version-x64.zip"
# wixl takes the files' names relative to its working folder only: they are gathered in one.
stage="$(mktemp -d "$out/.stage.XXXXXX")"
trap 'rm -rf "$stage" "$msi.part" "$zip.part"' EXIT
cp "$exe" "$stage/Pravelo.exe"
# A program signed already (package-windows.sh signs the one it prints) goes in as it is.
if [ -n "${PRAVELO_SIGN_PFX:-}" ] &&
  ! osslsigncode extract-signature -in "$stage/Pravelo.exe" -out "$stage/signature" >/dev/null 2>&1; then
  bash "$ROOT/scripts/windows/sign.sh" "$stage/Pravelo.exe"
fi
cp "$ROOT/resources/pravelo.ico" "$stage/pravelo.ico"
defines=(-D "Version=$version" -D ProgramFile=Pravelo.exe -D IconFile=pravelo.ico)
if [ -n "$prepared" ]; then
  cp "$prepared" "$stage/Quorvast.ini"
  defines+=(-D PreparedIni=Quorvast.ini)
fi
# wixl 0.101 writes the database's strings in the code page libgsf takes from WINDOWS_LANGUAGE (1252 when unset),
# not in Product/@Codepage: a Japanese shortcut name then fails to convert and wixl crashes. The string pool
# still says code page 0 (neutral), which Windows Installer reads in the system's code page, 932 in Japan.
(cd "$stage" && WINDOWS_LANGUAGE=ja wixl -a x64 "${defines[@]}" -o "$msi.part" "$ROOT/resources/windows/Pravelo.wxs")
[ -z "${PRAVELO_SIGN_PFX:-}" ] || bash "$ROOT/scripts/windows/sign.sh" "$msi.part"
# The program alone at the archive's top: unpacked, it keeps its settings and backups beside itself.
(cd "$stage" && python3 -m zipfile -c "$zip.part" Pravelo.exe)
mv -f "$msi.part" "$msi"
mv -f "$zip.part" "$zip"
echo "$msi"
echo "$zip"
