#pragma once

// A GraphQL executable document held in parsed form: operations and
// fragments with their selections. It prints back to a canonical text (two
// spaces a level, one field a line), which is what goes on the wire.
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace tavro::gql {

class GqlSyntaxError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class GqlOperationType { query, mutation, subscription };

struct GqlSelection {
    enum class Kind { field, fragmentSpread, inlineFragment };
    Kind kind = Kind::field;
    QString alias;
    QString name;                                     // field or fragment name
    std::vector<std::pair<QString, QString>> arguments;  // name, printed value
    QString typeCondition;                            // inline fragments
    std::vector<QString> directives;                  // printed
    std::vector<GqlSelection> selections;
};

struct GqlDefinition {
    bool isFragment = false;
    GqlOperationType operation = GqlOperationType::query;
    QString name;                                   // empty for an anonymous operation
    std::vector<std::pair<QString, QString>> variables;  // "$name", printed type (and default)
    QString typeCondition;                          // fragments
    std::vector<QString> directives;
    std::vector<GqlSelection> selections;
};

class GqlDocument {
public:
    // Throws GqlSyntaxError for a text that is no executable document.
    static GqlDocument parse(const QString& text);

    const std::vector<GqlDefinition>& definitions() const { return definitions_; }
    // The canonical text, printed once.
    const QString& text() const { return printed_; }
    // The name of the first operation definition; none when unnamed or absent.
    std::optional<QString> operationName() const;
    // The type of the first operation definition (query when there is none).
    GqlOperationType operationType() const;
    // At least one operation, and all of them queries.
    bool isQueryOnly() const;

private:
    std::vector<GqlDefinition> definitions_;
    QString printed_;
};

QString printDocument(const std::vector<GqlDefinition>& definitions);

// Whether a document text holds only query operations; false for a text that
// does not parse.
bool isQueryOnlyText(const QString& text);

}  // namespace tavro::gql
