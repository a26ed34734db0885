#!/usr/bin/env python3
"""Compiler launcher of the precompiled-header targets.

Runs the compile it is given. When the output is a precompiled header, it
then writes "<header>.pch.sum" beside it: a checksum of what the header holds
(its preprocessed text and the options it was built with, with the tree's and
the build folder's paths taken out). The compiler cache hashes that file
instead of the .pch (pch_external_checksum), because a .pch records the
absolute paths it was built from and would make every clone or worktree miss.

    pch_compile.py <source dir> <build dir> <compiler> <arguments...>
"""

import hashlib
import os
import subprocess
import sys


def main():
    source_dir, build_dir, command = sys.argv[1], sys.argv[2], sys.argv[3:]
    output = command[command.index("-o") + 1] if "-o" in command else ""
    is_pch = output.endswith(".pch")
    if is_pch:
        # No checksum of an older header may outlive it.
        try:
            os.remove(output + ".sum")
        except FileNotFoundError:
            pass
    status = subprocess.call(command)
    if status != 0 or not is_pch:
        return status

    preprocess = []
    skip = 0
    for i, arg in enumerate(command):
        if skip:
            skip -= 1
            continue
        if arg in ("-o", "-MT", "-MF"):
            skip = 1
            continue
        if arg == "-MD":
            continue
        if arg == "-Xclang" and i + 1 < len(command) and command[i + 1] == "-emit-pch":
            skip = 1
            continue
        preprocess.append(arg)
    text = subprocess.run(preprocess + ["-E", "-P", "-o", "-"], check=True, stdout=subprocess.PIPE).stdout

    def neutral(value):
        return value.replace(build_dir, "<build>").replace(source_dir, "<source>")

    digest = hashlib.sha256()
    digest.update(neutral(" ".join(command)).encode())
    digest.update(b"\0")
    digest.update(neutral(text.decode("utf-8", "replace")).encode())
    temporary = output + ".sum.tmp"
    with open(temporary, "w") as out:
        out.write(digest.hexdigest() + "\n")
    os.replace(temporary, output + ".sum")
    return 0


if __name__ == "__main__":
    sys.exit(main())
