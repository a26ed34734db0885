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


# --- emitters shared by both sides ------------------------------------------------------------------

GENERATED_NOTE = "// Generated by scripts/generate_bridge.py from player/native_client/bridge.def. Do not edit."


def cpp_file(namespace, body, includes=(), header=False, notes=(), before=()):
    """One generated file: the note, `#pragma once` for a header, the include groups (each
    followed by a blank line), the lines `before` the namespace, then `body` inside it."""
    lines = [GENERATED_NOTE, *notes]
    if header:
        lines += ["#pragma once", ""]
    for group in includes:
        lines += ["#include " + i for i in group] + [""]
    lines += [*before, "namespace %s {" % namespace, "", *body, "}  // namespace %s" % namespace]
    return "\n".join(lines) + "\n"


class Side:
    """What differs between App's C++ (Qt types, lowerCamel names, namespace tavro) and the
    library's (std types, snake case, namespace tavro_p2p::bridge)."""

    def __init__(self, d, app):
        self.d = d
        self.app = app
        self.codec = "BridgeCodec" if app else "Codec"
        self.writer = "BridgeWriter" if app else "Writer"
        self.reader = "BridgeReader" if app else "Reader"
        self.i32 = "qint32" if app else "std::int32_t"
        self.size_type = "qsizetype" if app else "std::size_t"
        self.namespace = "tavro" if app else "tavro_p2p::bridge"
        self.dir = "player/native_client" if app else "player/corelib/tavro_player_p2p"

    def ctype(self, t):
        return cpp_type(self.d, t, self.app)

    def field(self, f):
        return f.name if self.app else f.lib_name

    def ident(self, name):
        """A function or variable named in App's lowerCamel style, as this side names it."""
        return name if self.app else snake(name)

    def enum_value(self, value):
        return value if self.app else upper_first(value)

    def cast(self, ctype, expr):
        return ("%s(%s)" if self.app else "static_cast<%s>(%s)") % (ctype, expr)

    def include(self, path):
        return '"%s/%s"' % (self.dir, path)

    def bad_tag(self, name):
        if self.app:
            return 'throw BridgeDecodeError(QStringLiteral("unknown %s tag %%1").arg(tag));' % name
        return 'throw DecodeError("unknown %s tag " + std::to_string(tag));' % name


def emit_fields(side, fields, w, indent):
    for f in fields:
        w("%s%s %s%s;" % (indent, side.ctype(f.type), side.field(f), default_init(side.d, f.type)))


def emit_union_struct(side, name, body, w):
    # The variants live in a namespace of their own: nested classes with member
    # initialisers are not default-constructible inside the union.
    w("namespace %sVariants {" % name)
    for vname, fields in body:
        w("struct %s {" % vname)
        emit_fields(side, fields, w, "    ")
        w("    bool operator==(const %s&) const = default;" % vname)
        w("};")
    w("}  // namespace %sVariants" % name)
    w("struct %s {" % name)
    for vname, fields in body:
        w("    using %s = %sVariants::%s;" % (vname, name, vname))
    w("    using Value = std::variant<%s>;" % ", ".join(v for v, _ in body))
    w("    Value value;")
    w("")
    w("    %s() = default;" % name)
    w("    template <typename V, typename = std::enable_if_t<!std::is_same_v<std::decay_t<V>, %s> &&" % name)
    w("                                                      std::is_constructible_v<Value, V&&>>>")
    w("    %s(V&& v) : value(std::forward<V>(v)) {}" % name)
    w("    %s tag() const { return static_cast<%s>(value.index()); }" % (side.i32, side.i32))
    if side.app:
        w("    template <typename V> bool is() const { return std::holds_alternative<V>(value); }")
        w("    template <typename V> const V* as() const { return std::get_if<V>(&value); }")
    w("    bool operator==(const %s&) const = default;" % name)
    w("};")


def emit_codec_decl(side, name, w):
    w("template <> struct %s<%s> {" % (side.codec, name))
    w("    static constexpr %s %s = %d;" % (side.size_type, side.ident("minSize"),
                                          min_wire_size(side.d, ("named", name))))
    w("    static void write(%s& w, const %s& v);" % (side.writer, name))
    w("    static %s read(%s& r);" % (name, side.reader))
    w("};")


