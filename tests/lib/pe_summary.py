#!/usr/bin/env python3
"""The one reader of Windows modules for the checks (tests/module_headers.sh, the release
package's check). Prints one line:
machine=<i386|x86-64> subsystem=<n> aslr=<0|1> dep=<0|1> relocations=<0|1> bytes=<n>
version=<a.b.c.d> product=<name> imports=<DLL,...> exports=<name,...>
Imports and exports are sorted; the version is the fixed file version; relocations=1 for a
module that keeps a base relocation section."""
import struct
import sys

MACHINES = {0x14C: "i386", 0x8664: "x86-64"}


def summary(data):
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE file")
    machine, sections, _, _, _, optional_size, characteristics = struct.unpack_from("<HHIIIHH", data, pe + 4)
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    subsystem, dll_characteristics = struct.unpack_from("<HH", data, optional + 68)
    directories = optional + (96 if magic == 0x10B else 112)

    section_table = optional + optional_size
    spans = [struct.unpack_from("<IIII", data, section_table + 40 * i + 8) for i in range(sections)]

    def offset(rva):
        for size, address, raw_size, raw in spans:
            if address <= rva < address + max(size, raw_size):
                return raw + rva - address
        raise ValueError("rva %#x outside the sections" % rva)

    def text(rva):
        at = offset(rva)
        return data[at:data.index(b"\0", at)].decode("ascii")

    def directory(index):
        return struct.unpack_from("<II", data, directories + 8 * index)

    exports = []
    export_rva, export_size = directory(0)
    if export_size:
        at = offset(export_rva)
        count = struct.unpack_from("<I", data, at + 24)[0]
        names = struct.unpack_from("<I", data, at + 32)[0]
        exports = [text(struct.unpack_from("<I", data, offset(names) + 4 * i)[0]) for i in range(count)]

    imports = []
    import_rva, import_size = directory(1)
    if import_size:
        at = offset(import_rva)
        while True:
            descriptor = struct.unpack_from("<IIIII", data, at)
            if not any(descriptor):
                break
            imports.append(text(descriptor[3]))
            at += 20

    version = "none"
    fixed = data.find(struct.pack("<I", 0xFEEF04BD))
    if fixed >= 0:
        high, low = struct.unpack_from("<II", data, fixed + 8)
        version = "%d.%d.%d.%d" % (high >> 16, high & 0xFFFF, low >> 16, low & 0xFFFF)

    product = "none"
    key = "ProductName\0".encode("utf-16-le")
    at = data.find(key)
    if at >= 0:
        at += len(key)
        while data[at:at + 2] == b"\0\0":
            at += 2
        end = at
        while data[end:end + 2] != b"\0\0":
            end += 2
        product = data[at:end].decode("utf-16-le")

    relocations_stripped = characteristics & 0x0001
    relocations = not relocations_stripped and directory(5)[1] > 0
    return ("machine=%s subsystem=%d aslr=%d dep=%d relocations=%d bytes=%d version=%s product=%s "
            "imports=%s exports=%s") % (
        MACHINES.get(machine, hex(machine)), subsystem, bool(dll_characteristics & 0x0040),
        bool(dll_characteristics & 0x0100), relocations, len(data), version, product.replace(" ", "_"),
        ",".join(sorted(imports, key=str.lower)), ",".join(sorted(exports)))


if __name__ == "__main__":
    with open(sys.argv[1], "rb") as module:
        print(summary(module.read()))
