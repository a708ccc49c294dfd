#!/bin/sh
# Signs copies of the setup and of the worker library it carries with a
# throwaway self-signed certificate (scripts/sign.sh), and checks the
# signatures with osslsigncode: they verify with that certificate trusted,
# and not with another certificate trusted, nor once a byte of the program
# changed; the unsigned setup does not verify at all. The signed setup is
# left in OUT_DIR for the tests that run it.
#
# Usage: check_signing.sh SIGN_SCRIPT SETUP_EXE WORKER_DLL OUT_DIR
set -eu
sign="$1" setup="$2" worker="$3" out="$4"

rm -rf "$out"
mkdir -p "$out/keys"
for who in signer stranger; do
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Corvenna test $who" \
    -addext "extendedKeyUsage=codeSigning" -addext "keyUsage=digitalSignature" \
    -keyout "$out/keys/$who.key" -out "$out/keys/$who.pem" 2>/dev/null
done
cp "$setup" "$out/Setup.exe"
cp "$worker" "$out/ZPWork179.carried.dll"
sh "$sign" --cert "$out/keys/signer.pem" --key "$out/keys/signer.key" "$out/ZPWork179.carried.dll" "$out/Setup.exe"

# One byte of the signed setup changed, far from its signature.
cp "$out/Setup.exe" "$out/Setup-changed.exe"
printf 'X' | dd of="$out/Setup-changed.exe" bs=1 seek=1024 conv=notrunc 2>/dev/null

failures=0
# expect accepted|refused FILE TRUSTED-CERT WHAT
expect() {
  if osslsigncode verify -CAfile "$3" -in "$2" >"$out/verify.log" 2>&1; then got=accepted; else got=refused; fi
  if [ "$got" = "$1" ]; then
    echo "ok   $4: $got"
  else
    echo "FAIL $4: $got, expected $1"
    sed 's/^/     /' "$out/verify.log"
    failures=$((failures + 1))
  fi
}
expect accepted "$out/Setup.exe" "$out/keys/signer.pem" "signed setup, its certificate trusted"
expect accepted "$out/ZPWork179.carried.dll" "$out/keys/signer.pem" "signed worker library, its certificate trusted"
expect refused "$out/Setup.exe" "$out/keys/stranger.pem" "signed setup, another certificate trusted"
expect refused "$out/Setup-changed.exe" "$out/keys/signer.pem" "signed setup with one byte changed"
expect refused "$setup" "$out/keys/signer.pem" "unsigned setup"
rm -f "$out/Setup-changed.exe" "$out/verify.log"
[ "$failures" -eq 0 ]
