#!/usr/bin/env python3
"""Writes Qt Designer forms (.ui) in the layout Designer itself saves them in.

    format-ui.py FILE...          rewrites each form in place
    format-ui.py --check FILE...  changes nothing; fails naming every form that differs

Designer's layout: the XML declaration with encoding "UTF-8", one element a line, one
space of indentation per level, an element holding only text on one line
(<string>Password</string>), an empty element closed in itself (<resources/>), attributes
in their written order, a newline after </ui>. Only the layout changes: elements,
attributes and texts stay as they are, so uic makes the same code of every form.
"""

import sys
import xml.etree.ElementTree as ET


def escape_text(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def escape_attribute(value):
    return escape_text(value).replace('"', "&quot;")


def start_tag(element):
    attributes = "".join(f' {name}="{escape_attribute(value)}"' for name, value in element.attrib.items())
    return f"<{element.tag}{attributes}"


def write(element, depth, lines):
    indent = " " * depth
    children = list(element)
    text = element.text or ""
    if children:
        if text.strip():
            raise ValueError(f"<{element.tag}> mixes text and elements")
        lines.append(f"{indent}{start_tag(element)}>")
        for child in children:
            if (child.tail or "").strip():
                raise ValueError(f"text after <{child.tag}>")
            write(child, depth + 1, lines)
        lines.append(f"{indent}</{element.tag}>")
    elif text:
        lines.append(f"{indent}{start_tag(element)}>{escape_text(text)}</{element.tag}>")
    else:
        lines.append(f"{indent}{start_tag(element)}/>")


def formatted(path):
    # Comments would be lost by the parser; Designer keeps none either.
    with open(path, encoding="utf-8") as source:
        if "<!--" in source.read():
            raise ValueError("holds a comment")
    root = ET.parse(path).getroot()
    lines = ['<?xml version="1.0" encoding="UTF-8"?>']
    write(root, 0, lines)
    return "\n".join(lines) + "\n"


def main(arguments):
    check = arguments[:1] == ["--check"]
    paths = arguments[1:] if check else arguments
    if not paths:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    differing = []
    for path in paths:
        try:
            text = formatted(path)
        except (ET.ParseError, ValueError) as error:
            print(f"{path}: {error}", file=sys.stderr)
            return 1
        with open(path, encoding="utf-8") as source:
            current = source.read()
        if current == text:
            continue
        if check:
            differing.append(path)
        else:
            with open(path, "w", encoding="utf-8") as target:
                target.write(text)
    if differing:
        print("not in Designer's layout (scripts/format-ui.py rewrites them):", file=sys.stderr)
        for path in differing:
            print(f"  {path}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
