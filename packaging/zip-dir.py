#!/usr/bin/env python3
"""Zips the files under DIR into ARCHIVE in name order, with each file's own
time (make-dist.sh sets them all to the last commit's), so that the archive
depends only on the files. Entries are named relative to DIR, under PREFIX/
when given. Executable files keep mode 0755, the others get 0644, as the
bundle tooling restores them when unpacking.

Usage: packaging/zip-dir.py DIR ARCHIVE [PREFIX]
"""
import os
import stat
import sys
import time
import zipfile


def main():
    top, archive = sys.argv[1], sys.argv[2]
    prefix = sys.argv[3] + "/" if len(sys.argv) > 3 else ""
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        for folder, dirs, files in os.walk(top):
            dirs.sort()
            for f in sorted(files):
                path = os.path.join(folder, f)
                name = prefix + os.path.relpath(path, top).replace(os.sep, "/")
                info = zipfile.ZipInfo(name, time.gmtime(os.path.getmtime(path))[:6])
                info.compress_type = zipfile.ZIP_DEFLATED
                info.create_system = 3
                executable = os.stat(path).st_mode & stat.S_IXUSR
                info.external_attr = (stat.S_IFREG | (0o755 if executable else 0o644)) << 16
                with open(path, "rb") as data:
                    z.writestr(info, data.read())


if __name__ == "__main__":
    main()
