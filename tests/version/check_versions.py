#!/usr/bin/env python3
"""One version everywhere.

1. The derivation (cmake/version.cmake) on small changelogs of its own: a
   release heading gives that release; "Unreleased" gives the next minor
   version as X.Y.Z-dev, never the release below it; a changelog without a
   usable first heading stops the configure.
2. The build: `kvar-mcp --version` and the CMake project version agree with
   the version derived from the real CHANGELOG.md.
3. With --dist, the release files of `make dist`: the file names, the Debian
   package's Version (X.Y.Z~dev-1 for a development version), the programs
   inside the tarball, the Debian package and the bundle, the manual pages,
   the bundle's manifest.json and server.json all carry that version.

Usage: check_versions.py --cmake CMAKE --source DIR --mcp KVAR_MCP --build-dir DIR [--dist DIR]
Exit status 0 when everything agrees.
"""
import argparse
import gzip
import json
import os
import re
import subprocess
import sys
import tempfile
import zipfile

failures = []


def check(ok, what):
    if ok:
        print(f"ok: {what}")
    else:
        print(f"FAILED: {what}", file=sys.stderr)
        failures.append(what)


def derive(cmake, script, changelog_text):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "CHANGELOG.md")
        with open(path, "w", encoding="utf-8") as f:
            f.write(changelog_text)
        done = subprocess.run([cmake, f"-DCHANGELOG={path}", "-P", script],
                              capture_output=True, text=True, timeout=60)
        return (done.stdout.strip() if done.returncode == 0 else None), done.stderr


DERIVATIONS = [
    # (what, changelog, version or None for a refused changelog)
    ("a dated release", "# Changelog\n\n## 0.11.0 - 2027-01-01\n\n- x\n\n## 0.10.9\n", "0.11.0"),
    ("a release without a date", "## 2.3.4\n", "2.3.4"),
    ("work after a release", "# Changelog\n\n## Unreleased\n\n### Added\n- y\n\n"
     "## 0.11.0 - 2027-01-01\n\n- x\n", "0.12.0-dev"),
    ("work after a release with a two-digit minor", "## Unreleased\n\n## 1.9.3\n", "1.10.0-dev"),
    ("Unreleased without a release below", "## Unreleased\n\n- y\n", None),
    ("a first heading that is neither", "## Next\n\n## 0.11.0\n", None),
    ("a release under Unreleased that is not X.Y.Z", "## Unreleased\n\n## 0.11\n", None),
    ("no heading at all", "# Changelog\n\nnothing yet\n", None),
]


def debian_form(version):
    return version.replace("-dev", "~dev") + "-1"


def program_version(path, wine=False):
    argv = (["wine", path] if wine else [path]) + ["--version"]
    done = subprocess.run(argv, capture_output=True, text=True, timeout=120)
    return done.stdout.replace("\r", "").strip()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--mcp", required=True)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--dist")
    opts = parser.parse_args()
    script = os.path.join(opts.source, "cmake", "version.cmake")

    for what, text, expected in DERIVATIONS:
        got, err = derive(opts.cmake, script, text)
        if expected is None:
            check(got is None and "version:" in err, f"derivation refuses {what}")
        else:
            check(got == expected, f"derivation of {what}: {got} (expected {expected})")

    # Debian's form of a development version sorts after the release it
    # follows and before the release it leads to.
    for earlier, later in (("0.11.0-1", debian_form("0.12.0-dev")),
                           (debian_form("0.12.0-dev"), "0.12.0-1")):
        done = subprocess.run(["dpkg", "--compare-versions", earlier, "lt", later])
        check(done.returncode == 0, f"dpkg sorts {earlier} before {later}")

    with open(os.path.join(opts.source, "CHANGELOG.md"), encoding="utf-8") as f:
        version, _ = derive(opts.cmake, script, f.read())
    check(version is not None, f"CHANGELOG.md gives the version {version}")
    if version is None:
        return 1
    check(program_version(opts.mcp) == f"kvar-mcp {version}", "kvar-mcp --version of the build")
    with open(os.path.join(opts.build_dir, "CMakeCache.txt"), encoding="utf-8") as f:
        cache = f.read()
    project = re.search(r"^CMAKE_PROJECT_VERSION:STATIC=(.*)$", cache, re.M)
    check(project is not None and project.group(1) == version.removesuffix("-dev"),
          f"the CMake project version {project.group(1) if project else None}")

    if opts.dist:
        check_dist(opts.dist, version)
    if failures:
        print(f"version check: {len(failures)} disagreements", file=sys.stderr)
        return 1
    print(f"version check: everything says {version}")
    return 0


def check_dist(dist, version):
    arch = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                          check=True).stdout.strip()
    deb = os.path.join(dist, f"kvar-mcp_{debian_form(version)}_{arch}.deb")
    tarball = os.path.join(dist, f"kvar-mcp-{version}-linux-{os.uname().machine}.tar.gz")
    zipped = os.path.join(dist, f"kvar-mcp-{version}-windows-x86_64.zip")
    bundle = os.path.join(dist, f"kvar-mcp-{version}.mcpb")
    for path in (deb, tarball, zipped, bundle, os.path.join(dist, "server.json")):
        check(os.path.isfile(path), f"{os.path.basename(path)} is in {dist}")
    if failures:
        return
    field = subprocess.run(["dpkg-deb", "--field", deb, "Version"], capture_output=True,
                           text=True, check=True).stdout.strip()
    check(field == debian_form(version), f"the Debian package's Version {field}")

    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run(["dpkg-deb", "-x", deb, os.path.join(tmp, "deb")], check=True)
        check(program_version(os.path.join(tmp, "deb/usr/bin/kvar-mcp")) == f"kvar-mcp {version}",
              "the Debian package's kvar-mcp --version")
        roff_version = version.replace("-", "\\-")
        for page in ("kvar-mcp", "kvar-devshard", "kvar-mcp-tunnel"):
            with gzip.open(os.path.join(tmp, f"deb/usr/share/man/man1/{page}.1.gz"), "rt") as f:
                head = f.read(4000)
            check(f'"kvar\\-mcp {roff_version}"' in head, f"the manual page {page}(1)")
        subprocess.run(["tar", "-xzf", tarball, "-C", tmp], check=True)
        tree = os.path.join(tmp, os.path.basename(tarball).removesuffix(".tar.gz"))
        check(program_version(os.path.join(tree, "bin/kvar-mcp")) == f"kvar-mcp {version}",
              "the tarball's kvar-mcp --version")
        with zipfile.ZipFile(bundle) as z:
            z.extractall(os.path.join(tmp, "bundle"))
        linux = os.path.join(tmp, "bundle/server/linux-x86_64/kvar-mcp")
        os.chmod(linux, 0o755)
        check(program_version(linux) == f"kvar-mcp {version}", "the bundle's kvar-mcp --version")
        with open(os.path.join(tmp, "bundle/manifest.json"), encoding="utf-8") as f:
            manifest = json.load(f)
        check(manifest["version"] == version, f"the bundle's manifest.json version {manifest['version']}")

    with open(os.path.join(dist, "server.json"), encoding="utf-8") as f:
        entry = json.load(f)
    check(entry["version"] == version, f"server.json's version {entry['version']}")
    check(all(p.get("version") == version for p in entry["packages"]),
          "server.json's package version")


if __name__ == "__main__":
    sys.exit(main())
