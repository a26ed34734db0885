#!/usr/bin/env bash
# Runs a command in a mount namespace of its own in which the system's trust
# store (/etc/ssl/certs: the bundle and the folder of hashed names) also
# holds a certificate authority made for this run, so that every TLS client
# the command starts (the video engine's, Qt's, OpenSSL's) trusts what it
# signs as it trusts a public authority. Nothing outside the namespace sees
# it. Needs root (unshare).
#   trusted_ca.sh <command> [args...]
# The command sees TAVRO_TEST_CA_DIR, the folder holding the authority's
# ca.pem and ca.key (tests/support/test_certificates.h reads them).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/missing_tool.sh"
if [ "${TAVRO_TRUSTED_CA:-}" != "inside" ]; then
  if ! unshare --mount --propagation private -- true 2>/dev/null; then
    skip_for_missing_tool 0 "cannot make a mount namespace here (uid $(id -u); unshare needs root or CAP_SYS_ADMIN)"
  fi
  exec env TAVRO_TRUSTED_CA=inside unshare --mount --propagation private --fork -- "$0" "$@"
fi

work=$(mktemp -d /tmp/tavro-ca-XXXXXX)
cleanup() {
  umount /etc/ssl/certs 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
  -subj "/CN=Tavro test authority" -addext basicConstraints=critical,CA:TRUE \
  -addext keyUsage=critical,keyCertSign,cRLSign -keyout "$work/ca.key" -out "$work/ca.pem" 2>/dev/null

# The store as it is, plus the authority: appended to the bundle (GnuTLS and
# p11-kit read it) and linked under its hashed name (OpenSSL and Qt look
# certificates up by it).
cp -a /etc/ssl/certs "$work/certs"
cp "$work/ca.pem" "$work/certs/tavro-test-authority.pem"
ln -s tavro-test-authority.pem "$work/certs/$(openssl x509 -hash -noout -in "$work/ca.pem").0"
cat "$work/ca.pem" >> "$work/certs/ca-certificates.crt"
mount --bind "$work/certs" /etc/ssl/certs

export TAVRO_TEST_CA_DIR=$work
status=0
"$@" || status=$?
exit $status
