#!/usr/bin/env python3
"""Writes the ZIP fixtures of the ZipReader tests into this folder.

The archives are checked in; run this only to change them. Output is deterministic.
Archives that zipfile refuses to write (odd flags, mismatched headers, bad data) are
written normally first and then patched byte by byte.
"""

import io
import os
import struct
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
DOS_TIME = (2020, 1, 2, 3, 4, 6)

HOST_DOS, HOST_UNIX, HOST_MAC, HOST_NTFS, HOST_VFAT = 0, 3, 7, 10, 14


def info(name, method=zipfile.ZIP_STORED, host=HOST_DOS, attributes=0, date_time=DOS_TIME, extra=b""):
    zi = zipfile.ZipInfo(name, date_time)
    zi.compress_type = method
    zi.create_system = host
    zi.external_attr = attributes
    zi.extra = extra
    return zi


def build(entries):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        for zi, data in entries:
            archive.writestr(zi, data)
    return bytearray(buffer.getvalue())


def headers(data, name):
    """Offsets of the local and the central header of the entry called name."""
    eocd = data.rindex(b"PK\x05\x06")
    count, _, cd_offset = struct.unpack_from("<HII", data, eocd + 10)
    pos = cd_offset
    for _ in range(count):
        name_len, extra_len, comment_len = struct.unpack_from("<HHH", data, pos + 28)
        local = struct.unpack_from("<I", data, pos + 42)[0]
        if data[pos + 46 : pos + 46 + name_len] == name.encode("utf-8"):
            return local, pos
        pos += 46 + name_len + extra_len + comment_len
    raise KeyError(name)


def local_data_offset(data, local):
    name_len, extra_len = struct.unpack_from("<HH", data, local + 26)
    return local + 30 + name_len + extra_len


def patch16(data, offset, value):
    struct.pack_into("<H", data, offset, value)


def patch32(data, offset, value):
    struct.pack_into("<I", data, offset, value)


def ut(flags, *times):
    body = struct.pack("<B", flags) + b"".join(struct.pack("<i", t) for t in times)
    return struct.pack("<HH", 0x5455, len(body)) + body


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as out:
        out.write(bytes(data))


def names():
    stored = [
        "C:\\x.txt",
        "a/../b.txt",
        "../x.ovpn",
        "sub\\..\\..\\evil.txt",
        "/abs.txt",
        "\\\\server\\share.txt",
        "C:/C:/twice.txt",
        "a/b/../../c.txt",
        "x/..\\y.txt",
        "./dot/./f.txt",
        "win\\sub\\w.txt",
        "..\\..\\up\\two.txt",
        "../../../../etc/z.txt",
        "\u00fcn\u00ef.txt",
        "dir/",
    ]
    write("names.zip", build([(info(n), b"" if n.endswith("/") else b"n%d" % i) for i, n in enumerate(stored)]))


def long_names():
    # Short components keep every path below the per-component limit of the file system.
    def path(length):
        parts, left = [], length
        while left > 0:
            part = min(left, 60)
            parts.append("p" * (part - 1) + ("/" if left > part else "e"))
            left -= part
        return "".join(parts)

    write(
        "long.zip",
        build(
            [
                (info(path(259)), b"fits"),
                (info(path(260)), b"too long"),
                (info("C:\\" + path(259)), b"fits once the drive is gone"),
            ]
        ),
    )


def methods():
    text = b"deflated data " * 20
    data = build(
        [
            (info("stored.txt"), b"stored data\n"),
            (info("secret.txt", zipfile.ZIP_DEFLATED), text),
            (info("deflated.txt", zipfile.ZIP_DEFLATED), text),
            (info("bzip2.txt", zipfile.ZIP_BZIP2), b"bzip2 data\n"),
            (info("mismatch.txt"), b"stored in the central directory only\n"),
            (info("badcrc.txt"), b"crc will not match\n"),
            (info("badflate.txt", zipfile.ZIP_DEFLATED), text),
        ]
    )
    local, central = headers(data, "secret.txt")
    patch16(data, local + 6, 1)
    patch16(data, central + 8, 1)
    local, _ = headers(data, "mismatch.txt")
    patch16(data, local + 8, zipfile.ZIP_DEFLATED)
    local, central = headers(data, "badcrc.txt")
    patch32(data, local + 14, 0x12345678)
    patch32(data, central + 16, 0x12345678)
    local, _ = headers(data, "badflate.txt")
    data[local_data_offset(data, local)] = 0x07  # final block of the reserved type
    write("methods.zip", data)