# The wire form of a record or union variant: its fields in definition order, each by its codec.
def emit_field_writes(side, fields, obj, indent, w):
    for f in fields:
        w("%s%s<%s>::write(w, %s.%s);" % (indent, side.codec, side.ctype(f.type), obj, side.field(f)))


def emit_field_reads(side, fields, obj, indent, w):
    for f in fields:
        w("%s%s.%s = %s<%s>::read(r);" % (indent, obj, side.field(f), side.codec, side.ctype(f.type)))


def emit_record_codec(side, name, fields, w):
    w("void %s<%s>::write(%s& w, const %s& v) {" % (side.codec, name, side.writer, name))
    emit_field_writes(side, fields, "v", "    ", w)
    w("}")
    w("%s %s<%s>::read(%s& r) {" % (name, side.codec, name, side.reader))
    w("    %s v;" % name)
    emit_field_reads(side, fields, "v", "    ", w)
    w("    return v;")
    w("}")


def emit_union_codec(side, name, body, w):
    w("void %s<%s>::write(%s& w, const %s& v) {" % (side.codec, name, side.writer, name))
    w("    w.%s(v.tag());" % side.ident("putI32"))
    w("    switch (v.tag()) {")
    for idx, (vname, fields) in enumerate(body):
        w("    case %d: {" % idx)
        if fields:
            w("        const auto& x = std::get<%d>(v.value);" % idx)
            emit_field_writes(side, fields, "x", "        ", w)
        w("        break;")
        w("    }")
    w("    }")
    w("}")
    w("%s %s<%s>::read(%s& r) {" % (name, side.codec, name, side.reader))
    w("    const %s tag = r.%s();" % (side.i32, side.ident("getI32")))
    w("    switch (tag) {")
    for idx, (vname, fields) in enumerate(body):
        w("    case %d: {" % idx)
        w("        %s::%s x;" % (name, vname))
        emit_field_reads(side, fields, "x", "        ", w)
        w("        return %s{std::move(x)};" % name)
        w("    }")
    w("    }")
    w("    " + side.bad_tag(name))
    w("}")


def emit_enum(side, name, values, w):
    w("enum class %s : %s { %s };" % (name, side.i32, ", ".join(side.enum_value(v) for v in values)))
    if side.app:
        w("QString toString(%s value);" % name)
        w("inline size_t qHash(%s value, size_t seed = 0) noexcept { return ::qHash(qint32(value), seed); }" % name)
    w("template <> struct %s<%s> {" % (side.codec, name))
    w("    static constexpr %s %s = 4;" % (side.size_type, side.ident("minSize")))
    w("    static void write(%s& w, %s v) { w.%s(%s); }" % (
        side.writer, name, side.ident("putI32"), side.cast(side.i32, "v")))
    w("    static %s read(%s& r) { return %s; }" % (
        name, side.reader, side.cast(name, 'r.%s(%d, "%s")' % (side.ident("getEnumIndex"), len(values), name))))
    w("};")


def emit_record_struct(side, name, fields, ops, w):
    w("struct %s {" % name)
    emit_fields(side, fields, w, "    ")
    if side.app:
        for op in ops:
            w("")
            w("    // Operation %d %s." % (op.id, op.full_name))
            w("    " + app_entry_decl(side.d, op, in_class=True) + ";")
        w("")
    w("    bool operator==(const %s&) const = default;" % name)
    w("};")


