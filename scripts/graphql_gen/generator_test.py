#!/usr/bin/env python3
"""The generator's checks: each broken document set is refused with a message naming the fault."""
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
GENERATOR = os.path.join(ROOT, "scripts", "generate_graphql.py")

SCHEMA = """
schema { query: Q mutation: M }
type Q { item(id: ID!): Item list(first: Int): [Item] }
type M { touch(id: ID!): Item }
type Item { id: ID! title: String tmdbId: Int }
"""

GOOD = "query One($id: ID!) { item(id: $id) { id title tmdbId __typename } __typename }"
TWIN = "query OneNoIds($id: ID!) { item(id: $id) { id title __typename } __typename }"


def run(documents, schema=SCHEMA):
    with tempfile.TemporaryDirectory() as src, tempfile.TemporaryDirectory() as out:
        for sub in ("queries", "mutations", "fragments"):
            os.makedirs(os.path.join(src, sub))
        with open(os.path.join(src, "schema.graphql"), "w") as f:
            f.write(schema)
        for name, text in documents.items():
            with open(os.path.join(src, name), "w") as f:
                f.write(text)
        r = subprocess.run([sys.executable, GENERATOR, src, out], capture_output=True, text=True)
        return r.returncode, r.stderr


class GeneratorChecks(unittest.TestCase):
    def test_a_good_set_generates(self):
        self.assertEqual(run({"queries/one.graphql": GOOD, "queries/one_no_ids.graphql": TWIN}), (0, ""))

    def test_refusals(self):
        rows = [
            ("typename missing inside", {"queries/a.graphql": "query A { item(id: 1) { id } __typename }"},
             "does not end with __typename"),
            ("typename missing at the root", {"queries/a.graphql": "query A { item(id: 1) { id __typename } }"},
             "does not end with __typename"),
            ("unknown field", {"queries/a.graphql": "query A { item(id: 1) { id year __typename } __typename }"},
             "has no field year"),
            ("unknown argument", {"queries/a.graphql": "query A { item(key: 1) { id __typename } __typename }"},
             "has no argument key"),
            ("undeclared variable", {"queries/a.graphql": "query A { item(id: $x) { id __typename } __typename }"},
             "undeclared variables x"),
            ("twin differing beyond external ids",
             {"queries/one.graphql": GOOD,
              "queries/one_no_ids.graphql": "query OneNoIds($id: ID!) { item(id: $id) { id __typename } __typename }"},
             "differs from One"),
            ("mutation filed under queries", {"queries/a.graphql": "mutation A { touch(id: 1) { id __typename } __typename }"},
             "a mutation under queries/"),
            ("leaf with a selection",
             {"queries/a.graphql": "query A { item(id: 1) { id { x __typename } __typename } __typename }"},
             "is a leaf"),
        ]
        for name, documents, message in rows:
            code, err = run(documents)
            self.assertEqual(code, 1, name)
            self.assertIn(message, err, name)


if __name__ == "__main__":
    unittest.main()
