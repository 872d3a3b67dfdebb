#!/usr/bin/python3
"""The rows' digests as a Windows pre-installer holds them (PREINSTALLER/DIGESTS), written from
the rows' files with a CRC-32C of its own: for the test builds that compile their rows in with a
resource script (cmake/WindowsResources.cmake), and for the judges that read a table back.

  digest_table.py OUT NAME=FILE...     writes the table: "HZLC", the count, each NAME upper case
                                       on 16 bytes and the CRC-32C of FILE
"""
import struct
import sys


def _table():
    table = []
    for byte in range(256):
        crc = byte
        for _ in range(8):
            crc = (crc >> 1) ^ (0x82F63B78 if crc & 1 else 0)
        table.append(crc)
    return table


_TABLE = _table()


def crc32c(data):
    """CRC-32C as the CRC catalogue defines it: reflected 0x1EDC6F41, all ones in and out."""
    crc = 0xFFFFFFFF
    for byte in data:
        crc = (crc >> 8) ^ _TABLE[(crc ^ byte) & 0xFF]
    return crc ^ 0xFFFFFFFF


def table(rows):
    """The table's bytes for [(name, bytes)]."""
    out = b"HZLC" + struct.pack("<I", len(rows))
    for name, data in rows:
        field = name.upper().encode("ascii")
        if not 0 < len(field) < 16:
            raise ValueError(f"a row's name of 1 to 15 characters: {name!r}")
        out += field.ljust(16, b"\0") + struct.pack("<I", crc32c(data))
    return out


def main():
    rows = []
    for pair in sys.argv[2:]:
        name, path = pair.split("=", 1)
        rows.append((name, open(path, "rb").read()))
    open(sys.argv[1], "wb").write(table(rows))
    return 0


if __name__ == "__main__":
    assert crc32c(b"123456789") == 0xE3069283
    sys.exit(main())
