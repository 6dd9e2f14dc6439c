#!/usr/bin/python3
"""The exported symbols of the audio disc library, from its interface
header.

usage: exports.py --map OUT HEADER    writes the linker version script that
                                      exports what HEADER marks SONWICK_API
                                      (members, vtables, type information)
                                      and hides everything else
       exports.py LIBRARY HEADER      checks the library's dynamic symbol
                                      table: nothing outside the interface,
                                      every marked class and function there

Symbols that sanitizers add to instrumented builds are ignored.
"""
import re
import subprocess
import sys

TOOL_PREFIXES = ("__asan", "___asan", "__odr_asan", "__tsan", "__ubsan", "__sanitizer",
                 "__sancov")


def interface(header):
    text = "\n".join(line for line in open(header, encoding="utf-8")
                     if not line.lstrip().startswith("#"))
    classes = set(re.findall(r"\bclass\s+SONWICK_API\s+(\w+)", text))
    functions = set(re.findall(r"\bSONWICK_API\s+[^;{(]*?\b(\w+)\s*\(", text))
    return classes, functions


def exported(library):
    out = subprocess.run(["nm", "-D", "--defined-only", "-C", library], check=True,
                         capture_output=True, text=True).stdout
    symbols = []
    for line in out.splitlines():
        parts = line.split(" ", 2)
        if len(parts) == 3:
            symbols.append(parts[2])
    return symbols


def owner(symbol, classes, functions):
    for prefix in ("typeinfo name for ", "typeinfo for ", "vtable for "):
        if symbol.startswith(prefix):
            name = symbol[len(prefix):]
            return name if name in classes else None
    head = symbol.split("(", 1)[0]
    name = head.split("::", 1)[0] if "::" in head else head
    if "::" in head and name in classes:
        return name
    if "::" not in head and "(" in symbol and name in functions:
        return name
    return None


def write_map(out, header):
    classes, functions = interface(header)
    lines = ["/* Generated from %s: only its SONWICK_API names are exported. */" % header,
             "{", "  global:", '    extern "C++" {']
    for name in sorted(classes):
        lines += ["      %s::*;" % name, '      "typeinfo for %s";' % name,
                  '      "typeinfo name for %s";' % name, '      "vtable for %s";' % name]
    for name in sorted(functions):
        lines.append("      %s?*;" % name)
    lines += ["    };", "  local: *;", "};", ""]
    text = "\n".join(lines)
    try:
        if open(out, encoding="utf-8").read() == text:
            return 0
    except OSError:
        pass
    with open(out, "w", encoding="utf-8") as f:
        f.write(text)
    return 0


def main():
    if sys.argv[1] == "--map":
        return write_map(sys.argv[2], sys.argv[3])
    library, header = sys.argv[1:3]
    classes, functions = interface(header)
    if not classes or not functions:
        print("no SONWICK_API declarations found in", header)
        return 1
    seen = set()
    stray = []
    for symbol in exported(library):
        if symbol.startswith(TOOL_PREFIXES):
            continue
        name = owner(symbol, classes, functions)
        if name is None:
            stray.append(symbol)
        else:
            seen.add(name)
    missing = sorted((classes | functions) - seen)
    for symbol in stray:
        print("exported outside the interface:", symbol)
    for name in missing:
        print("marked in the interface but not exported:", name)
    return 1 if stray or missing else 0


if __name__ == "__main__":
    sys.exit(main())
