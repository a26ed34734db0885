#!/usr/bin/env python3
"""Checks that every function of the given ELF files can be unwound through.

The unwinder finds a function's unwind entry by a binary search of the
.eh_frame_hdr table on its start address. An entry covering no bytes (a
function of size zero, such as a coroutine's unreachable resume part) that
starts where the next function starts gives the table two entries for one
address, and the search may pick the empty one: an exception thrown through
that next function then finds no handler and the process ends. Such entries
must not exist.

Usage: check_unwind_tables.py <elf file>...; exits 1 naming what it finds.
"""

import struct
import sys


def sections(data):
    shoff = struct.unpack_from("<Q", data, 0x28)[0]
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x3A)
    headers = []
    for k in range(shnum):
        name, _type, _flags, addr, offset, size = struct.unpack_from("<IIQQQQ", data, shoff + k * shentsize)
        headers.append((name, addr, offset, size))
    strtab = headers[shstrndx]
    result = {}
    for name, addr, offset, size in headers:
        start = strtab[2] + name
        label = data[start:data.index(b"\0", start)].decode()
        result[label] = (addr, offset, size)
    return result


def uleb(data, i):
    value = shift = 0
    while True:
        byte = data[i]
        i += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        if not byte & 0x80:
            return value, i


def encoded_size(encoding):
    return {0x00: 8, 0x02: 2, 0x03: 4, 0x04: 8, 0x0A: 2, 0x0B: 4, 0x0C: 8}[encoding & 0x0F]


def read_encoded(data, i, encoding, here):
    size = encoded_size(encoding)
    signed = bool(encoding & 0x08)
    value = int.from_bytes(data[i:i + size], "little", signed=signed)
    if encoding & 0x70 == 0x10:  # relative to the field itself
        value += here
    return value, i + size


def fde_encoding(data, cie):
    i = cie + 8  # length, id
    version = data[i]
    i += 1
    end = data.index(b"\0", i)
    augmentation = data[i:end].decode()
    i = end + 1
    _, i = uleb(data, i)  # code alignment
    _, i = uleb(data, i)  # data alignment (read as unsigned: only skipped)
    if version == 1:
        i += 1
    else:
        _, i = uleb(data, i)
    if not augmentation.startswith("z"):
        return 0x00
    _, i = uleb(data, i)
    for letter in augmentation[1:]:
        if letter == "R":
            return data[i]
        if letter == "P":
            personality = data[i]
            i += 1 + encoded_size(personality)
        elif letter == "L":
            i += 1
    return 0x00


def problems(path):
    data = open(path, "rb").read()
    if data[:4] != b"\x7fELF" or data[4] != 2:
        return [f"{path}: not a 64-bit ELF file"]
    secs = sections(data)
    if ".eh_frame_hdr" not in secs:
        return []
    hdr_addr, hdr_off, _ = secs[".eh_frame_hdr"]
    eh_addr, eh_off, _ = secs[".eh_frame"]
    version, _ptr_enc, count_enc, table_enc = data[hdr_off:hdr_off + 4]
    if version != 1 or count_enc != 0x03 or table_enc != 0x3B:
        return [f"{path}: an unwind table of a form this check does not read"]
    count = struct.unpack_from("<I", data, hdr_off + 8)[0]
    found = []
    starts = {}
    for k in range(count):
        initial, fde = struct.unpack_from("<ii", data, hdr_off + 12 + 8 * k)
        initial += hdr_addr
        fde_file = fde + hdr_addr - eh_addr + eh_off
        cie_file = fde_file + 4 - struct.unpack_from("<I", data, fde_file + 4)[0]
        encoding = fde_encoding(data, cie_file)
        begin_at = fde_file + 8
        begin, i = read_encoded(data, begin_at, encoding, begin_at - eh_off + eh_addr)
        length, _ = read_encoded(data, i, encoding & 0x0F, 0)
        starts.setdefault(initial, []).append(length)
        if length == 0:
            found.append(initial)
    messages = []
    for address in found:
        shared = len(starts[address]) > 1
        messages.append(f"{path}: an unwind entry of no bytes at {address:#x}"
                        + (" where another function starts" if shared else ""))
    return messages


def main():
    messages = [m for path in sys.argv[1:] for m in problems(path)]
    for message in messages[:20]:
        print(message)
    if len(messages) > 20:
        print(f"... and {len(messages) - 20} more")
    return 1 if messages else 0


if __name__ == "__main__":
    sys.exit(main())
