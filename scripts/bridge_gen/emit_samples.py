"""Sample values of every type for the tests, and the content hash header."""
from bridge_gen.definition import *  # noqa: F401,F403
from bridge_gen.emit_types import *  # noqa: F401,F403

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
    w("// Reads one value of the type of sample `index` and writes it again (a decoding")
    w("// error propagates).")
    if side.app:
        w("inline void reencodeCase(int index, BridgeReader& r, BridgeWriter& w) {")
    else:
        w("inline void reencode_case(int index, Reader& r, Writer& w) {")
    w("    switch (index) {")
    for i, (_, tname, _) in enumerate(cases):
        w("    case %d: %s<%s>::write(w, %s<%s>::read(r)); break;" % (i, side.codec, tname, side.codec, tname))
    w("    }")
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