def gen_types_h(side):
    d = side.d
    out = []
    w = out.append
    if side.app:
        for hname in d.handles:
            w("class %s;" % hname)
        # forward declarations of records for the methods of records (PairingKeys)
        for name in d.order:
            if d.types[name][0] != "enum":
                w("struct %s;" % name)
        w("")
    record_ops = {}
    for op in d.ops:
        if not op.reserved and op.owner in d.types:
            record_ops.setdefault(op.owner, []).append(op)
    for name in d.order:
        kind, body = d.types[name]
        if kind == "enum":
            emit_enum(side, name, body, w)
        else:
            if kind == "record":
                emit_record_struct(side, name, body, record_ops.get(name, []), w)
            else:
                emit_union_struct(side, name, body, w)
            if side.app:
                w("size_t qHash(const %s& value, size_t seed = 0);" % name)
                w("QString toString(const %s& value);" % name)
            emit_codec_decl(side, name, w)
        w("")
    if side.app:
        return cpp_file(side.namespace, out, header=True, includes=[
            [side.include("bridge_wire.h")], ["<QCoro/QCoroTask>"],
            ["<memory>", "<optional>", "<utility>", "<variant>"]])
    handles = ["namespace tavro_p2p {", *("class %s;" % h for h in d.handles), "}  // namespace tavro_p2p", ""]
    return cpp_file(side.namespace, out, header=True, before=handles, includes=[
        [side.include("bridge_wire.h")], ["<optional>", "<string>", "<utility>", "<variant>", "<vector>"]])


def gen_types_cpp(side):
    out = []
    w = out.append
    for name in side.d.order:
        kind, body = side.d.types[name]
        if side.app:
            APP_TEXT_EMITTERS[kind](name, body, w)  # toString and qHash
        elif kind == "enum":
            continue  # the library's enum codecs are inline in the header
        if kind == "record":
            emit_record_codec(side, name, body, w)
        elif kind == "union":
            emit_union_codec(side, name, body, w)
        w("")
    return cpp_file(side.namespace, out, includes=[[side.include("generated/bridge_types.h")]])


# --- App side ------------------------------------------------------------------------------------

def app_field_text(f, expr):
    if f.secret:
        if f.type[0] == "opt":
            return 'bridgeSecretText(%s.has_value())' % expr
        return "bridgeSecretText(true)"
    return "bridgeText(%s)" % expr


def emit_app_enum_text(name, values, w):
    w("QString toString(%s value) {" % name)
    w("    switch (value) {")
    for v in values:
        w('    case %s::%s: return QStringLiteral("%s.%s");' % (name, v, name, v))
    w("    }")
    w('    return QStringLiteral("%s.") + QString::number(qint32(value));' % name)
    w("}")


def emit_app_record_text(name, fields, w):
    w("size_t qHash(const %s& value, size_t seed) {" % name)
    for f in fields:
        w("    seed = bridgeHashCombine(seed, value.%s);" % f.name)
    w("    return seed;")
    w("}")
    w("QString toString(const %s& value) {" % name)
    parts = " + QStringLiteral(\", \") + ".join(
        'QStringLiteral("%s: ") + %s' % (f.name, app_field_text(f, "value." + f.name)) for f in fields)
    w('    return QStringLiteral("%s(")%s + QStringLiteral(")");' % (name, (" + " + parts) if fields else ""))
    w("}")


def emit_app_union_text(name, variants, w):
    w("size_t qHash(const %s& value, size_t seed) {" % name)
    w("    seed = bridgeHashCombine(seed, value.tag());")
    w("    std::visit([&seed](const auto& v) {")
    w("        using V = std::decay_t<decltype(v)>;")
    for vname, fields in variants:
        if fields:
            w("        if constexpr (std::is_same_v<V, %s::%s>) {" % (name, vname))
            for f in fields:
                w("            seed = bridgeHashCombine(seed, v.%s);" % f.name)
            w("        }")
    w("        (void)v;")
    w("    }, value.value);")
    w("    return seed;")
    w("}")
    w("QString toString(const %s& value) {" % name)
    w("    switch (value.tag()) {")
    for idx, (vname, fields) in enumerate(variants):
        w("    case %d: {" % idx)
        if fields:
            w("        const auto& v = std::get<%d>(value.value);" % idx)
            parts = []
            for f in fields:
                txt = app_field_text(f, "v." + f.name)
                parts.append(txt if f.unnamed else 'QStringLiteral("%s: ") + %s' % (f.name, txt))
            w('        return QStringLiteral("%s.%s(") + %s + QStringLiteral(")");' % (
                name, lower_first(vname), ' + QStringLiteral(", ") + '.join(parts)))
        else:
            w('        return QStringLiteral("%s.%s()");' % (name, lower_first(vname)))
        w("    }")
    w("    }")
    w('    return QStringLiteral("%s.?");' % name)
    w("}")


