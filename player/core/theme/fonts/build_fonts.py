#!/usr/bin/python3
"""Builds the application's fonts into OUT_DIR:

- Outfit (display face) from the npm package @fontsource/outfit, converted
  from WOFF to TrueType;
- "Inter Tabular": Inter (Debian's fonts-inter) whose digits are its
  tabular-width glyphs, for text that sets figures in columns;
- Outfit-LICENSE.txt: Outfit's licence text from the same package, for the
  about page's licences.

Every output file is always written: when a source cannot be had (no npm, no
network, no fonts-inter) the file is left empty with a warning, and the
application falls back to the system's fonts for it.
"""
import os
import shutil
import subprocess
import sys

OUTFIT_VERSION = "5.3.0"
WEIGHTS = [(400, "Regular"), (500, "Medium"), (600, "SemiBold"), (700, "Bold")]
INTER_DIR = "/usr/share/fonts/opentype/inter"


def warn(text):
    print(f"build_fonts: {text}", file=sys.stderr)


def empty(path):
    open(path, "wb").close()


def fetch_outfit(cache):
    files = os.path.join(cache, "node_modules", "@fontsource", "outfit", "files")
    if os.path.isdir(files):
        return files
    npm = shutil.which("npm")
    if not npm:
        warn("npm is missing: Outfit is not built")
        return None
    os.makedirs(cache, exist_ok=True)
    result = subprocess.run(
        [npm, "install", "--prefix", cache, "--no-audit", "--no-fund", "--no-save",
         f"@fontsource/outfit@{OUTFIT_VERSION}"],
        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, timeout=300)
    if result.returncode != 0 or not os.path.isdir(files):
        warn("npm could not fetch @fontsource/outfit: " + result.stderr.strip()[-300:])
        return None
    return files


def build_outfit(out_dir, cache):
    from fontTools.ttLib import TTFont
    files = fetch_outfit(cache)
    for weight, style in WEIGHTS:
        target = os.path.join(out_dir, f"Outfit-{style}.ttf")
        source = files and os.path.join(files, f"outfit-latin-{weight}-normal.woff")
        if not source or not os.path.exists(source):
            empty(target)
            continue
        font = TTFont(source)
        font.flavor = None
        font.save(target)


def copy_outfit_licence(out_dir, cache):
    target = os.path.join(out_dir, "Outfit-LICENSE.txt")
    source = os.path.join(cache, "node_modules", "@fontsource", "outfit", "LICENSE")
    if os.path.exists(source):
        shutil.copyfile(source, target)
    else:
        warn("no licence text for Outfit")
        empty(target)


def tabular_digits(font):
    """Maps each digit glyph to its tabular form through the tnum feature."""
    cmap = font.getBestCmap()
    digits = {cmap[ord(c)] for c in "0123456789" if ord(c) in cmap}
    mapping = {}
    gsub = font["GSUB"].table
    for record in gsub.FeatureList.FeatureRecord:
        if record.FeatureTag != "tnum":
            continue
        for index in record.Feature.LookupListIndex:
            for sub in gsub.LookupList.Lookup[index].SubTable:
                table = getattr(sub, "ExtSubTable", sub)
                for glyph, replacement in (getattr(table, "mapping", None) or {}).items():
                    if glyph in digits:
                        mapping[glyph] = replacement
    return mapping


def build_inter_tabular(out_dir):
    from fontTools.ttLib import TTFont
    for _, style in WEIGHTS:
        target = os.path.join(out_dir, f"InterTabular-{style}.otf")
        source = os.path.join(INTER_DIR, f"Inter-{style}.otf")
        if not os.path.exists(source):
            warn(f"{source} is missing (fonts-inter): tabular Inter is not built")
            empty(target)
            continue
        font = TTFont(source)
        mapping = tabular_digits(font)
        for table in font["cmap"].tables:
            if not table.isUnicode():
                continue
            for code, glyph in list(table.cmap.items()):
                if glyph in mapping:
                    table.cmap[code] = mapping[glyph]
        names = font["name"]
        for record in list(names.names):
            if record.nameID in (1, 16):
                names.setName("Inter Tabular", record.nameID, record.platformID, record.platEncID, record.langID)
            elif record.nameID == 4:
                names.setName(f"Inter Tabular {style}", 4, record.platformID, record.platEncID, record.langID)
            elif record.nameID == 6:
                names.setName(f"InterTabular-{style}", 6, record.platformID, record.platEncID, record.langID)
        font.save(target)


def main():
    out_dir, cache = sys.argv[1], sys.argv[2]
    os.makedirs(out_dir, exist_ok=True)
    try:
        import fontTools  # noqa: F401
    except ImportError:
        warn("python3-fonttools is missing: no fonts are built")
        for _, style in WEIGHTS:
            empty(os.path.join(out_dir, f"Outfit-{style}.ttf"))
            empty(os.path.join(out_dir, f"InterTabular-{style}.otf"))
        copy_outfit_licence(out_dir, cache)
        return
    build_outfit(out_dir, cache)
    copy_outfit_licence(out_dir, cache)
    build_inter_tabular(out_dir)


if __name__ == "__main__":
    main()
