#!/usr/bin/python3
"""Reads the manifest and the version resource out of built Windows
programs and checks them.

    check_resources.py VERSION LICENSE PROGRAM.exe...

The manifest: resource 1 of type RT_MANIFEST; well-formed UTF-8 XML; every
element in its namespace and place as the manifest schema has it (assembly
in asm.v1 with manifestVersion 1.0; an assemblyIdentity whose version is
VERSION and whose architecture is the program's; trustInfo, security,
requestedPrivileges and requestedExecutionLevel asInvoker in asm.v2, which
Windows XP reads; compatibility in compatibility.v1 naming exactly the
systems from Vista to 10). The version resource: VS_FIXEDFILEINFO with file
and product version VERSION, an application; the strings' versions,
product name, file name and a copyright line that is the licence's, with
MIT. Exits 1 naming every fault.
"""
import re
import struct
import sys
import xml.etree.ElementTree as ElementTree
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from pe_image import DIRECTORY_RESOURCE, PeImage  # noqa: E402

RT_VERSION, RT_MANIFEST = 16, 24
ASM_V1 = "urn:schemas-microsoft-com:asm.v1"
ASM_V2 = "urn:schemas-microsoft-com:asm.v2"
COMPATIBILITY = "urn:schemas-microsoft-com:compatibility.v1"
SUPPORTED_OS = {
    "{e2011457-1546-43c5-a5fe-008deee3d3f0}",  # Vista
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  # 7
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  # 8
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  # 8.1
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  # 10 and 11
}
ARCHITECTURES = {0x14C: "x86", 0x8664: "amd64"}
FIXED_FILE_INFO_SIGNATURE = 0xFEEF04BD
VFT_APP = 1

# The manifest's elements: each one's allowed children, namespace included.
SCHEMA = {
    f"{{{ASM_V1}}}assembly": {f"{{{ASM_V1}}}assemblyIdentity", f"{{{ASM_V1}}}description",
                             f"{{{ASM_V2}}}trustInfo", f"{{{COMPATIBILITY}}}compatibility"},
    f"{{{ASM_V1}}}assemblyIdentity": set(),
    f"{{{ASM_V1}}}description": set(),
    f"{{{ASM_V2}}}trustInfo": {f"{{{ASM_V2}}}security"},
    f"{{{ASM_V2}}}security": {f"{{{ASM_V2}}}requestedPrivileges"},
    f"{{{ASM_V2}}}requestedPrivileges": {f"{{{ASM_V2}}}requestedExecutionLevel"},
    f"{{{ASM_V2}}}requestedExecutionLevel": set(),
    f"{{{COMPATIBILITY}}}compatibility": {f"{{{COMPATIBILITY}}}application"},
    f"{{{COMPATIBILITY}}}application": {f"{{{COMPATIBILITY}}}supportedOS"},
    f"{{{COMPATIBILITY}}}supportedOS": set(),
}


def resources(image):
    """{(type, id): [data, ...]} of the resources with numeric type and id."""
    base, size = image.directory(DIRECTORY_RESOURCE)
    if size == 0:
        return {}
    tree = image.read(base, size)

    def entries(offset):
        named, numbered = struct.unpack_from("<HH", tree, offset + 12)
        for i in range(named + numbered):
            name, target = struct.unpack_from("<II", tree, offset + 16 + 8 * i)
            yield (None if name & 0x80000000 else name), target

    found = {}
    for kind, kind_target in entries(0):
        for number, number_target in entries(kind_target & 0x7FFFFFFF):
            for _, leaf in entries(number_target & 0x7FFFFFFF):
                rva, length = struct.unpack_from("<II", tree, leaf & 0x7FFFFFFF)
                found.setdefault((kind, number), []).append(image.read(rva, length))
    return found


def manifest_faults(text, version, architecture):
    faults = []
    if not text.startswith(b'<?xml version="1.0" encoding="UTF-8"'):
        faults.append("manifest: no XML declaration saying UTF-8")
    try:
        root = ElementTree.fromstring(text)
    except ElementTree.ParseError as error:
        return faults + [f"manifest: not well-formed XML: {error}"]

    def walk(element, path):
        if element.tag not in SCHEMA:
            faults.append(f"manifest: {path}/{element.tag}: no such element here")
            return
        for child in element:
            if child.tag not in SCHEMA[element.tag]:
                faults.append(f"manifest: {child.tag} may not stand in {element.tag}")
            walk(child, f"{path}/{element.tag}")

    if root.tag != f"{{{ASM_V1}}}assembly":
        return faults + [f"manifest: root {root.tag}, not assembly in {ASM_V1}"]
    walk(root, "")
    if root.get("manifestVersion") != "1.0":
        faults.append("manifest: manifestVersion is not 1.0")

    def one(path):
        found = root.findall(path, {"v1": ASM_V1, "v2": ASM_V2, "c": COMPATIBILITY})
        if len(found) != 1:
            faults.append(f"manifest: {len(found)} elements {path}, not one")
            return {}
        return found[0].attrib

    identity = one("v1:assemblyIdentity")
    expected = {"type": "win32", "name": "korvantbus", "version": f"{version}.0",
                "processorArchitecture": architecture}
    if identity and identity != expected:
        faults.append(f"manifest: assemblyIdentity {identity}, expected {expected}")
    level = one("v2:trustInfo/v2:security/v2:requestedPrivileges/v2:requestedExecutionLevel")
    if level and level != {"level": "asInvoker", "uiAccess": "false"}:
        faults.append(f"manifest: requestedExecutionLevel {level}")
    systems = [e.get("Id") for e in root.iterfind("c:compatibility/c:application/c:supportedOS",
                                                  {"c": COMPATIBILITY})]
    if sorted(systems) != sorted(SUPPORTED_OS):
        faults.append(f"manifest: supportedOS {systems}, expected Vista, 7, 8, 8.1 and 10")
    return faults