APP_TEXT_EMITTERS = {"enum": emit_app_enum_text, "record": emit_app_record_text, "union": emit_app_union_text}


def app_result_type(d, op):
    if op.run == "stream":
        return "BridgeStream<%s>" % app_type(d, op.item)
    t = app_type(d, op.result)
    if op.run == "sync":
        return t
    return "QCoro::Task<%s>" % t


def app_api_params(d, op, entry=False):
    """The parameters of App's client method (every argument but the sink) or, with `entry`,
    of the entry point, which also leaves out `self` and the arguments with a default."""
    return ", ".join("%s %s" % (app_param(d, a.type), a.name) for a in op.args
                     if a.type[0] != "sink" and not (entry and (a.name == "self" or a.default is not None)))


def app_entry_decl(d, op, in_class, qualified=False):
    prefix = ""
    if in_class and op.self_arg is None:
        prefix = "static "
    name = op.entry
    if qualified:
        name = op.owner + "::" + name
    const = " const" if op.self_arg is not None and (in_class or qualified) else ""
    return "%s%s %s(%s)%s" % (prefix, app_result_type(d, op), name, app_api_params(d, op, entry=True), const)


def error_kind_expr(op):
    return {"none": "BridgeErrorKind::none", "text": "BridgeErrorKind::text", "smb": "BridgeErrorKind::smb"}[op.error]


def app_ops(d):
    return [op for op in d.ops if not op.reserved]


def gen_api_h(d):
    out = []
    w = out.append
    w("// The client of the native library: one method per operation that App calls.")
    w("class NativeCoreApi {")
    w("public:")
    w("    virtual ~NativeCoreApi() = default;")
    for op in app_ops(d):
        w("    // %d %s (%s)" % (op.id, op.full_name, op.run))
        w("    virtual %s %s(%s) = 0;" % (app_result_type(d, op), op.api, app_api_params(d, op)))
    w("};")
    w("")
    w("// Every method writes its arguments in wire order and runs the call; no logic of its own.")
    w("class NativeCoreApiImpl : public NativeCoreApi, public NativeCoreApiImplPlatform {")
    w("public:")
    w("    NativeCoreApiImpl(std::shared_ptr<NativeCoreBinding> binding, std::shared_ptr<NativeCoreWire> wire)")
    w("        : NativeCoreApiImplPlatform(std::move(binding), std::move(wire), this) {}")
    for op in app_ops(d):
        w("    %s %s(%s) override;" % (app_result_type(d, op), op.api, app_api_params(d, op)))
    w("};")
    w("")
    for hname in d.handles:
        w("// The library's %s as App holds it: one strong reference from decoding until dispose()." % hname)
        w("class %s : public BridgeHandleProxy {" % hname)
        w("public:")
        w("    using BridgeHandleProxy::BridgeHandleProxy;")
        w('    static constexpr const char* typeName = "%s";' % hname)
        for op in app_ops(d):
            if op.owner == hname:
                w("    " + app_entry_decl(d, op, in_class=True) + ";")
        w("};")
        w("template <> struct BridgeCodec<std::shared_ptr<%s>> {" % hname)
        w("    static constexpr qsizetype minSize = 8;")
        w("    static std::shared_ptr<%s> read(BridgeReader& r);" % hname)
        w("};")
        w("")
    w("// Top-level entry points.")
    for op in app_ops(d):
        if op.owner not in d.handles and op.owner not in d.types:
            w(app_entry_decl(d, op, in_class=False) + ";")
    w("")
    return cpp_file("tavro", out, header=True, includes=[
        ['"player/native_client/bridge_client.h"', '"player/native_client/generated/bridge_types.h"']])


def app_write_arg(d, a, expr):
    if a.type[0] == "borrow":
        return "w.putBorrowedHandle(%s);" % expr
    if a.type[0] == "sink":
        return None
    return "BridgeCodec<%s>::write(w, %s);" % (app_type(d, a.type), expr)


