#!/usr/bin/env python3
"""Writes the Windows zip's example client configurations: the Linux
examples with the paths of Windows (the program where README-windows.txt
puts it, the token file under %LOCALAPPDATA%), with CR LF line ends. Fails
when an example names a Linux path that it does not know how to translate.

Usage: packaging/windows-examples.py OUT_DIR EXAMPLE.json...
"""
import os
import sys

PATHS = (
    ("/usr/local/bin/kvar-mcp",
     r"C:\\Users\\operator\\AppData\\Local\\Programs\\kvar-mcp\\kvar-mcp.exe"),
    ("/home/operator/.config/kvar-mcp/token",
     r"C:\\Users\\operator\\AppData\\Local\\kvar-mcp\\token"),
)


def main():
    out = sys.argv[1]
    for source in sys.argv[2:]:
        with open(source, encoding="utf-8") as f:
            text = f.read()
        for linux, windows in PATHS:
            text = text.replace(linux, windows)
        for unix in ("/usr/", "/home/", "/Users/", "/etc/", "$HOME"):
            if unix in text:
                sys.exit(f"windows-examples: {source} names {unix}, which has no Windows path here")
        with open(os.path.join(out, os.path.basename(source)), "w", encoding="utf-8",
                  newline="\r\n") as f:
            f.write(text)


if __name__ == "__main__":
    main()
