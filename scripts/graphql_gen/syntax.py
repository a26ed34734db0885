"""Reading GraphQL texts: executable documents (operations, fragments) and the schema language."""
import re

TOKEN = re.compile(r'''
    (?P<skip>[\s,\ufeff]+|\#[^\n]*)
  | (?P<spread>\.\.\.)
  | (?P<punct>[!$():=@\[\]{|}&])
  | (?P<float>-?(?:0|[1-9][0-9]*)(?:\.[0-9]+(?:[eE][+-]?[0-9]+)?|[eE][+-]?[0-9]+))
  | (?P<int>-?(?:0|[1-9][0-9]*))
  | (?P<string>"(?:[^"\\\n]|\\.)*")
  | (?P<name>[_A-Za-z][_0-9A-Za-z]*)
''', re.VERBOSE)


class GqlSyntaxError(Exception):
    pass


def tokenize(text, where):
    pos, out = 0, []
    while pos < len(text):
        m = TOKEN.match(text, pos)
        if not m:
            line = text.count("\n", 0, pos) + 1
            raise GqlSyntaxError("%s:%d: unexpected %r" % (where, line, text[pos]))
        pos = m.end()
        if m.lastgroup != "skip":
            out.append((m.lastgroup, m.group()))
    out.append(("eof", ""))
    return out


class Reader:
    def __init__(self, text, where):
        self.tokens = tokenize(text, where)
        self.i = 0
        self.where = where

    def peek(self, value=None):
        kind, text = self.tokens[self.i]
        if value is None:
            return kind, text
        return text == value and kind in ("punct", "spread", "name")

    def take(self, value=None, kind=None):
        k, t = self.tokens[self.i]
        if (value is not None and t != value) or (kind is not None and k != kind) or k == "eof" and value:
            raise GqlSyntaxError("%s: expected %s, found %r" % (self.where, value or kind, t))
        self.i += 1
        return t

    def name(self):
        return self.take(kind="name")

    def at_end(self):
        return self.tokens[self.i][0] == "eof"


# --- executable documents ----------------------------------------------------------------------

class Field:
    def __init__(self, alias, name, arguments, selections):
        self.alias, self.name, self.arguments, self.selections = alias, name, arguments, selections

    @property
    def key(self):
        return self.alias or self.name


class Spread:
    def __init__(self, name):
        self.name = name


class Operation:
    def __init__(self, kind, name, variables, selections):
        self.kind, self.name, self.variables, self.selections = kind, name, variables, selections


class Fragment:
    def __init__(self, name, on, selections):
        self.name, self.on, self.selections = name, on, selections


def read_type(r):
    if r.peek("["):
        r.take("[")
        inner = read_type(r)
        r.take("]")
        t = ("list", inner)
    else:
        t = ("named", r.name())
    if r.peek("!"):
        r.take("!")
        return ("nonnull", t)
    return t


def read_value(r):
    kind, text = r.peek()
    if text == "$":
        r.take("$")
        return ("var", r.name())
    if text == "[":
        r.take("[")
        items = []
        while not r.peek("]"):
            items.append(read_value(r))
        r.take("]")
        return ("list", items)
    if text == "{":
        return ("object", read_pairs(r, "{", "}", read_value))
    if kind in ("int", "float", "string", "name"):
        r.i += 1
        return (kind, text)
    raise GqlSyntaxError("%s: unexpected %r in a value" % (r.where, text))


def read_pairs(r, opening, closing, read_item, sigil=None):
    """`opening [sigil]name: item ... closing` as [(name, item)]."""
    r.take(opening)
    pairs = []
    while not r.peek(closing):
        if sigil:
            r.take(sigil)
        key = r.name()
        r.take(":")
        pairs.append((key, read_item(r)))
    r.take(closing)
    return pairs


def read_arguments(r):
    return read_pairs(r, "(", ")", read_value) if r.peek("(") else []


def read_selections(r):
    r.take("{")
    out = []
    while not r.peek("}"):
        if r.peek("..."):
            r.take("...")
            if r.peek("on") or r.peek("{"):
                raise GqlSyntaxError("%s: inline fragments are not used by this client" % r.where)
            out.append(Spread(r.name()))
            continue
        name = r.name()
        alias = None
        if r.peek(":"):
            r.take(":")
            alias, name = name, r.name()
        args = read_arguments(r)
        sel = read_selections(r) if r.peek("{") else None
        out.append(Field(alias, name, args, sel))
    r.take("}")
    if not out:
        raise GqlSyntaxError("%s: empty selection set" % r.where)
    return out


def parse_document(text, where):
    r = Reader(text, where)
    defs = []
    while not r.at_end():
        word = r.name()
        if word == "fragment":
            name = r.name()
            r.take("on")
            on = r.name()
            defs.append(Fragment(name, on, read_selections(r)))
        elif word in ("query", "mutation", "subscription"):
            name = r.name() if r.peek()[0] == "name" else None
            variables = read_pairs(r, "(", ")", read_type, sigil="$") if r.peek("(") else []
            defs.append(Operation(word, name, variables, read_selections(r)))
        else:
            raise GqlSyntaxError("%s: unexpected %r" % (where, word))
    return defs


# --- schema language ---------------------------------------------------------------------------

class Schema:
    def __init__(self):
        self.roots = {}
        self.scalars = {"String", "ID", "Int", "Float", "Boolean"}
        self.enums = {}      # name -> [values]
        self.inputs = {}     # name -> [(field, type)]
        self.objects = {}    # name -> {field: (type, [(arg, type)])}


def parse_schema(text, where):
    r = Reader(text, where)
    s = Schema()
    while not r.at_end():
        word = r.name()
        if word == "schema":
            s.roots.update(read_pairs(r, "{", "}", Reader.name))
        elif word == "scalar":
            s.scalars.add(r.name())
        elif word == "enum":
            name = r.name()
            r.take("{")
            values = []
            while not r.peek("}"):
                values.append(r.name())
            r.take("}")
            s.enums[name] = values
        elif word in ("type", "input"):
            name = r.name()
            r.take("{")
            fields = {}
            order = []
            while not r.peek("}"):
                fname = r.name()
                args = read_pairs(r, "(", ")", read_type) if r.peek("(") else []
                r.take(":")
                fields[fname] = (read_type(r), args)
                order.append(fname)
            r.take("}")
            if word == "type":
                s.objects[name] = fields
            else:
                s.inputs[name] = [(f, fields[f][0]) for f in order]
        else:
            raise GqlSyntaxError("%s: unexpected %r" % (where, word))
    return s