def version_node(data, at):
    """(key, value bytes, text, children) of one node of a VS_VERSIONINFO
    tree, and the node's length."""
    length, value_length, is_text = struct.unpack_from("<HHH", data, at)
    key_end = at + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[at + 6:key_end].decode("utf-16-le")
    position = (key_end + 2 + 3) & ~3
    value_bytes = value_length * 2 if is_text else value_length
    value = data[position:position + value_bytes]
    text = value.decode("utf-16-le").split("\0")[0] if is_text else None
    position = (position + value_bytes + 3) & ~3
    children = []
    while position < at + length:
        child, child_length = version_node(data, position)
        children.append(child)
        position = (position + child_length + 3) & ~3
    return (key, value, text, children), length


def version_faults(data, version, copyright_line):
    faults = []
    (key, fixed, _, children), _ = version_node(data, 0)
    if key != "VS_VERSION_INFO" or len(fixed) != 52:
        return [f"version: root {key!r} with {len(fixed)} bytes of fixed information"]
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", fixed)
    file_type = struct.unpack_from("<I", fixed, 36)[0]
    numbers = tuple(int(n) for n in version.split(".")) + (0,)
    for name, ms, ls in (("file", file_ms, file_ls), ("product", product_ms, product_ls)):
        found = (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
        if found != numbers:
            faults.append(f"version: {name} version {found}, expected {numbers}")
    if signature != FIXED_FILE_INFO_SIGNATURE or file_type != VFT_APP:
        faults.append(f"version: signature {signature:#x}, file type {file_type}")
    strings, translations = {}, []
    for block_key, _, _, blocks in children:
        for table_key, table_value, _, values in blocks:
            if block_key == "StringFileInfo":
                strings.update({k: t for k, _, t, _ in values})
                strings["(table)"] = table_key
            elif block_key == "VarFileInfo" and table_key == "Translation":
                translations.append(struct.unpack("<HH", table_value[:4]))
    expected = {"FileVersion": version, "ProductVersion": version, "ProductName": "korvantbus",
                "OriginalFilename": "korvantbus.exe"}
    for name, value in expected.items():
        if strings.get(name) != value:
            faults.append(f"version: {name} {strings.get(name)!r}, expected {value!r}")
    legal = strings.get("LegalCopyright", "")
    if copyright_line not in legal or "MIT" not in legal:
        faults.append(f"version: LegalCopyright {legal!r} lacks {copyright_line!r} or MIT")
    table = strings.get("(table)", "")
    if not re.fullmatch(r"[0-9A-Fa-f]{8}", table) or \
            (int(table[:4], 16), int(table[4:], 16)) not in translations:
        faults.append(f"version: string table {table!r} not among translations {translations}")
    return faults


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    version, licence, programs = sys.argv[1], sys.argv[2], sys.argv[3:]
    copyright_line = next(line.strip() for line in open(licence)
                          if line.startswith("Copyright "))
    failed = False
    for program in programs:
        image = PeImage(program)
        found = resources(image)
        faults = []
        manifests = found.get((RT_MANIFEST, 1), [])
        if len(manifests) != 1 or len([k for k in found if k[0] == RT_MANIFEST]) != 1:
            faults.append(f"{len(manifests)} manifests as resource 1, and "
                          f"{len([k for k in found if k[0] == RT_MANIFEST])} in all; one expected")
        else:
            faults += manifest_faults(manifests[0], version,
                                      ARCHITECTURES.get(image.machine, "?"))
        versions = found.get((RT_VERSION, 1), [])
        if len(versions) != 1:
            faults.append(f"{len(versions)} version resources; one expected")
        else:
            faults += version_faults(versions[0], version, copyright_line)
        for fault in faults:
            print(f"{program}: {fault}")
        print(f"{program}: {len(faults)} faults")
        failed = failed or bool(faults)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
