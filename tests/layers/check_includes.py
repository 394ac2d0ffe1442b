#!/usr/bin/env python3
"""The layers of src/ include only downward: the system layer nothing above
it, the records only the system layer, and neither the kernels, the
workload nor the report the run control above them. Prints every include
that breaks a rule and exits 1 when there is one."""
import pathlib
import re
import sys

# Folder: the folders (besides itself) its files may include from; None
# for any.
ALLOWED = {
    "platform": set(),
    "state": {"platform"},
    # The model of the kernels' arithmetic shares nothing with the program.
    "model": set(),
    "kernels": {"platform", "state", "workload", "report"},
    "workload": {"platform", "state", "kernels", "report", "model"},
    "report": {"platform", "state"},
    "run": None,
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def layer_of(path, src):
    return path.relative_to(src).parts[0]


def main():
    src = pathlib.Path(sys.argv[1]).resolve()
    faults = []
    for source in sorted(src.rglob("*")):
        if source.suffix not in (".h", ".cpp"):
            continue
        layer = layer_of(source, src)
        if layer not in ALLOWED:
            faults.append(f"{source.relative_to(src)}: a folder without a layer")
            continue
        for name in INCLUDE.findall(source.read_text()):
            target = (source.parent / name).resolve()
            if not target.exists():
                faults.append(f"{source.relative_to(src)}: \"{name}\" does not exist")
                continue
            to = layer_of(target, src)
            allowed = ALLOWED[layer]
            if to != layer and allowed is not None and to not in allowed:
                faults.append(f"{source.relative_to(src)}: includes {to}/ (\"{name}\")")
    for fault in faults:
        print(fault)
    print(f"{len(faults)} includes break the layering" if faults else "layering holds")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
