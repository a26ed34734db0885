"""Checks the documents against the schema and the client's rules, and builds the record models."""
from .syntax import Field, Spread, Operation, Fragment, GqlSyntaxError

# Fields that older servers lack; a "NoIds" twin is its document without them.
TWIN_DROPPED = {"tmdbId", "tvdbId", "imdbId", "lastActivityAt"}
CPP_KEYWORDS = {"delete", "default", "new", "class", "struct", "union", "operator", "template", "this",
                "private", "public", "protected", "namespace", "register", "signed", "unsigned", "short",
                "long", "int", "bool", "char", "float", "double", "void", "auto", "case", "switch", "do",
                "for", "while", "if", "else", "return", "goto", "break", "continue", "const", "static",
                "virtual", "friend", "explicit", "inline", "typedef", "typename", "using", "enum", "try",
                "catch", "throw", "true", "false", "nullptr", "sizeof", "export", "extern", "mutable"}


class CheckError(Exception):
    pass


def member_name(key):
    return key + "_" if key in CPP_KEYWORDS else key


def cpp_name(path_name):
    return path_name.replace("$", "_")


class RecordField:
    def __init__(self, key, gql_type, record):
        self.key, self.gql_type, self.record = key, gql_type, record  # record: Record or None


class Record:
    def __init__(self, name):
        self.name = name          # "Query$MovieDetail$movie"
        self.fields = []

    @property
    def cpp(self):
        return cpp_name(self.name)


class Document:
    def __init__(self, op, source, fragments, text, root_record, variables):
        self.op, self.source, self.fragments, self.text = op, source, fragments, text
        self.root_record, self.variables = root_record, variables

    @property
    def name(self):
        return self.op.name

    @property
    def kind(self):
        return self.op.kind


def unwrap(t):
    while t[0] in ("nonnull", "list"):
        t = t[1]
    return t[1]


class Builder:
    def __init__(self, schema, fragments):
        self.schema = schema
        self.fragments = fragments          # name -> (Fragment, text, where)
        self.records = []                   # every record, dependencies first
        self.fragment_records = {}

    def check_typename_last(self, selections, where):
        last = selections[-1]
        if not (isinstance(last, Field) and last.name == "__typename"):
            raise CheckError("%s: a selection set does not end with __typename" % where)
        for s in selections:
            if isinstance(s, Field) and s.selections:
                self.check_typename_last(s.selections, where + "." + s.key)

    def fields_of(self, type_name, where):
        fields = self.schema.objects.get(type_name)
        if fields is None:
            raise CheckError("%s: %s is no object type of the schema" % (where, type_name))
        return fields

    def fragment_record(self, name, where):
        if name in self.fragment_records:
            return self.fragment_records[name]
        if name not in self.fragments:
            raise CheckError("%s: unknown fragment %s" % (where, name))
        frag = self.fragments[name][0]
        rec = self.build("Fragment$" + name, frag.on, frag.selections, where + " ..." + name)
        self.fragment_records[name] = rec
        return rec

    def build(self, path, type_name, selections, where):
        # A selection that is one fragment spread (and __typename) reads as the fragment's record.
        spreads = [s for s in selections if isinstance(s, Spread)]
        others = [s for s in selections if not (isinstance(s, Field) and s.name == "__typename")]
        if len(spreads) == 1 and others == spreads:
            return self.fragment_record(spreads[0].name, where)
        schema_fields = self.fields_of(type_name, where)
        rec = Record(path)
        seen = {}
        for s in self.flatten(selections, where):
            if s.key in seen:
                continue
            if s.name == "__typename":
                f = RecordField("__typename", ("nonnull", ("named", "String")), None)
            else:
                if s.name not in schema_fields:
                    raise CheckError("%s: %s has no field %s" % (where, type_name, s.name))
                ftype, fargs = schema_fields[s.name]
                names = {a for a, _ in fargs}
                for a, _ in s.arguments:
                    if a not in names:
                        raise CheckError("%s: %s.%s has no argument %s" % (where, type_name, s.name, a))
                inner = unwrap(ftype)
                sub = None
                if inner in self.schema.objects:
                    if not s.selections:
                        raise CheckError("%s: %s needs a selection" % (where, s.name))
                    sub = self.build(path + "$" + s.key, inner, s.selections, where + "." + s.key)
                elif s.selections:
                    raise CheckError("%s: %s is a leaf and takes no selection" % (where, s.name))
                f = RecordField(s.key, ftype, sub)
            seen[s.key] = f
            rec.fields.append(f)
        self.records.append(rec)
        return rec

    def flatten(self, selections, where):
        for s in selections:
            if isinstance(s, Spread):
                if s.name not in self.fragments:
                    raise CheckError("%s: unknown fragment %s" % (where, s.name))
                for t in self.flatten(self.fragments[s.name][0].selections, where):
                    if t.name != "__typename":
                        yield t
            else:
                yield s


