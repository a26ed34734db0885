#!/usr/bin/env python3
"""Generates the own server's GraphQL documents and records from player/graphql.

usage: generate_graphql.py GRAPHQL_DIR OUTPUT_DIR

Reads GRAPHQL_DIR/schema.graphql and the documents under queries/, mutations/
and fragments/ (one operation or fragment a file), checks them (every field
and argument known to the schema, every selection set ending in __typename,
every variable declared, each "NoIds" twin equal to its document without the
external ids) and writes, only when the content changed:
  OUTPUT_DIR/player/graphql/generated/graphql_records.h, .cpp     enums, inputs, records, variables
  OUTPUT_DIR/player/graphql/generated/graphql_documents.h, .cpp   the documents, parsed on first use
  OUTPUT_DIR/player/graphql/generated/documents.json              name -> full text (for validation)
Record names follow the field path with "$" spelled "_" (Query_MovieDetail_movie_cast).
Python 3 standard library only.
"""
import glob
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from graphql_gen.syntax import parse_document, parse_schema, GqlSyntaxError, Operation, Fragment  # noqa: E402
from graphql_gen.model import build_documents, CheckError  # noqa: E402
from graphql_gen.emit import Emitter  # noqa: E402
from generated_file import write_if_changed  # noqa: E402


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    src, out = argv[1], argv[2]
    try:
        schema = parse_schema(read(os.path.join(src, "schema.graphql")), "schema.graphql")
        fragments, operations = {}, []
        for path in sorted(glob.glob(os.path.join(src, "fragments", "*.graphql"))):
            text, where = read(path), os.path.relpath(path, src)
            defs = parse_document(text, where)
            if len(defs) != 1 or not isinstance(defs[0], Fragment):
                raise CheckError("%s: a fragment file holds one fragment" % where)
            fragments[defs[0].name] = (defs[0], text, where)
        for sub in ("queries", "mutations"):
            for path in sorted(glob.glob(os.path.join(src, sub, "*.graphql"))):
                text, where = read(path), os.path.relpath(path, src)
                defs = parse_document(text, where)
                if len(defs) != 1 or not isinstance(defs[0], Operation):
                    raise CheckError("%s: a document file holds one operation" % where)
                want = "query" if sub == "queries" else "mutation"
                if defs[0].kind != want:
                    raise CheckError("%s: a %s under %s/" % (where, defs[0].kind, sub))
                operations.append((defs[0], text, where))
        docs, records = build_documents(schema, fragments, operations)
    except (GqlSyntaxError, CheckError) as e:
        print("generate_graphql: %s" % e, file=sys.stderr)
        return 1
    e = Emitter(schema, docs, records)
    gen = os.path.join(out, "player", "graphql", "generated")
    write_if_changed(os.path.join(gen, "graphql_records.h"), e.header())
    write_if_changed(os.path.join(gen, "graphql_records.cpp"), e.source())
    write_if_changed(os.path.join(gen, "graphql_documents.h"), e.documents_header())
    write_if_changed(os.path.join(gen, "graphql_documents.cpp"), e.documents_source())
    write_if_changed(os.path.join(gen, "documents.json"), e.documents_json())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
