#!/usr/bin/env python3
"""Checks that the layers include only downward.

- each layer of player/ includes only itself and the layers below it:
  foundation, domain, l10n (the message catalogue, locale resolution and the
  formatters of domain values), core, then formatters (the formatters of
  core's values), presentation and runner;
- native/ never includes player/ (the native library's modules stand alone);
- packages/ never include player/, save the dependencies listed in
  PACKAGE_DEPENDENCIES below, which each package's build links on purpose;
- a package that builds on a layer of player/ is included only from the
  layers above it (no cycle through a package).

The packages are libraries of App (the glass kit, the HDR surface client,
casting). Each sits on the lowest layer it needs: vitreon on foundation's
async kit, channels and inherited scopes (core's theme builds on it);
lumaplane wraps the engine's VideoPlayer and follows the application's
lifecycle states, so it sits on core, and only presentation uses it;
beamlane needs nothing of player/.

Includes are read from "#include" lines; a relative include is resolved
against the including file's folder first. Usage:
check_layering.py <source root>; prints each crossing and exits 1 when there
is any.
"""
import os
import re
import sys

SUFFIXES = (".cpp", ".h", ".hpp", ".cc", ".mm")
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.M)

# The folders of player/ that a package links to today, by package. Anything
# else of player/ included from a package is a crossing.
PACKAGE_DEPENDENCIES = {
    "packages/beamlane/": (
        "player/foundation/async/",
        "player/foundation/http/",
        "player/foundation/json/",
    ),
    "packages/vitreon/": (
        "player/foundation/async/",
        "player/foundation/channels/",
        "player/foundation/inherited_scope/",
    ),
    "packages/lumaplane/": (
        "player/foundation/async/",
        "player/foundation/channels/",
        "player/core/player/engine/",
        "player/core/lifecycle/",
    ),
}


# The layers of player/ from the bottom up. The catalogue sits below core,
# which words its notices and reports from it; the formatters of core's values
# stand with presentation and runner, their only users.
LAYERS = (
    ("player/foundation/",),
    ("player/domain/",),
    ("player/l10n/",),
    ("player/core/",),
    ("player/formatters/", "player/presentation/", "player/runner/"),
)


def layer_of(path: str) -> int | None:
    for rank, prefixes in enumerate(LAYERS):
        if path.startswith(prefixes):
            return rank
    return None


def package_base(package: str) -> int | None:
    """The highest layer a package builds on (none: it needs nothing of player/)."""
    ranks = [layer_of(d) for d in PACKAGE_DEPENDENCIES.get(package, ())]
    ranks = [r for r in ranks if r is not None]
    return max(ranks) if ranks else None


def resolve(root: str, source: str, included: str) -> str:
    """The include as a path from the root (unchanged when it is not a file of the tree)."""
    beside = os.path.normpath(os.path.join(os.path.dirname(source), included))
    if os.path.isfile(os.path.join(root, beside)) and not beside.startswith(".."):
        return beside.replace(os.sep, "/")
    return included


def crossing(source: str, included: str) -> str | None:
    source_rank, included_rank = layer_of(source), layer_of(included)
    if source_rank is not None and included_rank is not None and included_rank > source_rank:
        return "a layer of player/ includes one above it"
    if included.startswith("packages/") and layer_of(source) is not None:
        package = "/".join(included.split("/")[:2]) + "/"
        base = package_base(package)
        if base is not None and layer_of(source) <= base:
            return "a layer includes a package that builds on it"
    if source.startswith("native/") and included.startswith("player/"):
        return "a native module includes player/"
    if source.startswith("packages/") and included.startswith("player/"):
        for package, allowed in PACKAGE_DEPENDENCIES.items():
            if source.startswith(package) and included.startswith(allowed):
                return None
        return "a package includes player/"
    return None


def scan(root: str) -> list[str]:
    found = []
    for top in ("player", "native", "packages"):
        for folder, _, files in os.walk(os.path.join(root, top)):
            for name in sorted(files):
                if not name.endswith(SUFFIXES):
                    continue
                path = os.path.join(folder, name)
                source = os.path.relpath(path, root).replace(os.sep, "/")
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for match in INCLUDE.finditer(text):
                    included = resolve(root, source, match.group(1))
                    reason = crossing(source, included)
                    if reason:
                        line = text.count("\n", 0, match.start()) + 1
                        found.append(f"{source}:{line}: includes {included} ({reason})")
    return found


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[0], file=sys.stderr)
        return 2
    found = scan(sys.argv[1])
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} includes cross a layer")
        return 1
    print("every include points down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