def spreads_in(selections, fragments, out):
    for s in selections:
        if isinstance(s, Spread):
            if s.name not in out:
                out.append(s.name)
                if s.name in fragments:
                    spreads_in(fragments[s.name][0].selections, fragments, out)
        elif s.selections:
            spreads_in(s.selections, fragments, out)
    return out


def strip_twin(selections):
    out = []
    for s in selections:
        if isinstance(s, Field):
            if s.name in TWIN_DROPPED:
                continue
            out.append((s.key, tuple(map(repr, s.arguments)), tuple(strip_twin(s.selections)) if s.selections else None))
        else:
            out.append(("...", s.name))
    return out


def build_documents(schema, fragments, operations):
    """operations: list of (Operation, text, where)."""
    b = Builder(schema, fragments)
    for name, (frag, _, where) in fragments.items():
        b.check_typename_last(frag.selections, where)
    docs = []
    by_name = {}
    for op, text, where in operations:
        if not op.name:
            raise CheckError("%s: operations must be named" % where)
        if op.name in by_name:
            raise CheckError("%s: a second operation %s" % (where, op.name))
        b.check_typename_last(op.selections, where)
        root = schema.roots.get(op.kind)
        if root is None:
            raise CheckError("%s: the schema has no %s root" % (where, op.kind))
        declared = {v for v, _ in op.variables}
        used = set()
        collect_vars(op.selections, used)
        for f in spreads_in(op.selections, fragments, []):
            collect_vars(fragments[f][0].selections, used)
        if used - declared:
            raise CheckError("%s: undeclared variables %s" % (where, ", ".join(sorted(used - declared))))
        for _, t in op.variables:
            n = unwrap(t)
            if n not in schema.scalars and n not in schema.enums and n not in schema.inputs:
                raise CheckError("%s: variable type %s is not an input type" % (where, n))
        prefix = "Query$" if op.kind == "query" else "Mutation$"
        rec = b.build(prefix + op.name, root, op.selections, where)
        used_fragments = spreads_in(op.selections, fragments, [])
        full = text.strip() + "".join("\n\n" + fragments[f][1].strip() for f in used_fragments)
        d = Document(op, where, used_fragments, full + "\n", rec, op.variables)
        docs.append(d)
        by_name[op.name] = d
    for d in docs:
        if d.name.endswith("NoIds"):
            base = by_name.get(d.name[:-5])
            if base is None:
                raise CheckError("%s: twin without its document %s" % (d.source, d.name[:-5]))
            if base.variables != d.variables or strip_twin(base.op.selections) != strip_twin(d.op.selections):
                raise CheckError("%s: the twin differs from %s beyond the external ids" % (d.source, base.name))
    return docs, b.records


def collect_vars(selections, out):
    def value(v):
        if v[0] == "var":
            out.add(v[1])
        elif v[0] == "list":
            for x in v[1]:
                value(x)
        elif v[0] == "object":
            for _, x in v[1]:
                value(x)
    for s in selections:
        if isinstance(s, Field):
            for _, v in s.arguments:
                value(v)
            if s.selections:
                collect_vars(s.selections, out)
