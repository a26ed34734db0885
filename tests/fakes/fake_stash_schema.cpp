/*
 * Checks GraphQL requests against a hand-written schema table and shapes answers to match them.
 * `StashSchemaCheck` walks a parsed document from its root type down, reports the first problem as
 * text, and can then resolve a field's arguments and cut a value down to the selected fields.
 * `stashSchemaSdl` prints the same table as schema text, which `StashReferenceCheck` feeds to a
 * node process for a second opinion, so both judge by one schema. Types and fields carry the
 * version that introduced them, and lookups hide those that are too new.
 */
#include "tests/fakes/fake_stash_schema.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>

#include <algorithm>
#include <map>

namespace tavro::test {

namespace {

using Json = nlohmann::ordered_json;
using gql::GqlSelection;

// Arguments carry no version of their own: they are known wherever their field is. A trailing "!"
// in the type makes the argument required.
struct Argument {
    const char* name;
    const char* type;
};

// The first version that has the field or type.
constexpr StashSchema kEvery = StashSchema::oldest;
constexpr StashSchema kNewer = StashSchema::newer;

struct Field {
    const char* name;
    const char* type;
    std::vector<Argument> arguments = {};
    // Compared with `since > version`, so the enumerators of `StashSchema` must run from oldest to
    // newest. A field marked `newer` is hidden from a check for `oldest`.
    StashSchema since = kEvery;
};

struct Type {
    const char* name;
    std::vector<Field> fields;
    // True for types that variables may have. `since` comes after it, so an object type with a
    // version has to spell out `false` first, as HistoryMutationResult does.
    bool input = false;
    StashSchema since = kEvery;
};

// Object and input types; every other named type is a scalar or an enum.
const std::vector<Type>& types() {
    // Built once and never changed, so the pointers that `typeNamed` and `fieldOf` return into it
    // stay valid.
    static const std::vector<Type> all{
        {"Query",
         {{"systemStatus", "SystemStatus!"},
          {"findScene", "Scene", {{"id", "ID"}, {"checksum", "String"}}},
          {"findScenes", "FindScenesResultType!",
           {{"scene_filter", "SceneFilterType"}, {"scene_ids", "[Int!]"}, {"filter", "FindFilterType"}}}}},
        {"Mutation",
         {{"sceneSaveActivity", "Boolean!", {{"id", "ID!"}, {"resume_time", "Float"}, {"playDuration", "Float"}}},
          {"sceneIncrementPlayCount", "Int!", {{"id", "ID!"}}},
          {"sceneAddPlay", "HistoryMutationResult!", {{"id", "ID!"}, {"times", "[Timestamp!]"}}, kNewer},
          {"sceneResetPlayCount", "Int!", {{"id", "ID!"}}, kNewer},
          {"sceneUpdate", "Scene", {{"input", "SceneUpdateInput!"}}}}},
        {"SystemStatus", {{"status", "SystemStatusEnum!"}}},
        {"FindScenesResultType", {{"count", "Int!"}, {"scenes", "[Scene!]!"}}},
        {"HistoryMutationResult", {{"count", "Int!"}, {"history", "[Time!]!"}}, false, kNewer},
        {"Scene",
         {{"id", "ID!"},
          {"title", "String"},
          {"details", "String"},
          {"date", "String"},
          {"rating100", "Int"},
          {"play_count", "Int"},
          {"resume_time", "Float"},
          {"created_at", "Time!"},
          {"last_played_at", "Time"},
          {"files", "[VideoFile!]!"},
          {"paths", "ScenePathsType!"},
          {"captions", "[VideoCaption!]"},
          {"studio", "Studio"},
          {"performers", "[Performer!]!"},
          {"tags", "[Tag!]!"}}},
        {"VideoFile",
         {{"id", "ID!"},
          {"path", "String!"},
          {"basename", "String!"},
          {"duration", "Float!"},
          {"video_codec", "String!"},
          {"audio_codec", "String!"},
          {"width", "Int!"},
          {"height", "Int!"},
          {"bit_rate", "Int!"},
          {"format", "String!"}}},
        {"ScenePathsType", {{"screenshot", "String"}, {"stream", "String"}, {"caption", "String"}}},
        {"VideoCaption", {{"language_code", "String!"}, {"caption_type", "String!"}}},
        {"Studio", {{"id", "ID!"}, {"name", "String!"}}},
        {"Performer", {{"id", "ID!"}, {"name", "String!"}}},
        {"Tag", {{"id", "ID!"}, {"name", "String!"}}},
        {"FindFilterType",
         {{"q", "String"}, {"page", "Int"}, {"per_page", "Int"}, {"sort", "String"}, {"direction", "SortDirectionEnum"}},
         true},
        {"SceneFilterType", {{"play_count", "IntCriterionInput"}, {"resume_time", "IntCriterionInput"}}, true},
        {"SceneUpdateInput",
         {{"id", "ID!"}, {"title", "String"}, {"play_count", "Int", {}, StashSchema::older}},
         true},
        {"IntCriterionInput", {{"value", "Int!"}, {"value2", "Int"}, {"modifier", "CriterionModifier!"}}, true},
    };
    return all;
}

const std::map<QString, QStringList>& enums() {
    static const std::map<QString, QStringList> all{
        {QStringLiteral("SortDirectionEnum"), {QStringLiteral("ASC"), QStringLiteral("DESC")}},
        {QStringLiteral("CriterionModifier"),
         {QStringLiteral("EQUALS"), QStringLiteral("NOT_EQUALS"), QStringLiteral("GREATER_THAN"), QStringLiteral("LESS_THAN"),
          QStringLiteral("IS_NULL"), QStringLiteral("NOT_NULL"), QStringLiteral("BETWEEN"), QStringLiteral("NOT_BETWEEN")}},
        {QStringLiteral("SystemStatusEnum"), {QStringLiteral("SETUP"), QStringLiteral("NEEDS_MIGRATION"), QStringLiteral("OK")}},
    };
    return all;
}

// A type name used in the table must be here, in `enums()` or in `types()`; otherwise a selection
// of such a field ends in "Unknown type".
const QStringList& scalars() {
    static const QStringList all{QStringLiteral("ID"),      QStringLiteral("String"), QStringLiteral("Int"),
                                 QStringLiteral("Float"),   QStringLiteral("Boolean"), QStringLiteral("Time"),
                                 QStringLiteral("Timestamp")};
    return all;
}

// "[Scene!]!" -> "Scene".
QString namedType(QString type) {
    type.remove(u'[').remove(u']').remove(u'!');
    return type.trimmed();
}

// Looks at the outermost level only: "[Scene!]" may be null although its elements may not.
bool nonNull(const QString& type) {
    return type.endsWith(u'!');
}

// "[Scene!]!" -> "[Scene!]"; "[Scene!]" -> "Scene!".
QString nullable(const QString& type) {
    return nonNull(type) ? type.chopped(1) : type;
}

bool isList(const QString& type) {
    return nullable(type).startsWith(u'[');
}

QString elementType(const QString& type) {
    // Expects a list type and takes off one level: "[[Int!]]!" becomes "[[Int!]]" and then
    // "[Int!]".
    const QString list = nullable(type);
    return list.mid(1, list.size() - 2);
}

QString quote(const QString& text) {
    return u'"' + text + u'"';
}

QString typeOfVariable(const QString& declared) {
    // A declaration keeps its default behind the type: "Int = 1" gives "Int". The spaces around
    // the sign are part of the match, here and wherever a default is looked for.
    const qsizetype defaultAt = declared.indexOf(QStringLiteral(" = "));
    return (defaultAt >= 0 ? declared.left(defaultAt) : declared).trimmed();
}

// A variable of type `given` may stand where `expected` is asked: the same
// type, or a non-null one where null is allowed.
bool fits(const QString& given, const QString& expected) {
    if (given == expected) return true;
    // "[Int!]!" fits "[Int]": the outer "!" is dropped, then the elements "Int!" and "Int" are
    // compared and the inner one is dropped too. The other way round fails, since a "!" is never
    // added. "Int" does not fit "[Int]" either, though `checkValue` takes a single value for a
    // list.
    if (nonNull(given) && !nonNull(expected)) return fits(given.chopped(1), expected);
    if (isList(given) && isList(expected) && nonNull(given) == nonNull(expected))
        return fits(elementType(given), elementType(expected));
    return false;
}

}  // namespace

namespace {

// Null for an unknown name and for a type newer than `version` alike, so callers report both in
// the same words. The first entry with the name decides, so a name may stand in the table only
// once.
const Type* typeNamed(const QString& name, StashSchema version) {
    for (const Type& type : types()) {
        if (QLatin1String(type.name) == name) return type.since > version ? nullptr : &type;
    }
    return nullptr;
}

const Field* fieldOf(const Type& type, const QString& name, StashSchema version) {
    for (const Field& field : type.fields) {
        if (QLatin1String(field.name) == name) return field.since > version ? nullptr : &field;
    }
    return nullptr;
}

// Scalars and enums have no version, so they are leaves in every one.
bool isLeaf(const QString& named) {
    return scalars().contains(named) || enums().count(named);
}

}  // namespace

QString StashSchemaCheck::fieldType(const QString& type, const QString& field) const {
    // An empty string when the type or the field does not exist in this version.
    const Type* owner = typeNamed(type, version_);
    const Field* found = owner ? fieldOf(*owner, field, version_) : nullptr;
    return found ? QString::fromLatin1(found->type) : QString();
}

// The checks run from the document's shape to variable types, selections, unused variables and
// last the values. Only the first problem is returned; nullopt means that none was found.
std::optional<QString> StashSchemaCheck::problem(const gql::GqlDocument& document, const Json& variables) const {
    const gql::GqlDefinition* operation = nullptr;
    for (const auto& definition : document.definitions()) {
        if (definition.isFragment) return QStringLiteral("This server's fake takes no fragments.");
        if (operation) return QStringLiteral("This anonymous operation must be the only defined operation.");
        operation = &definition;
    }
    if (!operation) return QStringLiteral("The document holds no operation.");
    // The table has no root type for subscriptions; queries and mutations start at "Query" and
    // "Mutation" below.
    if (operation->operation == gql::GqlOperationType::subscription)
        return QStringLiteral("Schema is not configured for subscriptions.");
    const QString name = operation->name;
    for (const auto& [variable, declared] : operation->variables) {
        const QString type = typeOfVariable(declared);
        const QString named = namedType(type);
        const Type* input = typeNamed(named, version_);
        // A variable may only have a scalar, enum or input type. An object type such as Scene is
        // refused in the same words as a name that does not exist.
        if (!isLeaf(named) && !(input && input->input)) return QStringLiteral("Unknown type %1.").arg(quote(named));
    }
    // Filled by the whole recursion of `checkSelections`. Names may repeat, as they are only
    // looked up. They keep their "$", like the names in `operation->variables`.
    std::vector<QString> used;
    const QString root = operation->operation == gql::GqlOperationType::mutation ? QStringLiteral("Mutation") : QStringLiteral("Query");
    if (auto wrong = checkSelections(root, operation->selections, name, operation->variables, used)) return wrong;
    for (const auto& [variable, declared] : operation->variables) {
        if (std::find(used.begin(), used.end(), variable) == used.end())
            return QStringLiteral("Variable %1 is never used in operation %2.").arg(quote(variable), quote(name));
    }
    for (const auto& [variable, declared] : operation->variables) {
        const QString type = typeOfVariable(declared);
        const std::string key = variable.mid(1).toStdString();
        // An explicit null counts as not given: {"id": null} for an "ID!" variable is reported as
        // not provided, and a nullable variable is skipped. The JSON keys have no "$", hence the
        // `mid(1)` above.
        const bool given = variables.is_object() && variables.contains(key) && !variables.at(key).is_null();
        const bool hasDefault = declared.contains(QStringLiteral(" = "));
        if (!given) {
            if (nonNull(type) && !hasDefault)
                return QStringLiteral("Variable %1 of required type %2 was not provided.").arg(quote(variable), quote(type));
            continue;
        }
        // The variable's name starts the path that messages show; fields and indexes are appended
        // on the way down, as in "input.play_count".
        if (auto wrong = checkValue(type, variables.at(key), variable.mid(1)))
            return QStringLiteral("Variable %1 got invalid value; %2").arg(quote(variable), *wrong);
    }
    return std::nullopt;
}

// Checks one level of selections against `typeName` and calls itself for each field of an object
// type. `declared` and `used` are handed down unchanged, so variables at any depth are checked
// against the one operation and collected in one list.
std::optional<QString> StashSchemaCheck::checkSelections(const QString& typeName, const std::vector<GqlSelection>& selections,
                                                        const QString& operation,
                                                        const std::vector<std::pair<QString, QString>>& declared,
                                                        std::vector<QString>& used) const {
    const Type* type = typeNamed(typeName, version_);
    if (!type) return QStringLiteral("Unknown type %1.").arg(quote(typeName));
    for (const GqlSelection& selection : selections) {
        if (selection.kind != GqlSelection::Kind::field) return QStringLiteral("This server's fake takes no fragments.");
        const Field* field = fieldOf(*type, selection.name, version_);
        if (!field)
            return QStringLiteral("Cannot query field %1 on type %2.").arg(quote(selection.name), quote(typeName));
        const QString owner = typeName + u'.' + selection.name;
        for (const auto& [argument, value] : selection.arguments) {
            const auto known = std::find_if(field->arguments.begin(), field->arguments.end(),
                                            [&](const Argument& a) { return QLatin1String(a.name) == argument; });
            if (known == field->arguments.end())
                return QStringLiteral("Unknown argument %1 on field %2.").arg(quote(argument), quote(owner));
            if (!value.startsWith(u'$')) {
                // Variables inside a literal ("{page: $p}") are used; where
                // they stand, graphql-js checks.
                static const QRegularExpression inner(QStringLiteral(R"(\$[_A-Za-z][_0-9A-Za-z]*)"));
                // Without this a variable that appears only inside a literal would be reported as
                // never used: "{page: $p, per_page: $n}" adds "$p" and "$n".
                for (auto it = inner.globalMatch(value); it.hasNext();) used.push_back(it.next().captured());
                continue;
            }
            const auto variable = std::find_if(declared.begin(), declared.end(), [&](const auto& d) { return d.first == value; });
            if (variable == declared.end())
                return QStringLiteral("Variable %1 is not defined by operation %2.").arg(quote(value), quote(operation));
            used.push_back(value);
            const QString given = typeOfVariable(variable->second);
            const QString expected = QString::fromLatin1(known->type);
            // A default lets a nullable variable stand where null is not allowed: "$n: Int = 1"
            // does not fit "Int!" as it is, but does once "!" is added to its type.
            const bool defaulted = variable->second.contains(QStringLiteral(" = "));
            if (!fits(given, expected) && !(defaulted && fits(given + u'!', expected)))
                return QStringLiteral("Variable %1 of type %2 used in position expecting type %3.")
                    .arg(quote(value), quote(given), quote(expected));
        }
        // Runs after the arguments that were given, so an unknown argument is reported before a
        // missing one. sceneIncrementPlayCount without its "id" ends here.
        for (const Argument& argument : field->arguments) {
            const QString type = QString::fromLatin1(argument.type);
            const bool given = std::any_of(selection.arguments.begin(), selection.arguments.end(),
                                           [&](const auto& a) { return a.first == QLatin1String(argument.name); });
            if (nonNull(type) && !given)
                return QStringLiteral("Field %1 argument %2 of type %3 is required, but it was not provided.")
                    .arg(quote(selection.name), quote(QString::fromLatin1(argument.name)), quote(type));
        }
        const QString fieldType = QString::fromLatin1(field->type);
        const QString named = namedType(fieldType);
        // A leaf must come without subfields and an object type with some: "title { id }" fails
        // here, and a bare "studio" fails below.
        if (isLeaf(named)) {
            if (!selection.selections.empty())
                return QStringLiteral("Field %1 must not have a selection since type %2 has no subfields.")
                    .arg(quote(selection.name), quote(fieldType));
            continue;
        }
        if (selection.selections.empty())
            return QStringLiteral("Field %1 of type %2 must have a selection of subfields. Did you mean \"%3 { ... }\"?")
                .arg(quote(selection.name), quote(fieldType), selection.name);
        if (auto wrong = checkSelections(named, selection.selections, operation, declared, used)) return wrong;
    }
    return std::nullopt;
}

// Checks a JSON value against a type in GraphQL notation, going down through lists and input
// objects. `path` only serves the message.
std::optional<QString> StashSchemaCheck::checkValue(const QString& type, const Json& value, const QString& path) const {
    const QString at = QStringLiteral(" at %1").arg(quote(path));
    // Null is settled first, so the checks below always see a real value and can ignore the "!".
    if (value.is_null()) {
        if (nonNull(type)) return QStringLiteral("Expected non-nullable type %1 not to be null%2.").arg(quote(type), at);
        return std::nullopt;
    }
    if (isList(type)) {
        // A single value stands for a list of one.
        if (!value.is_array()) return checkValue(elementType(type), value, path);
        // For "[Int!]" and the value [1, "2"], the second element fails with a path that ends in
        // "[1]".
        for (size_t i = 0; i < value.size(); ++i) {
            if (auto wrong = checkValue(elementType(type), value[i], path + u'[' + QString::number(i) + u']')) return wrong;
        }
        return std::nullopt;
    }
    const QString named = namedType(type);
    const auto expected = [&](const char* what) {
        return QStringLiteral("%1 cannot represent a non %2 value%3.").arg(named, QString::fromLatin1(what), at);
    };
    // An ID may be written as a string or as an integer, so "7" and 7 both pass.
    if (named == u"ID") return value.is_string() || value.is_number_integer() ? std::nullopt : std::optional(expected("ID"));
    if (named == u"String" || named == u"Time" || named == u"Timestamp")
        return value.is_string() ? std::nullopt : std::optional(expected("string"));
    // The JSON library keeps 2.0 as a floating-point number, so it is refused for Int but passes
    // for Float; 2 passes for both.
    if (named == u"Int") return value.is_number_integer() ? std::nullopt : std::optional(expected("integer"));
    if (named == u"Float") return value.is_number() ? std::nullopt : std::optional(expected("numeric"));
    if (named == u"Boolean") return value.is_boolean() ? std::nullopt : std::optional(expected("boolean"));
    if (const auto values = enums().find(named); values != enums().end()) {
        // Enum values arrive as JSON strings and must match exactly, case included. The message
        // uses `dump()`, which already puts quotes around a string.
        if (value.is_string() && values->second.contains(QString::fromStdString(value.get<std::string>()))) return std::nullopt;
        return QStringLiteral("Value %1 does not exist in %2 enum%3.")
            .arg(QString::fromStdString(value.dump()), quote(named), at);
    }
    const Type* input = typeNamed(named, version_);
    if (!input || !input->input) return QStringLiteral("Unknown type %1.").arg(quote(named));
    if (!value.is_object()) return QStringLiteral("Expected type %1 to be an object%2.").arg(quote(named), at);
    // Unknown keys and bad values are reported before missing fields. A field newer than
    // `version_` counts as unknown, so play_count in SceneUpdateInput is refused for a version
    // that does not have it yet.
    for (auto it = value.begin(); it != value.end(); ++it) {
        const QString key = QString::fromStdString(it.key());
        const Field* field = fieldOf(*input, key, version_);
        if (!field) return QStringLiteral("Field %1 is not defined by type %2%3.").arg(quote(key), quote(named), at);
        if (auto wrong = checkValue(QString::fromLatin1(field->type), it.value(), path + u'.' + key)) return wrong;
    }
    // Does not look at `since`. That holds as long as no required input field carries a version;
    // the one field that does, play_count, is nullable.
    for (const Field& field : input->fields) {
        if (nonNull(QString::fromLatin1(field.type)) && !value.contains(field.name))
            return QStringLiteral("Field %1 of required type %2 was not provided%3.")
                .arg(quote(QString::fromLatin1(field.name)), quote(QString::fromLatin1(field.type)), at);
    }
    return std::nullopt;
}

// The field's arguments as JSON, with variables replaced by their values.
Json StashSchemaCheck::arguments(const GqlSelection& field, const Json& variables) {
    Json out = Json::object();
    for (const auto& [name, value] : field.arguments) {
        const std::string key = name.toStdString();
        if (value.startsWith(u'$')) {
            const std::string variable = value.mid(1).toStdString();
            // A variable without a value leaves its argument out instead of setting it to null, so
            // the caller can tell the two apart.
            if (variables.is_object() && variables.contains(variable)) out[key] = variables.at(variable);
            continue;
        }
        // A literal: JSON reads numbers, strings, true, false and null alike.
        const Json literal = Json::parse(value.toStdString(), nullptr, false);
        // With exceptions turned off, `parse` returns a discarded value for text that is not JSON.
        // An enum literal such as DESC then stays as a string, and so does "{page: 1}", whose key
        // has no quotes.
        out[key] = literal.is_discarded() ? Json(value.toStdString()) : literal;
    }
    return out;
}

// Builds the answer for a selection from a fuller value, in the order of the selection. It reports
// nothing itself, so the document should have passed `problem` first.
Json StashSchemaCheck::project(const QString& type, const std::vector<GqlSelection>& selections, const Json& value) const {
    if (value.is_null()) return nullptr;
    if (isList(type)) {
        Json list = Json::array();
        // The selections apply to each element; only the type loses its list level.
        for (const auto& element : value) list.push_back(project(elementType(type), selections, element));
        return list;
    }
    const QString named = namedType(type);
    if (isLeaf(named)) return value;
    Json out = Json::object();
    for (const GqlSelection& selection : selections) {
        // The answer uses the alias, the lookup the field's own name: "label: title" reads "title"
        // and writes "label".
        const std::string key = (selection.alias.isEmpty() ? selection.name : selection.alias).toStdString();
        const std::string field = selection.name.toStdString();
        // A member that the value lacks becomes null, even where the schema says it cannot be.
        const Json member = value.is_object() && value.contains(field) ? value.at(field) : Json(nullptr);
        out[key] = project(fieldType(named, selection.name), selection.selections, member);
    }
    return out;
}

QString stashSchemaSdl(StashSchema version) {
    // Only these two are declared, since ID, String, Int, Float and Boolean are built into
    // GraphQL.
    QStringList out{QStringLiteral("scalar Time"), QStringLiteral("scalar Timestamp")};
    for (const auto& [name, values] : enums()) out << QStringLiteral("enum %1 { %2 }").arg(name, values.join(u' '));
    for (const Type& type : types()) {
        // A field must not be older than the type it names, or the text would mention a type it
        // does not define. That is why sceneAddPlay and HistoryMutationResult share a version.
        if (type.since > version) continue;
        QStringList fields;
        for (const Field& field : type.fields) {
            if (field.since > version) continue;
            QString line = QString::fromLatin1(field.name);
            // GraphQL does not allow empty parentheses, so they are written only around arguments:
            // "findScene(id: ID, checksum: String): Scene".
            if (!field.arguments.empty()) {
                QStringList arguments;
                for (const Argument& argument : field.arguments)
                    arguments << QString::fromLatin1(argument.name) + QStringLiteral(": ") + QString::fromLatin1(argument.type);
                line += u'(' + arguments.join(QStringLiteral(", ")) + u')';
            }
            fields << QStringLiteral("  ") + line + QStringLiteral(": ") + QString::fromLatin1(field.type);
        }
        out << (type.input ? QStringLiteral("input ") : QStringLiteral("type ")) + QString::fromLatin1(type.name) +
                   QStringLiteral(" {\n") + fields.join(u'\n') + QStringLiteral("\n}");
    }
    return out.join(QStringLiteral("\n\n")) + u'\n';
}

namespace {

// One line from the node process; empty when it ended or did not answer.
QByteArray readLine(QProcess& node) {
    // Part of a line is not enough, so it waits again until the line is complete; the 30 seconds
    // apply to each wait. A line already received is still returned after the process has ended.
    while (!node.canReadLine()) {
        if (node.state() != QProcess::Running || !node.waitForReadyRead(30000)) return {};
    }
    return node.readLine().trimmed();
}

}  // namespace

// Either ends with a running process that has taken the schema, or leaves `node_` null and the
// reason in `missing_`.
StashReferenceCheck::StashReferenceCheck(StashSchema version) : version_(version) {
    const QString source = qEnvironmentVariable("TAVRO_SOURCE_DIR");
    const QString program = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (program.isEmpty()) {
        missing_ = QStringLiteral("node is not installed (scripts/bootstrap)");
        return;
    }
    // An empty variable is tested on its own, because the path would otherwise start at the root
    // of the file system.
    if (source.isEmpty() || !QFileInfo::exists(source + QStringLiteral("/build/npm-tools/node_modules/graphql/package.json"))) {
        missing_ = QStringLiteral("graphql is not installed in build/npm-tools (scripts/install_npm_tools)");
        return;
    }
    node_ = std::make_unique<QProcess>();
    // Errors of the script go to the test's own error output and cannot mix with the answers read
    // line by line.
    node_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    node_->start(program, {source + QStringLiteral("/tests/fakes/stash_reference_check.js")});
    // As a JSON string the schema's line breaks are escaped, so the whole text travels as one
    // line.
    const std::string sdl = Json(stashSchemaSdl(version).toStdString()).dump() + '\n';
    // The script has to answer the schema with a line that is not empty. Reading it here also
    // keeps it from being taken for the answer to the first query.
    if (!node_->waitForStarted(30000) || node_->write(sdl.data(), qint64(sdl.size())) < 0 || readLine(*node_).isEmpty()) {
        missing_ = QStringLiteral("node could not run tests/fakes/stash_reference_check.js");
        node_.reset();
    }
}

StashReferenceCheck::~StashReferenceCheck() {
    if (!node_) return;
    node_->closeWriteChannel();  // it ends when its input does
    // A process that has not ended after ten seconds is killed, so it cannot hold up the test run.
    if (!node_->waitForFinished(10000)) node_->kill();
}

std::optional<QString> StashReferenceCheck::problem(const QString& text, const Json& variables) {
    // Without a process nothing is checked, and nullopt then says nothing about the query;
    // `missing_` tells the two cases apart.
    if (!node_) return std::nullopt;
    // One line out, one line back: answers carry no id and belong to the request just written.
    // `dump()` without indentation keeps line breaks in the query escaped.
    const std::string request = Json{{"query", text.toStdString()}, {"variables", variables}}.dump() + '\n';
    node_->write(request.data(), qint64(request.size()));
    const QByteArray line = readLine(*node_);
    if (line.isEmpty()) return QStringLiteral("The reference check did not answer.");
    const Json answer = Json::parse(line.toStdString(), nullptr, false);
    // Anything but an object with "problem" is passed on as text, so a broken answer shows up as a
    // problem and not as a pass. A null "problem" means the query was accepted.
    if (!answer.is_object() || !answer.contains("problem")) return QStringLiteral("The reference check answered: ") + QString::fromUtf8(line);
    if (answer.at("problem").is_null()) return std::nullopt;
    return QString::fromStdString(answer.at("problem").get<std::string>());
}

}  // namespace tavro::test
