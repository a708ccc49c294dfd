#!/bin/sh
# Signs Windows programs of this build (Setup.exe, ZPWork179.dll) with an
# Authenticode signature, in place, through osslsigncode:
#
#   scripts/sign.sh --cert CERT.pem --key KEY.pem [--pass-file FILE]
#                   [--timestamp URL] FILE...
#
# CERT.pem holds the signing certificate (followed by its chain, if any),
# KEY.pem its private key; --pass-file names a file holding the key's
# password when the key is encrypted. --timestamp asks a time-stamping
# server to countersign, so the signature outlives the certificate.
#
# A file signed before is signed anew (its old signature is removed first).
# Sign the setup last: the setup carries the worker library inside itself,
# so the library must be signed before it is built in. The build does both
# when given ZP_SIGN_CERT and ZP_SIGN_KEY (see the README).
set -eu

usage() {
  echo "usage: $0 --cert CERT.pem --key KEY.pem [--pass-file FILE] [--timestamp URL] FILE..." >&2
  exit 2
}

cert="" key="" pass="" timestamp=""
while [ $# -gt 0 ]; do
  case "$1" in
    --cert) [ $# -ge 2 ] || usage; cert="$2"; shift 2 ;;
    --key) [ $# -ge 2 ] || usage; key="$2"; shift 2 ;;
    --pass-file) [ $# -ge 2 ] || usage; pass="$2"; shift 2 ;;
    --timestamp) [ $# -ge 2 ] || usage; timestamp="$2"; shift 2 ;;
    --) shift; break ;;
    -*) usage ;;
    *) break ;;
  esac
done
[ -n "$cert" ] && [ -n "$key" ] && [ $# -gt 0 ] || usage
for f in "$cert" "$key" ${pass:+"$pass"}; do
  [ -r "$f" ] || { echo "$0: cannot read $f" >&2; exit 1; }
done
command -v osslsigncode >/dev/null || { echo "$0: osslsigncode is missing (scripts/deps.sh installs it)" >&2; exit 1; }

for file in "$@"; do
  [ -f "$file" ] || { echo "$0: no file $file" >&2; exit 1; }
  unsigned="$file.unsigned.$$"
  signed="$file.signed.$$"
  # shellcheck disable=SC2064
  trap "rm -f '$unsigned' '$signed'" EXIT INT TERM
  if ! osslsigncode remove-signature -in "$file" -out "$unsigned" >/dev/null 2>&1; then
    cp "$file" "$unsigned" # not signed yet
  fi
  osslsigncode sign -certs "$cert" -key "$key" ${pass:+-readpass "$pass"} \
    -h sha256 -n "Corvenna Ostrakine Setup" \
    ${timestamp:+-ts "$timestamp"} -in "$unsigned" -out "$signed" >/dev/null
  mv "$signed" "$file"
  rm -f "$unsigned"
  echo "signed: $file"
done
