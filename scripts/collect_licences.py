#!/usr/bin/env python3
"""Lists the system packages whose libraries the player links or loads, for
the about page's licences.

Every library the given programs and libraries need (as the loader resolves
them), the libraries the player opens at run time by name, the Qt plugins it
loads and the plugins of the QML modules its QML files import are mapped to
the Debian packages that installed them, and the packages to their source
package. The index written holds one line per source package:

    <source package>\t<its copyright file, below /usr/share>

sorted by name. The texts themselves are read when the page lists them, from
the files the packages installed, so they always match what is installed.
Files of the build tree and files no package owns are left out; without dpkg
the index is empty.

    collect_licences.py --out FILE --qt-plugins DIR --qt-qml DIR
        [--plugins CATEGORY ...] [--qml-sources DIR ...] [--dlopen SONAME ...]
        [--exclude DIR ...] --programs FILE ...
"""
import argparse
import os
import re
import shutil
import subprocess
import sys

IMPORT = re.compile(r"^\s*import\s+(Qt[A-Za-z0-9_.]*)", re.MULTILINE)


def qml_imports(folders):
    """The Qt QML modules the QML files below `folders` import (test files
    left out)."""
    modules = set()
    for folder in folders:
        for top, dirs, files in os.walk(folder):
            dirs[:] = [d for d in dirs if not d.startswith(".") and d != "build" and "test" not in d.lower()]
            for name in files:
                if not name.endswith(".qml") or "test" in name.lower():
                    continue
                with open(os.path.join(top, name), encoding="utf-8", errors="replace") as f:
                    modules.update(IMPORT.findall(f.read()))
    return sorted(modules)


def shared_objects(folder, depth):
    """The shared objects in `folder` and, `depth` levels down, its subfolders."""
    found = []
    if not os.path.isdir(folder):
        return found
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if os.path.isdir(path) and depth > 0:
            found += shared_objects(path, depth - 1)
        elif name.endswith(".so") or ".so." in name:
            found.append(path)
    return found


def resolve_soname(soname):
    """Where the loader finds `soname` (the 64-bit one), or None."""
    try:
        out = subprocess.run(["ldconfig", "-p"], capture_output=True, text=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return None
    for line in out.splitlines():
        match = re.match(r"\s*(\S+)\s+\(([^)]*)\)\s+=>\s+(\S+)", line)
        if match and match.group(1) == soname and "x86-64" in match.group(2):
            return match.group(3)
    return None


def needed_libraries(files):
    """`files` and every library the loader resolves for them."""
    found = set()
    for path in files:
        found.add(os.path.realpath(path))
        run = subprocess.run(["ldd", path], capture_output=True, text=True)
        for line in run.stdout.splitlines():
            line = line.strip()
            match = re.search(r"=>\s+(/\S+)", line) or re.match(r"(/\S+)\s+\(", line)
            if match:
                found.add(os.path.realpath(match.group(1)))
    return found


def owning_packages(paths):
    """Package names (without the architecture) for the paths dpkg knows."""
    owners = {}
    candidates = {}
    for path in paths:
        forms = {path}
        # Merged /usr: the package may list the file under /lib or /usr/lib.
        if path.startswith("/usr/lib/"):
            forms.add(path[len("/usr"):])
        elif path.startswith("/lib/"):
            forms.add("/usr" + path)
        for form in forms:
            candidates[form] = path
    if not candidates:
        return owners
    run = subprocess.run(["dpkg", "-S"] + sorted(candidates), capture_output=True, text=True)
    for line in run.stdout.splitlines():
        if line.startswith("diversion ") or ": " not in line:
            continue
        packages, path = line.split(": ", 1)
        original = candidates.get(path.strip())
        if original is None:
            continue
        for package in packages.split(", "):
            owners.setdefault(original, set()).add(package.split(":")[0])
    return owners


def source_packages(packages):
    """{binary package: source package}."""
    if not packages:
        return {}
    run = subprocess.run(["dpkg-query", "-W", "-f=${Package}\t${source:Package}\n"] + sorted(packages),
                         capture_output=True, text=True)
    sources = {}
    for line in run.stdout.splitlines():
        parts = line.split("\t")
        if len(parts) == 2 and parts[0]:
            sources[parts[0]] = parts[1] or parts[0]
    return sources


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--qt-plugins", default="")
    parser.add_argument("--qt-qml", default="")
    parser.add_argument("--plugins", nargs="*", default=[])
    parser.add_argument("--qml-sources", nargs="*", default=[])
    parser.add_argument("--dlopen", nargs="*", default=[])
    parser.add_argument("--exclude", nargs="*", default=[])
    parser.add_argument("--programs", nargs="*", default=[])
    args = parser.parse_args()

    lines = []
    if shutil.which("dpkg") and shutil.which("dpkg-query"):
        files = [f for f in args.programs if os.path.exists(f)]
        for soname in args.dlopen:
            path = resolve_soname(soname)
            if path:
                files.append(path)
            else:
                print(f"collect_licences: {soname} is not installed", file=sys.stderr)
        for category in args.plugins:
            files += shared_objects(os.path.join(args.qt_plugins, category), 0)
        for module in qml_imports(args.qml_sources):
            files += shared_objects(os.path.join(args.qt_qml, *module.split(".")), 1)
        excluded = [os.path.realpath(d) + os.sep for d in args.exclude]
        libraries = {p for p in needed_libraries(files) if not any(p.startswith(d) for d in excluded)}
        owners = owning_packages(libraries)
        sources = source_packages({p for packages in owners.values() for p in packages})
        by_source = {}
        for package, source in sources.items():
            by_source.setdefault(source, set()).add(package)
        for source in sorted(by_source):
            for package in sorted(by_source[source]):
                copyright = f"doc/{package}/copyright"
                if os.path.isfile(os.path.join("/usr/share", copyright)):
                    lines.append(f"{source}\t{copyright}\n")
                    break
            else:
                print(f"collect_licences: no copyright file for {source}", file=sys.stderr)
    else:
        print("collect_licences: no dpkg here; the index lists nothing", file=sys.stderr)

    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    text = "".join(lines)
    # Written only when it changes, so that what depends on it is not redone.
    try:
        with open(args.out, encoding="utf-8") as f:
            if f.read() == text:
                return 0
    except OSError:
        pass
    with open(args.out, "w", encoding="utf-8") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