def gen_api_cpp(d):
    out = []
    w = out.append
    for op in app_ops(d):
        w("%s NativeCoreApiImpl::%s(%s) {" % (app_result_type(d, op), op.api, app_api_params(d, op)))
        w("    BridgeWriter w = newWriter();")
        for a in op.args:
            line = app_write_arg(d, a, a.name)
            if line:
                w("    " + line)
        if op.run == "stream":
            w("    return openStream<%s>(%d, std::move(w));" % (app_type(d, op.item), op.id))
        else:
            w("    return %s<%s>(%d, std::move(w), %s);" % ("callSync" if op.run == "sync" else "callAsync",
                                                          app_type(d, op.result), op.id, error_kind_expr(op)))
        w("}")
        w("")
    for hname in d.handles:
        w("std::shared_ptr<%s> BridgeCodec<std::shared_ptr<%s>>::read(BridgeReader& r) {" % (hname, hname))
        w("    const quint64 value = r.getU64();")
        w("    const qint32 sizeHint = r.getI32();")
        w("    const BridgeCallContext* api = r.context();")
        w("    if (!api || !api->wire) throw BridgeDecodeError(QStringLiteral(\"owned %s handle outside a call\"));" % hname)
        w("    return std::make_shared<%s>(api->api, api->wire->descriptor(%s::typeName), value, sizeHint);" % (hname, hname))
        w("}")
        w("")
    # entry points
    for op in app_ops(d):
        owner_kind = "handle" if op.owner in d.handles else ("record" if op.owner in d.types else "free")
        w(app_entry_decl(d, op, in_class=False, qualified=owner_kind != "free") + " {")
        args = []
        for a in op.args:
            if a.type[0] == "sink":
                continue
            if a.name == "self":
                args.append("*this")
            elif a.default is not None:
                args.append(a.default if a.type != ("prim", "text") else "QStringLiteral(%s)" % a.default)
            else:
                args.append(a.name)
        if owner_kind == "handle" and op.self_arg is not None:
            w("    return api().%s(%s);" % (op.api, ", ".join(args)))
        else:
            w("    return NativeCore::instance().api().%s(%s);" % (op.api, ", ".join(args)))
        w("}")
        w("")
    return cpp_file("tavro", out, includes=[
        ['"player/native_client/generated/native_core_api.h"'], ['"player/native_client/native_core.h"']])


# --- library side -------------------------------------------------------------------------------

def lib_handler_sig(d, op):
    params = []
    for a in op.args:
        if a.type[0] == "sink":
            params.append("StreamSink<%s> %s" % (lib_type(d, op.item), a.lib_name))
        else:
            params.append("%s %s" % (lib_type(d, a.type), a.lib_name))
    rt = lib_type(d, op.result)
    if op.run == "async":
        rt = "boost::asio::awaitable<%s>" % rt
    return rt, params


def gen_lib_operations_h(d):
    out = []
    w = out.append
    w("// Handlers of the operations. Errors are thrown: TextError for operations whose error is")
    w("// text, SmbFailure for the SMB operations; anything else reaches App as a panic.")
    for op in d.ops:
        rt, params = lib_handler_sig(d, op)
        w("// %d %s (%s)" % (op.id, op.full_name, op.run))
        w("%s %s(%s);" % (rt, op.lib, ", ".join(params)))
    w("")
    w("// One entry per operation; an empty entry answers that the operation is not implemented.")
    w("struct OperationTable {")
    for op in d.ops:
        rt, params = lib_handler_sig(d, op)
        w("    %s (*%s)(%s) = nullptr;" % (rt, op.lib, ", ".join(params)))
    w("};")
    w("")
    w("// Defined once per shared library: the real library's table is generated from the")
    w("// '@impl' marks; test libraries bring their own.")
    w("const OperationTable& operation_table();")
    w("")
    w("// The operations implemented by this library, as the definition marks them.")
    w("OperationTable implemented_operations();")
    w("")
    w("// Runs one call. `port` is the reply port of an async call (0 for a sync call).")
    w("Frame dispatch_sync(std::int32_t op, ArgumentBuffer args);")
    w("void dispatch_async(std::int32_t op, std::int64_t port, ArgumentBuffer args);")
    w("")
    return cpp_file("tavro_p2p::bridge", out, header=True, includes=[
        ['"player/corelib/tavro_player_p2p/bridge_runtime.h"',
         '"player/corelib/tavro_player_p2p/generated/bridge_types.h"'],
        ["<boost/asio/awaitable.hpp>"], ["<memory>"]])


