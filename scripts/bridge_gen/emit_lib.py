"""The library side: the operation table and the dispatcher."""
from bridge_gen.definition import *  # noqa: F401,F403
from bridge_gen.emit_types import *  # noqa: F401,F403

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
