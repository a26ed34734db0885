"""The bridge definition: its types, parsing, checks, content hash and C++ type mapping."""
import re

PRIMS = {"bool", "u16", "i32", "u32", "i64", "u64", "f32", "f64", "text", "bytes"}
APP_PRIM = {"bool": "bool", "u16": "quint16", "i32": "qint32", "u32": "quint32", "i64": "qint64",
            "u64": "quint64", "f32": "float", "f64": "double", "text": "QString", "bytes": "QByteArray"}
LIB_PRIM = {"bool": "bool", "u16": "std::uint16_t", "i32": "std::int32_t", "u32": "std::uint32_t",
            "i64": "std::int64_t", "u64": "std::uint64_t", "f32": "float", "f64": "double",
            "text": "std::string", "bytes": "std::vector<std::uint8_t>"}


class DefError(Exception):
    pass


def snake(name):
    return re.sub(r"([a-z0-9])([A-Z])", r"\1_\2", name).lower()


def camel(name):
    parts = name.split("_")
    return parts[0] + "".join(p[:1].upper() + p[1:] for p in parts[1:])


def upper_first(name):
    return name[:1].upper() + name[1:]


def lower_first(name):
    return name[:1].lower() + name[1:]


# --- parsing -------------------------------------------------------------------------------------

def split_top(text, sep=","):
    depth, cur, out = 0, "", []
    for ch in text:
        if ch in "([":
            depth += 1
        elif ch in ")]":
            depth -= 1
        if ch == sep and depth == 0:
            out.append(cur)
            cur = ""
        else:
            cur += ch
    out.append(cur)
    return out


def parse_type(s):
    s = s.strip()
    if not s:
        raise DefError("empty type")
    if s.endswith("?"):
        return ("opt", parse_type(s[:-1]))
    if s.startswith("[") and s.endswith("]"):
        return ("list", parse_type(s[1:-1]))
    if s.startswith("(") and s.endswith(")"):
        parts = split_top(s[1:-1])
        if len(parts) != 2:
            raise DefError("a pair has two members: " + s)
        return ("pair", parse_type(parts[0]), parse_type(parts[1]))
    if s.startswith("&"):
        return ("borrow", s[1:])
    if s in PRIMS:
        return ("prim", s)
    if s == "unit":
        return ("unit",)
    if s == "sink":
        return ("sink",)
    if not re.fullmatch(r"[A-Za-z][A-Za-z0-9]*", s):
        raise DefError("bad type: " + s)
    return ("named", s)


def type_text(t):
    k = t[0]
    if k == "opt":
        return type_text(t[1]) + "?"
    if k == "list":
        return "[" + type_text(t[1]) + "]"
    if k == "pair":
        return "(" + type_text(t[1]) + "," + type_text(t[2]) + ")"
    if k == "borrow":
        return "&" + t[1]
    if k == "prim":
        return t[1]
    if k in ("unit", "sink"):
        return k
    return t[1]


class Field:
    def __init__(self, token):
        if ":" not in token:
            raise DefError("a field is name:type: " + token)
        name, rest = token.split(":", 1)
        self.default = None
        if "=" in rest:
            rest, self.default = rest.split("=", 1)
        self.secret = rest.endswith("!")
        if self.secret:
            rest = rest[:-1]
        self.unnamed = name == "_"
        self.name = "value" if self.unnamed else name
        self.type = parse_type(rest)

    @property
    def lib_name(self):
        return snake(self.name)


class Definition:
    def __init__(self):
        self.handles = []
        self.types = {}  # name -> ("enum", values) | ("record", fields) | ("union", variants)
        self.order = []
        self.ops = []
        self.canonical = []


def tokens_of_fields(text):
    return [t for t in re.split(r"\s+", text.strip()) if t]


def parse_definition(path):
    d = Definition()
    lines = open(path, encoding="utf-8").read().splitlines()
    i = 0

    def declare(name, value):
        if name in d.types or name in d.handles:
            raise DefError("declared twice: " + name)
        d.types[name] = value
        d.order.append(name)

    while i < len(lines):
        raw = lines[i]
        i += 1
        line = raw.split("#", 1)[0].strip()
        if not line:
            continue
        words = line.split()
        kw = words[0]
        if kw == "handle":
            d.handles.append(words[1])
            d.canonical.append("handle " + words[1])
        elif kw == "enum":
            declare(words[1], ("enum", words[2:]))
            d.canonical.append("enum " + " ".join(words[1:]))
        elif kw in ("record", "union"):
            name = words[1]
            body = []
            while True:
                if i >= len(lines):
                    raise DefError(kw + " " + name + " has no end")
                inner = lines[i].split("#", 1)[0].strip()
                i += 1
                if inner == "end":
                    break
                if inner:
                    body.append(inner)
            if kw == "record":
                fields = [Field(b) for b in body]
                declare(name, ("record", fields))
                d.canonical.append("record " + name + " " + " ".join(f.name + ":" + type_text(f.type) for f in fields))
            else:
                variants = []
                for b in body:
                    parts = tokens_of_fields(b)
                    variants.append((parts[0], [Field(p) for p in parts[1:]]))
                declare(name, ("union", variants))
                d.canonical.append("union " + name + " " + " | ".join(
                    v + " " + " ".join(f.name + ":" + type_text(f.type) for f in fs) for v, fs in variants))
        elif kw in ("op", "reserve"):
            d.ops.append(parse_op(line, kw == "reserve"))
        else:
            raise DefError("unknown line: " + raw)
    check(d)
    for op in d.ops:
        d.canonical.append(op.canonical())
    return d


class Op:
    pass