OPERATIONS_H = '"player/corelib/tavro_player_p2p/generated/bridge_operations.h"'


def gen_lib_table_cpp(d):
    body = ["OperationTable implemented_operations() {", "    OperationTable t;"]
    body += ["    t.%s = &%s;" % (op.lib, op.lib) for op in d.ops if op.impl]
    body += ["    return t;", "}", ""]
    return cpp_file("tavro_p2p::bridge", body, includes=[[OPERATIONS_H]])


def gen_lib_default_table_cpp(d):
    return cpp_file("tavro_p2p::bridge", [
        "const OperationTable& operation_table() {",
        "    static const OperationTable table = implemented_operations();",
        "    return table;",
        "}",
        ""], includes=[[OPERATIONS_H]])


def handler_answer(rt, call, answer, indent):
    """The lines that run the handler (`call`) and turn its result into a value frame, which
    they `answer` with ("return " or "frame = ")."""
    if rt == "void":
        return [indent + call + ";", indent + answer + "unit_frame();"]
    return [indent + "%svalue_frame<%s>(%s);" % (answer, rt, call)]


def emit_operation_entry(d, op, w):
    """op_N: decodes the arguments, runs the handler from the table and answers a frame."""
    ek = {"none": "ErrorKind::None", "text": "ErrorKind::Text", "smb": "ErrorKind::Smb"}[op.error]
    rt = lib_type(d, op.result)
    names = [a.lib_name for a in op.args]
    call = "handler(%s)" % ", ".join(
        ("%s.object()" % a.lib_name) if a.type[0] == "borrow" else "std::move(%s)" % a.lib_name for a in op.args)
    decode = ["        Reader r(args.data(), args.size());"]
    for a in op.args:
        if a.type[0] == "borrow":
            decode.append("        auto %s = Borrowed<tavro_p2p::%s>::read(r);" % (a.lib_name, a.type[1]))
        elif a.type[0] == "sink":
            decode.append("        auto %s = StreamSink<%s>::read(r);" % (a.lib_name, lib_type(d, op.item)))
        else:
            decode.append("        auto %s = Codec<%s>::read(r);" % (a.lib_name, lib_type(d, a.type)))
    decode.append("        r.expect_end();")
    w("// %d %s" % (op.id, op.full_name))
    info = '    static constexpr OperationInfo info{%d, "%s", %s};' % (op.id, op.full_name, ek)
    if op.run == "sync":
        w("Frame op_%d(ArgumentBuffer args) {" % op.id)
        w(info)
        w("    return guarded_frame(info, [&]() -> Frame {")
        for line in decode:
            w(line)
        w("        const auto handler = operation_table().%s;" % op.lib)
        w("        if (!handler) return not_implemented_frame(info);")
        for line in handler_answer(rt, call, "return ", "        "):
            w(line)
        w("    });")
        w("}")
        w("")
        return
    w("void op_%d(std::int64_t port, ArgumentBuffer args) {" % op.id)
    w(info)
    w("    Frame failure;")
    w("    auto decoded = guarded_decode(info, failure, [&] {")
    for line in decode:
        w(line)
    w("        return std::make_tuple(%s);" % ", ".join("std::move(%s)" % n for n in names))
    w("    });")
    w("    if (!decoded) {")
    w("        post_frame(port, std::move(failure));")
    w("        return;")
    w("    }")
    w("    const auto handler = operation_table().%s;" % op.lib)
    w("    if (!handler) {")
    w("        // Answered before the arguments (a stream's sink among them) are dropped.")
    w("        post_frame(port, not_implemented_frame(info));")
    w("        return;")
    w("    }")
    # Named references, not a structured binding: the handler's lambda captures them.
    unpack = ("\n".join("        auto& %s = std::get<%d>(*decoded);" % (n, i) for i, n in enumerate(names))
              if names else "        (void)decoded;")
    if op.run in ("worker", "stream"):
        w("    run_on_workers([port, handler, decoded = std::move(decoded)]() mutable {")
        w(unpack)
        w("        Frame frame = guarded_frame(info, [&]() -> Frame {")
        for line in handler_answer(rt, call, "return ", "            "):
            w(line)
        w("        });")
    else:
        w("    spawn_on_runtime([port, handler, decoded = std::move(decoded)]() mutable -> boost::asio::awaitable<void> {")
        w(unpack)
        w("        Frame frame;")
        w("        try {")
        for line in handler_answer(rt, "co_await " + call, "frame = ", "            "):
            w(line)
        w("        } catch (...) {")
        w("            frame = failure_frame(info, std::current_exception());")
        w("        }")
    w("        decoded.reset();  // borrowed handles go back before App hears the answer")
    w("        post_frame(port, std::move(frame));")
    w("    });")
    w("}")
    w("")


