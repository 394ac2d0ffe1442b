"""Reads what the Windows tests need from a PE file: its headers, its data
directories and the bytes at a relative virtual address (RVA). Only the
standard library; a malformed file raises ValueError."""
import struct

DIRECTORY_IMPORT = 1
DIRECTORY_RESOURCE = 2
DIRECTORY_EXCEPTION = 3


class PeImage:
    def __init__(self, path):
        self.data = open(path, "rb").read()
        if self.data[:2] != b"MZ":
            raise ValueError("no MZ header")
        (pe,) = struct.unpack_from("<I", self.data, 0x3C)
        if self.data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        (self.machine, sections, self.timestamp, _, _, optional_size,
         self.characteristics) = struct.unpack_from("<HHIIIHH", self.data, pe + 4)
        optional = pe + 24
        magic = struct.unpack_from("<H", self.data, optional)[0]
        self.entry_point = struct.unpack_from("<I", self.data, optional + 16)[0]
        self.dll_characteristics = struct.unpack_from("<H", self.data, optional + 70)[0]
        if magic == 0x20B:  # PE32+
            self.image_base = struct.unpack_from("<Q", self.data, optional + 24)[0]
            self.pointer_size = 8
            count_at = optional + 108
        elif magic == 0x10B:  # PE32
            self.image_base = struct.unpack_from("<I", self.data, optional + 28)[0]
            self.pointer_size = 4
            count_at = optional + 92
        else:
            raise ValueError(f"unknown optional header magic {magic:#x}")
        (count,) = struct.unpack_from("<I", self.data, count_at)
        self.directories = [struct.unpack_from("<II", self.data, count_at + 4 + 8 * i)
                            for i in range(count)]
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            name, virtual_size, rva, raw_size, raw_at = struct.unpack_from(
                "<8sIIII", self.data, table + 40 * i)
            self.sections.append((name.rstrip(b"\0").decode(), rva,
                                  max(virtual_size, raw_size), raw_at, raw_size))

    def directory(self, index):
        """(rva, size) of a data directory; (0, 0) when it is absent."""
        return self.directories[index] if index < len(self.directories) else (0, 0)

    def read(self, rva, size):
        for _, start, length, raw_at, raw_size in self.sections:
            if start <= rva and rva + size <= start + length:
                offset = rva - start
                if offset + size > raw_size:
                    raise ValueError(f"RVA {rva:#x}: beyond the section's data")
                return self.data[raw_at + offset:raw_at + offset + size]
        raise ValueError(f"RVA {rva:#x} (+{size}) lies in no section")

    def c_string(self, rva):
        text = b""
        while not text.endswith(b"\0"):
            text += self.read(rva + len(text), 1)
        return text[:-1].decode("ascii")

    def imports(self):
        """{(dll in lower case, function): address of its import slot}."""
        slots = {}
        rva, size = self.directory(DIRECTORY_IMPORT)
        at = rva
        while size:
            lookup, _, _, name, first_slot = struct.unpack("<IIIII", self.read(at, 20))
            if not name:
                break
            dll = self.c_string(name).lower()
            table = lookup or first_slot
            fmt, flag = ("<Q", 1 << 63) if self.pointer_size == 8 else ("<I", 1 << 31)
            for index in range(1 << 16):
                (entry,) = struct.unpack(fmt, self.read(table + index * self.pointer_size,
                                                        self.pointer_size))
                if not entry:
                    break
                if not entry & flag:
                    function = self.c_string(entry + 2)
                    slots[(dll, function)] = (self.image_base + first_slot +
                                              index * self.pointer_size)
            at += 20
        return slots
