#!/usr/bin/env python3
"""Remakes the Deflate64 fixtures beside this script with 7-Zip (7zz).

Each fixture is the raw compressed data of the single entry of a zip archive that
`7zz a -tzip -mm=Deflate64 -mx=9` made. 7-Zip never writes matches longer than 257 bytes, so
length code 285 is covered by streams the test builds itself. The entry contents come from small recipes that
Deflate64Test.cpp rebuilds byte for byte; the script prints the size and CRC-32 that 7-Zip
recorded, which the test's table repeats.
"""
import os
import struct
import subprocess
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))


def xorshift(seed):
    x = seed
    while True:
        x ^= (x << 13) & 0xFFFFFFFF
        x ^= x >> 17
        x ^= (x << 5) & 0xFFFFFFFF
        yield x


def two_symbols(seed, n):
    """Low-entropy bytes ('a' or 'b'): far repeats of them compress to long, far matches."""
    g = xorshift(seed)
    return bytes(ord('a') + (next(g) & 1) for _ in range(n))


def random_bytes(seed, n):
    g = xorshift(seed)
    return bytes(next(g) >> 24 for _ in range(n))


def text_lines(n):
    return b''.join(b'%05d the quick brown fox jumps over the lazy dog %d\n' % (i, i * i % 9973)
                    for i in range(n))


def far_distances():
    a = two_symbols(1, 40000)
    c = two_symbols(2, 10000)
    return a + a + c + a  # matches 40000 (distance code 30) and 50000 (code 31) back


FIXTURES = {
    '7zz-fixed-short-text': b'Hello, Deflate64! Hello, Deflate64! Hello!\n',
    '7zz-dynamic-text': text_lines(400),
    # Stored blocks between coded ones. 7-Zip stores a wholly incompressible file as method 0,
    # so the random part has text around it.
    '7zz-text-random-text': text_lines(40) + random_bytes(7, 3000) + text_lines(40),
    '7zz-far-distances': far_distances(),
}


def raw_stream(archive):
    with zipfile.ZipFile(archive) as z:
        (info,) = z.infolist()
        assert info.compress_type == 9, info.compress_type
        with open(archive, 'rb') as f:
            f.seek(info.header_offset)
            header = f.read(30)
            name_length, extra_length = struct.unpack('<HH', header[26:30])
            f.seek(info.header_offset + 30 + name_length + extra_length)
            return f.read(info.compress_size), info.file_size, info.CRC


def main():
    with tempfile.TemporaryDirectory() as work:
        for name, content in FIXTURES.items():
            source = os.path.join(work, name)
            with open(source, 'wb') as f:
                f.write(content)
            archive = os.path.join(work, name + '.zip')
            subprocess.run(['7zz', 'a', '-tzip', '-mm=Deflate64', '-mx=9', archive, source],
                           check=True, stdout=subprocess.DEVNULL)
            stream, size, crc = raw_stream(archive)
            with open(os.path.join(HERE, name + '.deflate64'), 'wb') as f:
                f.write(stream)
            print(f'{name}: {len(stream)} bytes -> {size} bytes, CRC-32 0x{crc:08x}')


if __name__ == '__main__':
    main()
