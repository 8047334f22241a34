#!/usr/bin/env python3
"""Marks a WebAssembly module with its program's name: a custom section
"moxlar.program" holding the name in UTF-8, which the web page's worker
reads to know a carried program by its own bytes. A section of that name
already there is replaced.
    wasm_name_section.py MODULE.wasm NAME"""
import sys

SECTION = b"moxlar.program"


def leb128(value):
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        out.append(byte | (0x80 if value else 0))
        if not value:
            return bytes(out)


def read_leb128(data, at):
    value = shift = 0
    while True:
        byte = data[at]
        at += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        if not byte & 0x80:
            return value, at


def main(path, name):
    data = open(path, "rb").read()
    if data[:8] != b"\0asm\1\0\0\0":
        sys.exit(f"{path}: not a WebAssembly module")
    kept = bytearray(data[:8])
    at = 8
    while at < len(data):
        start = at
        section_id = data[at]
        size, body = read_leb128(data, at + 1)
        end = body + size
        if section_id == 0:
            length, text = read_leb128(data, body)
            if data[text:text + length] == SECTION:
                at = end
                continue
        kept += data[start:end]
        at = end
    payload = leb128(len(SECTION)) + SECTION + name.encode()
    kept += b"\0" + leb128(len(payload)) + payload
    open(path, "wb").write(kept)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
