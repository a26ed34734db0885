#!/usr/bin/python3
# Independent check of the peer messages' CBOR: reads one hex value per line,
# decodes it with python3-cbor2 and writes it again with that library's own
# encoder (definite lengths, shortest heads, dict order kept, floats in their
# smallest exact width), one hex line out per line in.
import io
import sys

import cbor2
import cbor2.encoder as encoder


def reencode(data: bytes) -> bytes:
    buf = io.BytesIO()
    enc = encoder.CBOREncoder(buf)
    enc._encoders[float] = encoder.CBOREncoder.encode_minimal_float
    enc.encode(cbor2.loads(data))
    return buf.getvalue()


for line in sys.stdin:
    line = line.strip()
    if line:
        print(reencode(bytes.fromhex(line)).hex())
