#!/usr/bin/env python3
"""Generates both halves of the native bridge from player/native_client/bridge.def.

usage: generate_bridge.py DEFINITION OUTPUT_DIR

Writes (only when the content changed, so builds stay incremental):
  OUTPUT_DIR/player/native_client/generated/              App side
    bridge_types.h, bridge_types.cpp                      records, unions, enums, codecs, texts, hashes
    native_core_api.h, native_core_api.cpp                NativeCoreApi, NativeCoreApiImpl, handle proxies, entry points
    bridge_content_hash.h                                 the 32-bit content hash
    bridge_samples.h                                      sample values of every type (tests)
  OUTPUT_DIR/player/corelib/tavro_player_p2p/generated/   library side
    bridge_types.h, bridge_types.cpp                      mirror records and codecs
    bridge_operations.h, bridge_dispatch.cpp              operation table and dispatcher
    bridge_operation_table.cpp                            the library's table of implemented operations
    bridge_content_hash.h
    bridge_samples.h
Python 3 standard library only.
"""
import os
import re
import sys

from bridge_gen.definition import *  # noqa: F401,F403
from bridge_gen.emit_types import *  # noqa: F401,F403
from bridge_gen.emit_app import *  # noqa: F401,F403
from bridge_gen.emit_lib import *  # noqa: F401,F403
from bridge_gen.emit_samples import *  # noqa: F401,F403
from generated_file import write_if_changed


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        d = parse_definition(argv[1])
    except DefError as e:
        print("%s: %s" % (argv[1], e), file=sys.stderr)
        return 1
    app, lib = Side(d, app=True), Side(d, app=False)
    files = {
        (app, "bridge_types.h"): gen_types_h(app),
        (app, "bridge_types.cpp"): gen_types_cpp(app),
        (app, "native_core_api.h"): gen_api_h(d),
        (app, "native_core_api.cpp"): gen_api_cpp(d),
        (app, "bridge_content_hash.h"): gen_hash_h(app),
        (app, "bridge_samples.h"): gen_samples(app),
        (lib, "bridge_types.h"): gen_types_h(lib),
        (lib, "bridge_types.cpp"): gen_types_cpp(lib),
        (lib, "bridge_operations.h"): gen_lib_operations_h(d),
        (lib, "bridge_dispatch.cpp"): gen_lib_dispatch_cpp(d),
        (lib, "bridge_implemented_operations.cpp"): gen_lib_table_cpp(d),
        (lib, "bridge_operation_table.cpp"): gen_lib_default_table_cpp(d),
        (lib, "bridge_content_hash.h"): gen_hash_h(lib),
        (lib, "bridge_samples.h"): gen_samples(lib),
    }
    for (side, name), content in files.items():
        write_if_changed(os.path.join(argv[2], side.dir, "generated", name), content)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