def gen_lib_dispatch_cpp(d):
    out = []
    w = out.append
    w("namespace {")
    w("")
    for op in d.ops:
        emit_operation_entry(d, op, w)
    w("}  // namespace")
    w("")
    w("Frame dispatch_sync(std::int32_t op, ArgumentBuffer args) {")
    w("    switch (op) {")
    for op in d.ops:
        if op.run == "sync":
            w("    case %d: return op_%d(std::move(args));" % (op.id, op.id))
    w("    }")
    w("    return wrong_shape_frame(op, /*sync=*/true);")
    w("}")
    w("")
    w("void dispatch_async(std::int32_t op, std::int64_t port, ArgumentBuffer args) {")
    w("    switch (op) {")
    for op in d.ops:
        if op.run != "sync":
            w("    case %d: op_%d(port, std::move(args)); return;" % (op.id, op.id))
    w("    }")
    w("    post_frame(port, wrong_shape_frame(op, /*sync=*/false));")
    w("}")
    w("")
    return cpp_file("tavro_p2p::bridge", out, includes=[[OPERATIONS_H], ["<tuple>"]])


# --- samples (tests) ------------------------------------------------------------------------------

class Sampler:
    """Sample values as one side writes them. Both sides walk the types in the same order, so
    the n-th number is the same on both and the samples of the two sides are equal values."""

    def __init__(self, side):
        self.side = side
        self.n = 0

    def next(self):
        self.n += 1
        return self.n

    def value(self, t, full):
        side = self.side
        k = t[0]
        if k == "prim":
            p = t[1]
            n = self.next()
            if p == "bool":
                return "true" if (n % 2 or full) else "false"
            if p == "text":
                lit = cpp_string(("t%d-\u00fc\u2713" % n) if full else "")
                return ("QString::fromUtf8(%s)" if side.app else "std::string(%s)") % lit
            if p == "bytes":
                bs = [n % 256, 0, 255, 10] if full else []
                if side.app:
                    return 'QByteArray("%s", %d)' % ("".join("\\%03o" % b for b in bs), len(bs))
                return "%s{%s}" % (side.ctype(t), ", ".join(str(b) for b in bs))
            literal = {"u16": "%d" % (400 + n), "i32": "%d" % (-n * 1000 - 7), "u32": "%du" % (4294967295 - n),
                       "i64": "%dll" % -(n * 1000000007 + 3), "u64": "%dull" % (18446744073709551615 - n * 977),
                       "f32": "%d.5f" % n, "f64": "%d.25" % n}[p]
            return "%s(%s)" % (side.ctype(t), literal)
        if k == "opt":
            return "%s(%s)" % (side.ctype(t), self.value(t[1], full)) if full else "std::nullopt"
        if k == "list":
            items = [self.value(t[1], full) for _ in range(2)] if full else []
            return "%s{%s}" % (side.ctype(t), ", ".join(items))
        if k == "pair":
            first = self.value(t[1], full)
            return "%s(%s, %s)" % (side.ctype(t), first, self.value(t[2], full))
        if k == "named":
            kind, body = side.d.types[t[1]]
            if kind == "enum":
                return "%s::%s" % (t[1], side.enum_value(body[self.next() % len(body)]))
            if kind == "record":
                return self.record(t[1], body, full)
            return self.variant(t[1], self.next() % len(body), full)
        raise DefError("no sample for " + type_text(t))

    def record(self, name, fields, full):
        return "%s{%s}" % (name, ", ".join(self.value(f.type, full) for f in fields))

    def variant(self, name, tag, full):
        vname, fields = self.side.d.types[name][1][tag]
        return "%s{%s}" % (name, self.record("%s::%s" % (name, vname), fields, full))


