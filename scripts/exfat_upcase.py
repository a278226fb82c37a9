#!/usr/bin/env python3
"""Prints, as C++ initialisers, the up-case table that mkfs.exfat writes to
a new volume (Windows writes the same one): each UTF-16 unit that it maps
to another, sorted. rename/exfat_upcase.inc is this output; the tests
check that it still is.
    python3 scripts/exfat_upcase.py > rename/exfat_upcase.inc
"""
import os
import struct
import subprocess
import tempfile


def volume_table(image):
    data = open(image, 'rb').read()
    assert data[3:11] == b'EXFAT   ', 'not an exFAT volume'
    heap, root = struct.unpack_from('<II', data, 88)[0], struct.unpack_from('<I', data, 96)[0]
    sector, cluster = 1 << data[108], (1 << data[108]) * (1 << data[109])

    def at(n):
        return heap * sector + (n - 2) * cluster

    entries = data[at(root):at(root) + cluster]
    for i in range(0, len(entries), 32):
        if entries[i] == 0x82:  # the up-case table's entry
            first, length = struct.unpack_from('<IQ', entries, i + 20)
            units = struct.unpack('<%dH' % (length // 2), data[at(first):at(first) + length])
            break
    else:
        raise SystemExit('no up-case table')
    # 0xFFFF n: the next n units map to themselves.
    upper, i = [], 0
    while i < len(units):
        if units[i] == 0xFFFF and i + 1 < len(units):
            upper.extend(range(len(upper), len(upper) + units[i + 1]))
            i += 2
        else:
            upper.append(units[i])
            i += 1
    return upper


def main():
    with tempfile.TemporaryDirectory() as work:
        image = os.path.join(work, 'exfat.img')
        with open(image, 'wb') as f:
            f.truncate(8 << 20)
        subprocess.run(['mkfs.exfat', image], check=True, stdout=subprocess.DEVNULL)
        upper = volume_table(image)
    print('// Made by scripts/exfat_upcase.py from what mkfs.exfat writes; do not edit.')
    for unit, up in enumerate(upper):
        if unit != up:
            print('{0x%04X, 0x%04X},' % (unit, up))


main()
