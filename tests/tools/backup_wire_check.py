#!/usr/bin/python3
# Independent reading of the backup vault's wire forms with PyNaCl and
# python3-cryptography: a sealed slot, a key envelope and a request
# signature. Reads one JSON object per line on standard input and writes one
# line per object:
#   {"kind": "slot", "vaultId", "epoch", "slotId", "seq", "key": hex, "sealed": hex}
#       -> the payload's compact JSON text (gunzipped), or "error <reason>"
#   {"kind": "envelope", "vaultId", "epoch", "boxSecret": hex, "envelope": hex}
#       -> the vault key in hex, or "error <reason>"
#   {"kind": "signature", "header", "method", "path", "body": hex}
#       -> "ok" or "error <reason>"
import base64
import gzip
import hashlib
import json
import re
import sys

import nacl.bindings as sodium
import nacl.exceptions
import nacl.signing
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.kdf.hkdf import HKDF

SLOT_LABEL = b"tavro-backup-slot-v1"
ENVELOPE_LABEL = b"tavro-backup-envelope-v1"


def unb64(text):
    return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))


def open_sealed(key, sealed, ad):
    if len(sealed) < 40:
        raise ValueError("short")
    return sodium.crypto_aead_xchacha20poly1305_ietf_decrypt(sealed[24:], ad, sealed[:24], key)


def slot(case):
    ad = b"|".join([SLOT_LABEL, case["vaultId"].encode(), str(case["epoch"]).encode(),
                    case["slotId"].encode(), str(case["seq"]).encode()])
    plain = open_sealed(bytes.fromhex(case["key"]), bytes.fromhex(case["sealed"]), ad)
    text = gzip.decompress(plain).decode("utf-8")
    return json.dumps(json.loads(text), separators=(",", ":"), ensure_ascii=False)


def envelope(case):
    sealed = bytes.fromhex(case["envelope"])
    if len(sealed) != 104:
        raise ValueError("length")
    sender = sealed[:32]
    shared = sodium.crypto_scalarmult(bytes.fromhex(case["boxSecret"]), sender)
    info = b"|".join([ENVELOPE_LABEL, case["vaultId"].encode(), str(case["epoch"]).encode()])
    key = HKDF(algorithm=hashes.SHA256(), length=32, salt=None, info=info).derive(shared)
    return open_sealed(key, sealed[32:], sender).hex()


def signature(case):
    match = re.fullmatch(r"TavroSig signer=([A-Za-z0-9_-]{43}), ts=(\d+), sig=([A-Za-z0-9_-]{86})", case["header"])
    if not match:
        raise ValueError("form")
    body_hash = hashlib.sha256(bytes.fromhex(case["body"])).hexdigest()
    message = "\n".join([case["method"], case["path"], body_hash, match.group(2)]).encode()
    nacl.signing.VerifyKey(unb64(match.group(1))).verify(message, unb64(match.group(3)))
    return "ok"


def main():
    for line in sys.stdin:
        if not line.strip():
            continue
        case = json.loads(line)
        try:
            out = {"slot": slot, "envelope": envelope, "signature": signature}[case["kind"]](case)
        except (ValueError, nacl.exceptions.CryptoError, OSError, EOFError) as error:
            out = "error " + type(error).__name__
        print(out, flush=True)


if __name__ == "__main__":
    main()
