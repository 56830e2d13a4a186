#!/usr/bin/env bash
# Prints the update feed's entry for a Debian package: its facts and an Ed25519 signature over
# them, made with the private key (PEM). The feed's "notes" address is added by hand.
#   scripts/sign-release.sh KEY FILE BUILD URL
set -euo pipefail

if [ $# -ne 4 ]; then
    echo "usage: $0 KEY FILE BUILD URL" >&2
    exit 2
fi
key=$1 file=$2 build=$3 url=$4
fail() { echo "$0: $*" >&2; exit 2; }
[[ "$build" =~ ^[1-9][0-9]{0,18}$ ]] || fail "BUILD must be a positive whole number: $build"
[[ "$url" =~ ^https://[^/]+ ]] || fail "URL must be an https address: $url"
[ -r "$key" ] || fail "cannot read the key: $key"
package=$(dpkg-deb -f "$file" Package) || fail "not a Debian package: $file"
[ "$package" = stayvant ] || fail "not the stayvant package: $package"
version=$(dpkg-deb -f "$file" Version)
arch=$(dpkg-deb -f "$file" Architecture)
size=$(stat -c %s "$file")
sha256=$(sha256sum "$file" | cut -d' ' -f1)

# The statement's exact bytes, each line ending in a line feed, as the application rebuilds them.
statement=$(mktemp)
trap 'rm -f "$statement" "$statement.sig"' EXIT
printf 'stayvant-update 1\nkind deb\narch %s\nversion %s\nbuild %s\nsize %s\nsha256 %s\n' \
    "$arch" "$version" "$build" "$size" "$sha256" >"$statement"
openssl pkeyutl -sign -rawin -inkey "$key" -in "$statement" -out "$statement.sig" ||
    fail "the key could not sign (an Ed25519 private key is needed)"
# Ed25519 signatures are 64 bytes; another algorithm's would never verify.
[ "$(stat -c %s "$statement.sig")" -eq 64 ] || fail "not an Ed25519 key: $key"
signature=$(base64 -w0 "$statement.sig")

python3 - "$version" "$build" "$arch" "$url" "$size" "$sha256" "$signature" <<'PY'
import json, sys
version, build, arch, url, size, sha256, signature = sys.argv[1:]
print(json.dumps({"version": version, "build": int(build),
                  "files": [{"kind": "deb", "arch": arch, "url": url, "size": int(size),
                             "sha256": sha256, "signature": signature}]}, indent=2))
PY