def parse_op(line, reserved):
    m = re.fullmatch(r"(op|reserve)\s+(\d+)\s+(\S+)\s+(\S+)\s*(.*?)\s*->\s*(\S+)\s*(?:!\s*(text|smb))?\s*(@impl)?", line)
    if not m:
        raise DefError("bad operation line: " + line)
    op = Op()
    op.reserved = reserved
    op.id = int(m.group(2))
    op.full_name = m.group(3)
    run = m.group(4)
    op.item = None
    if run.startswith("stream:"):
        op.item = parse_type(run[len("stream:"):])
        run = "stream"
    if run not in ("sync", "worker", "async", "stream"):
        raise DefError("bad run kind: " + line)
    op.run = run
    op.args = [Field(t) for t in tokens_of_fields(m.group(5))]
    op.result = parse_type(m.group(6))
    op.error = m.group(7) or "none"
    op.impl = bool(m.group(8))
    if "::" in op.full_name:
        op.owner, op.name = op.full_name.split("::", 1)
    else:
        op.owner, op.name = None, op.full_name
    if op.owner is None:
        op.api = camel(op.name)
    elif op.name.startswith(op.owner + "_"):
        op.api = camel(op.name)
    else:
        op.api = lower_first(camel(op.owner)) + upper_first(camel(op.name))
    op.lib = snake(op.api)
    op.self_arg = op.args[0] if op.args and op.args[0].name == "self" else None
    op.entry = camel(op.name)

    def canonical():
        return "op %d %s %s%s %s -> %s ! %s" % (
            op.id, op.full_name, op.run, (":" + type_text(op.item)) if op.item else "",
            " ".join(a.name + ":" + type_text(a.type) for a in op.args), type_text(op.result), op.error)
    op.canonical = canonical
    return op


def check(d):
    seen = set()
    for op in d.ops:
        if op.id in seen:
            raise DefError("operation id used twice: %d" % op.id)
        seen.add(op.id)
    known = set(d.types) | set(d.handles)

    def walk(t, where):
        k = t[0]
        if k in ("opt", "list"):
            walk(t[1], where)
        elif k == "pair":
            walk(t[1], where)
            walk(t[2], where)
        elif k in ("named", "borrow"):
            if t[1] not in known:
                raise DefError("unknown type %s in %s" % (t[1], where))
    for name in d.order:
        kind, body = d.types[name]
        if kind == "record":
            for f in body:
                walk(f.type, name)
        elif kind == "union":
            for v, fs in body:
                for f in fs:
                    walk(f.type, name + "." + v)
    for op in d.ops:
        for a in op.args:
            walk(a.type, op.full_name)
        walk(op.result, op.full_name)
        if op.item:
            walk(op.item, op.full_name)


def content_hash(d):
    h = 0x811C9DC5
    for byte in "\n".join(d.canonical).encode("utf-8"):
        h ^= byte
        h = (h * 0x01000193) & 0xFFFFFFFF
    return h - (1 << 32) if h >= (1 << 31) else h


# --- C++ types -------------------------------------------------------------------------------------

def cpp_type(d, t, app):
    """The C++ type of a wire type: Qt types in App, std types in the library."""
    k = t[0]
    if k == "prim":
        return (APP_PRIM if app else LIB_PRIM)[t[1]]
    if k == "opt":
        return "std::optional<%s>" % cpp_type(d, t[1], app)
    if k == "list":
        return ("QList<%s>" if app else "std::vector<%s>") % cpp_type(d, t[1], app)
    if k == "pair":
        return "std::pair<%s, %s>" % (cpp_type(d, t[1], app), cpp_type(d, t[2], app))
    if k == "unit":
        return "void"
    if k == "named" and t[1] not in d.handles:
        return t[1]
    if k == "named" or (k == "borrow" and not app):
        return "std::shared_ptr<%s%s>" % ("" if app else "tavro_p2p::", t[1])
    raise DefError("no %s type for %s" % ("App" if app else "library", type_text(t)))


def app_type(d, t):
    return cpp_type(d, t, app=True)


def lib_type(d, t):
    return cpp_type(d, t, app=False)


PRIM_WIRE_SIZE = {"bool": 1, "u16": 2, "i32": 4, "u32": 4, "i64": 8, "u64": 8, "f32": 4, "f64": 8,
                  "text": 4, "bytes": 4}


def min_wire_size(d, t):
    """The fewest bytes any value of a wire type encodes to: decoders check a
    list's count against the bytes left at this many bytes per item."""
    k = t[0]
    if k == "prim":
        return PRIM_WIRE_SIZE[t[1]]
    if k == "opt":
        return 1
    if k == "list":
        return 4
    if k == "pair":
        return min_wire_size(d, t[1]) + min_wire_size(d, t[2])
    if k in ("named", "borrow") and t[1] in d.handles:
        return 8
    if k == "named":
        kind, body = d.types[t[1]]
        if kind == "enum":
            return 4
        if kind == "record":
            return sum(min_wire_size(d, f.type) for f in body)
        return 4 + min(sum(min_wire_size(d, f.type) for f in fields) for _, fields in body)
    return 0


def default_init(d, t):
    k = t[0]
    if k == "prim" and t[1] not in ("text", "bytes"):
        return " = 0" if t[1] != "bool" else " = false"
    if k == "named" and d.types.get(t[1], ("",))[0] == "enum":
        return "{}"
    return ""


def app_param(d, t):
    """How App's client methods take an argument."""
    if t[0] == "borrow":
        return "const %s&" % t[1]
    if t[0] == "prim" and t[1] not in ("text", "bytes"):
        return app_type(d, t)
    if t[0] == "named" and d.types[t[1]][0] == "enum":
        return t[1]
    return "const %s&" % app_type(d, t)
