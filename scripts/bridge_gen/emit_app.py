"""The App side: texts of the records, NativeCoreApi and its entry points."""
from bridge_gen.definition import *  # noqa: F401,F403
from bridge_gen.emit_types import *  # noqa: F401,F403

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