MTIME, ATIME, CTIME = 1623758400, 1600000000, 1500000000


def times():
    data = build(
        [
            (info("ut-mtime.txt", extra=ut(1, MTIME)), b"t0"),
            (info("dos-only.txt", date_time=(2019, 12, 31, 23, 59, 58)), b"t1"),
            (info("ut-atime.txt", extra=ut(2, ATIME)), b"t2"),
            (info("ut-all.txt", extra=ut(7, MTIME, ATIME, CTIME)), b"t3"),
        ]
    )
    # As usual, the central copy keeps only the modification time; filler keeps the length.
    _, central = headers(data, "ut-all.txt")
    name_len = struct.unpack_from("<H", data, central + 28)[0]
    short = ut(7, MTIME) + struct.pack("<HH", 0xCAFE, 4) + b"\0" * 4
    extra = central + 46 + name_len
    data[extra : extra + len(short)] = short
    write("times.zip", data)


def attributes():
    unix = lambda mode: mode << 16
    write(
        "attributes.zip",
        build(
            [
                (info("dos-hidden-ro.txt", attributes=0x23), b"a0"),
                (info("dos-dir/", attributes=0x10), b""),
                (info("unix-ro.txt", host=HOST_UNIX, attributes=unix(0o100444)), b"a2"),
                (info("unix-rw.txt", host=HOST_UNIX, attributes=unix(0o100644)), b"a3"),
                (info("unix-dir/", host=HOST_UNIX, attributes=unix(0o40755) | 0x10), b""),
                (info("ntfs-system.txt", host=HOST_NTFS, attributes=0x04), b"a5"),
                (info("vfat-system.txt", host=HOST_VFAT, attributes=0x24), b"a6"),
                (info("mac-hidden.txt", host=HOST_MAC, attributes=0x02), b"a7"),
                (info("link", host=HOST_UNIX, attributes=unix(0o120777)), b"unix-rw.txt"),
            ]
        ),
    )


def sizes():
    """Deflated data that inflate to more, or less, than the headers declare; the CRC fits the data."""
    data = build(
        [
            (info("exact.txt", zipfile.ZIP_DEFLATED), b"exact\n"),
            (info("understated.txt", zipfile.ZIP_DEFLATED), b"\0" * (1 << 20)),
            (info("overstated.txt", zipfile.ZIP_DEFLATED), b"short\n"),
        ]
    )
    for name, declared in (("understated.txt", 10), ("overstated.txt", 1000)):
        local, central = headers(data, name)
        patch32(data, local + 22, declared)
        patch32(data, central + 24, declared)
    write("sizes.zip", data)


def end_record(count, cd_size, cd_offset):
    return b"PK\x05\x06" + struct.pack("<HHHHIIH", 0, 0, count, count, cd_size, cd_offset, 0)


def fake_end_records():
    """A second end record in the comment, where libzip does not look, naming another directory."""
    for name, cd_size, cd_offset in (("fake-end-4gib.zip", 0xFFFFFFFF, 0), ("fake-end-overlap.zip", 51, 80)):
        buffer = io.BytesIO()
        with zipfile.ZipFile(buffer, "w") as archive:
            archive.writestr(info("a.txt"), b"hello")
            archive.comment = b"fake" + end_record(1, cd_size, cd_offset)
        write(name, buffer.getvalue())


def not_zip():
    write("notzip.zip", b"This is plain text, not an archive.\n")


if __name__ == "__main__":
    names()
    long_names()
    methods()
    times()
    attributes()
    sizes()
    fake_end_records()
    not_zip()
