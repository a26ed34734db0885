#pragma once

// The part of a Stash server's GraphQL schema that the Stash source reaches,
// in three versions: the older one (v0.18 to v0.24) lacks sceneAddPlay and
// sceneResetPlayCount, the newer one (v0.25 on) has both, and the oldest one
// (before v0.18) sets no play count through sceneUpdate either. A document is
// checked as the server's validator checks it (fields, arguments, variables
// and their values), with the server's messages, and an answer is written
// out of a full record by the document's selection. What these checks take,
// graphql-js (the reference implementation) checks again against the same
// schema (StashReferenceCheck): literal values, aliases that conflict,
// directives and every other rule of GraphQL validation.
#include "player/graphql/gql_document.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QProcess;

namespace tavro::test {

// In release order.
enum class StashSchema { oldest, older, newer };

class StashSchemaCheck {
public:
    using Json = nlohmann::ordered_json;

    explicit StashSchemaCheck(StashSchema version) : version_(version) {}

    // The first problem of the document's one operation with these variables,
    // in the server's words; none when the server would run it.
    std::optional<QString> problem(const gql::GqlDocument& document, const Json& variables) const;

    // The value of a root field's arguments: literals as written, variables
    // by their value (absent ones left out).
    static Json arguments(const gql::GqlSelection& field, const Json& variables);

    // `value` (a full record of `type`, a list of them or null) written out
    // with the fields `selections` ask, under their aliases.
    Json project(const QString& type, const std::vector<gql::GqlSelection>& selections, const Json& value) const;

    // The type a field of `type` answers, as written in the schema
    // ("[Scene!]!"); empty for a field the version does not know.
    QString fieldType(const QString& type, const QString& field) const;

private:
    std::optional<QString> checkSelections(const QString& type, const std::vector<gql::GqlSelection>& selections,
                                           const QString& operation, const std::vector<std::pair<QString, QString>>& declared,
                                           std::vector<QString>& used) const;
    std::optional<QString> checkValue(const QString& type, const Json& value, const QString& path) const;

    StashSchema version_;
};

// The schema of a version as GraphQL SDL, written from the same tables.
QString stashSchemaSdl(StashSchema version);

// graphql-js checking documents against one version's schema, in a node
// process (tests/fakes/stash_reference_check.js) that lives as long as this.
// Without node or the npm package graphql (scripts/install_npm_tools) it
// does not run: `missing()` says why and every document passes.
class StashReferenceCheck {
public:
    using Json = nlohmann::ordered_json;

    explicit StashReferenceCheck(StashSchema version);
    ~StashReferenceCheck();
    StashReferenceCheck(const StashReferenceCheck&) = delete;
    StashReferenceCheck& operator=(const StashReferenceCheck&) = delete;

    StashSchema version() const { return version_; }
    std::optional<QString> missing() const { return missing_; }
    // graphql-js's first refusal of the document with these variables (its
    // syntax, its validation, the variables' values); none when it runs it.
    std::optional<QString> problem(const QString& text, const Json& variables);

private:
    StashSchema version_;
    std::unique_ptr<QProcess> node_;
    std::optional<QString> missing_;
};

}  // namespace tavro::test
