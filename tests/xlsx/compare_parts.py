"""Compares the parts of two ZIP packages: one line per part of either, NAME and
"same" (stored bytes, compression method and CRC identical), "content" (the same bytes
once inflated, stored differently), "changed", "dropped" or "added".
compare_parts.py ORIGINAL NEW"""
import struct
import sys
import zipfile


def stored(path, info):
    with open(path, "rb") as f:
        f.seek(info.header_offset)
        header = f.read(30)
        name_length, extra_length = struct.unpack("<HH", header[26:30])
        f.seek(info.header_offset + 30 + name_length + extra_length)
        return info.compress_type, info.CRC, f.read(info.compress_size)


old, new = (zipfile.ZipFile(p) for p in sys.argv[1:3])
old_names, new_names = old.namelist(), new.namelist()
for name in old_names:
    if name not in new_names:
        print(name, "dropped")
    elif stored(sys.argv[1], old.getinfo(name)) == stored(sys.argv[2], new.getinfo(name)):
        print(name, "same")
    elif old.read(name) == new.read(name):
        print(name, "content")
    else:
        print(name, "changed")
for name in new_names:
    if name not in old_names:
        print(name, "added")
