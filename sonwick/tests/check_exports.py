#!/usr/bin/python3
"""Checks the dynamic symbol table of the audio disc library against its
interface header.

usage: check_exports.py LIBRARY HEADER

Every symbol the library defines and exports must belong to a class or
function that the header marks SONWICK_API (members, vtables, type
information), and every marked class and function must be exported.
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


def main():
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
