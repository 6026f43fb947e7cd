#!/usr/bin/env bash
# Signs a Windows file (Pravelo.exe, the MSI) in place with a code-signing certificate (Authenticode, SHA-256):
#   PRAVELO_SIGN_PFX=school.pfx PRAVELO_SIGN_PASSWORD=... sign.sh FILE
# PRAVELO_SIGN_PFX       the certificate with its private key and chain (.pfx / .p12)
# PRAVELO_SIGN_PASSWORD  its password (none when empty)
# PRAVELO_SIGN_TIMESTAMP_URL  an RFC 3161 timestamp server, so that the signature outlives the certificate
# PRAVELO_SIGN_URL       the web page the signature names (optional)
# On any failure FILE is left as it was and the exit status is not zero.
set -euo pipefail

file="${1:?file to sign}"
name="$(basename "$file" .part)"
me="$(basename "$0")"
[ -n "${PRAVELO_SIGN_PFX:-}" ] || { echo "$me: PRAVELO_SIGN_PFX names no certificate" >&2; exit 2; }
[ -f "$file" ] || { echo "$me: no file at $file" >&2; exit 2; }
{ [ -f "$PRAVELO_SIGN_PFX" ] && [ -r "$PRAVELO_SIGN_PFX" ]; } ||
  { echo "$me: no certificate file to read at $PRAVELO_SIGN_PFX (PRAVELO_SIGN_PFX)" >&2; exit 2; }
command -v osslsigncode >/dev/null ||
  { echo "$me: osslsigncode is missing (apt-get install osslsigncode)" >&2; exit 2; }

# Beside the file, so that the signed one is moved into place, never copied over it half written.
work="$(mktemp -d "$(dirname "$file")/.sign.XXXXXX")"
trap 'rm -rf "$work"' EXIT
args=(sign -pkcs12 "$PRAVELO_SIGN_PFX" -h sha256 -n Pravelo)
if [ -n "${PRAVELO_SIGN_PASSWORD:-}" ]; then
  # Through a file only its owner reads, not the command line, which ps shows to every user.
  (umask 077 && printf '%s' "$PRAVELO_SIGN_PASSWORD" >"$work/password")
  args+=(-readpass "$work/password")
fi
[ -z "${PRAVELO_SIGN_URL:-}" ] || args+=(-i "$PRAVELO_SIGN_URL")
[ -z "${PRAVELO_SIGN_TIMESTAMP_URL:-}" ] || args+=(-ts "$PRAVELO_SIGN_TIMESTAMP_URL")
signed="$work/signed"
if ! osslsigncode "${args[@]}" -in "$file" -out "$signed" >"$work/log" 2>&1; then
  rm -f "$work/password"
  doubt="a wrong password or certificate file?"
  [ -z "${PRAVELO_SIGN_TIMESTAMP_URL:-}" ] || doubt+=" a timestamp server that does not answer?"
  echo "$me: $name was not signed with $PRAVELO_SIGN_PFX ($doubt); osslsigncode says:" >&2
  sed 's/^/  /' "$work/log" >&2
  exit 1
fi
rm -f "$work/password"
chmod --reference="$file" "$signed"
mv -f "$signed" "$file"