def cpp_string(s):
    out = '"'
    for b in s.encode("utf-8"):
        if 32 <= b < 127 and chr(b) not in '"\\':
            out += chr(b)
        else:
            out += "\\%03o" % b
    return out + '"'


def sample_cases(side):
    """(label, type name, expression) for every enum value and for every record and union
    variant, full and sparse."""
    cases = []
    for name in side.d.order:
        kind, body = side.d.types[name]
        if kind == "enum":
            cases += [("%s/%s" % (name, v), name, "%s::%s" % (name, side.enum_value(v))) for v in body]
            continue
        for full in (True, False):
            form = "full" if full else "sparse"
            if kind == "record":
                cases.append(("%s/%s" % (name, form), name, Sampler(side).record(name, body, full)))
            else:
                for tag, (vname, _) in enumerate(body):
                    cases.append(("%s.%s/%s" % (name, vname, form), name, Sampler(side).variant(name, tag, full)))
    return cases


def gen_samples(side):
    cases = sample_cases(side)
    out = []
    w = out.append
    w("inline constexpr int %s = %d;" % (side.ident("caseCount"), len(cases)))
    w("")
    if side.app:
        w("inline const char* caseLabel(int index) {")
        w("    static const char* const labels[] = {%s};" % ", ".join('"%s"' % c[0] for c in cases))
        w("    return labels[index];")
        w("}")
        w("")
        w("// Encodes the sample with App's codec.")
        w("template <typename Writer>")
        w("void encodeCase(int index, Writer& w) {")
    else:
        w("inline std::vector<std::uint8_t> encode_case(int index) {")
        w("    Writer w;")
    w("    switch (index) {")
    for i, (_, tname, value) in enumerate(cases):
        w("    case %d: %s<%s>::write(w, %s); %s;" % (i, side.codec, tname, value, "return" if side.app else "break"))
    w("    }")
    if not side.app:
        w("    return w.take_vector();")
    w("}")
    w("")
    if side.app:
        w("// Decodes `bytes` with App's codec; true when the value equals the sample and the")
        w("// reader used every byte.")
        w("inline bool decodeCaseEquals(int index, const QByteArray& bytes) {")
        w("    BridgeReader r(reinterpret_cast<const quint8*>(bytes.constData()), bytes.size());")
    else:
        w("inline bool decode_case_equals(int index, const std::uint8_t* data, std::size_t size) {")
        w("    Reader r(data, size);")
    w("    bool equal = false;")
    w("    switch (index) {")
    for i, (_, tname, value) in enumerate(cases):
        w("    case %d: equal = %s<%s>::read(r) == %s; break;" % (i, side.codec, tname, value))
    w("    }")
    w("    return equal && r.%s();" % side.ident("atEnd"))
    w("}")
    w("")
    includes = [[side.include("generated/bridge_types.h")]] + ([["<QByteArray>"]] if side.app else [])
    return cpp_file("tavro::bridge_samples" if side.app else "tavro_p2p::bridge::samples", out, header=True,
                    includes=includes, notes=[
                        "// One sample value of every record, union variant and enum value, for round-trip tests."])


def gen_hash_h(side):
    return cpp_file(side.namespace, [
        "// 32-bit hash of the bridge definition; both sides must carry the same value.",
        "inline constexpr std::int32_t kBridgeContentHash = %d;" % content_hash(side.d),
        ""], header=True, includes=[["<cstdint>"]])


def write_if_changed(path, content):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            if f.read() == content:
                return
    with open(path, "w", encoding="utf-8") as f:
        f.write(content)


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
