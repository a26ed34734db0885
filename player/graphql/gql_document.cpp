/*
 * Turns GraphQL text into definitions and back into one canonical layout. A lexer hands out raw
 * tokens on demand, a recursive-descent parser with one token of lookahead builds the definition
 * tree, and the print functions walk that tree to produce text. Values, types and directives stay
 * as printed strings inside the tree, so only selections are structured. GqlDocument::parse runs
 * both halves and stores the result, and the query methods then read the stored definitions. Any
 * syntax error leaves as a GqlSyntaxError, so no partly built document is returned.
 */
#include "player/graphql/gql_document.h"

namespace tavro::gql {

namespace {

enum class Tok { name, punct, spread, number, string, blockString, end };

// One lexeme with its source spelling. Strings keep their quotes and escapes, so printing them
// back needs no re-escaping. The end token has empty text, which is why no punctuation test
// matches it.
struct Token {
    Tok kind;
    QString text;
};

// Cuts the text into tokens one call at a time, with i_ standing just past the last token
// returned. It holds a reference to the text, so the caller's string must outlive it.
class Lexer {
public:
    explicit Lexer(const QString& text) : s_(text) {}

    Token next() {
        skipIgnored();
        // Past the end, each further call returns the end token again, so the parser may look
        // ahead freely.
        if (i_ >= s_.size()) return {Tok::end, {}};
        const QChar c = s_[i_];
        if (c == u'.') {
            if (s_.mid(i_, 3) == QLatin1String("...")) {
                i_ += 3;
                return {Tok::spread, QStringLiteral("...")};
            }
            fail("a lone '.'");
        }
        if (QStringLiteral("!$&():=@[]{|}").contains(c)) {
            ++i_;
            return {Tok::punct, QString(c)};
        }
        if (c == u'_' || c.isLetter()) {
            const qsizetype start = i_;
            while (i_ < s_.size() && (s_[i_] == u'_' || isAsciiAlnum(s_[i_]))) ++i_;
            return {Tok::name, s_.mid(start, i_ - start)};
        }
        if (c == u'-' || c.isDigit()) {
            const qsizetype start = i_;
            ++i_;
            // A sign continues the number only directly after an exponent letter: 1e-5 is one
            // token, while 1-5 splits into 1 and -5. The digits are not otherwise checked here.
            while (i_ < s_.size() && (s_[i_].isDigit() || s_[i_] == u'.' || s_[i_] == u'e' || s_[i_] == u'E' ||
                                      ((s_[i_] == u'+' || s_[i_] == u'-') && (s_[i_ - 1] == u'e' || s_[i_ - 1] == u'E'))))
                ++i_;
            return {Tok::number, s_.mid(start, i_ - start)};
        }
        if (c == u'"') {
            const qsizetype start = i_;
            // Must be tested before the plain string, which would read the first two of the three
            // quotes as an empty string.
            if (s_.mid(i_, 3) == QLatin1String("\"\"\"")) {
                const qsizetype end = s_.indexOf(QLatin1String("\"\"\""), i_ + 3);
                if (end < 0) fail("an unterminated block string");
                i_ = end + 3;
                return {Tok::blockString, s_.mid(start, i_ - start)};
            }
            ++i_;
            while (i_ < s_.size() && s_[i_] != u'"') {
                if (s_[i_] == u'\n') fail("a line break in a string");
                // Steps over the backslash, and the next line over the character it escapes, so in
                // "s\"q" the inner quote does not end the token. A backslash at the very end
                // pushes i_ past the size, hence the >= test after the loop.
                if (s_[i_] == u'\\') ++i_;
                ++i_;
            }
            if (i_ >= s_.size()) fail("an unterminated string");
            ++i_;
            return {Tok::string, s_.mid(start, i_ - start)};
        }
        fail(QStringLiteral("'%1'").arg(c));
    }

    // Being noreturn lets next() and value() end in a call to it without a return. The offset is
    // the lexer's position, so for errors raised by the parser it lies after the lookahead token
    // already read: "query { }" reports offset 9, the end of the text.
    [[noreturn]] void fail(const QString& what) const {
        throw GqlSyntaxError(QStringLiteral("unexpected %1 at offset %2").arg(what).arg(i_).toStdString());
    }

private:
    // isLetterOrNumber accepts letters of any script, so the range test narrows it to ASCII.
    static bool isAsciiAlnum(QChar c) { return c.unicode() < 128 && (c.isLetterOrNumber()); }

    void skipIgnored() {
        while (i_ < s_.size()) {
            const QChar c = s_[i_];
            // Commas carry no meaning in GraphQL, so [1 2] and [1, 2] give the same tokens. A byte
            // order mark is skipped wherever it stands between tokens.
            if (c.isSpace() || c == u',' || c == QChar(0xFEFF)) {
                ++i_;
            } else if (c == u'#') {
                while (i_ < s_.size() && s_[i_] != u'\n') ++i_;
            } else {
                break;
            }
        }
    }

    const QString& s_;
    qsizetype i_ = 0;
};

// Recursive descent over the grammar. On entry to each method tok_ is the first token not yet
// consumed, and on return it is the one after the construct, so methods can be chained without
// further bookkeeping.
class Parser {
public:
    // Loads the first token, so even construction can throw on bad input.
    explicit Parser(const QString& text) : lexer_(text) { advance(); }

    std::vector<GqlDefinition> document() {
        std::vector<GqlDefinition> out;
        while (tok_.kind != Tok::end) out.push_back(definition());
        // A text of only blanks and comments is rejected here, so a parsed document has at least
        // one definition.
        if (out.empty()) lexer_.fail(QStringLiteral("end: the document is empty"));
        return out;
    }

private:
    void advance() { tok_ = lexer_.next(); }
    // Tests the lookahead without consuming it. Quoted strings never count as punctuation.
    bool at(const char* punct) const { return tok_.kind != Tok::string && tok_.text == QLatin1String(punct); }
    void expect(const char* punct) {
        if (!at(punct) || tok_.kind == Tok::name) lexer_.fail(QStringLiteral("'%1', wanted '%2'").arg(tok_.text, QLatin1String(punct)));
        advance();
    }
    QString name() {
        if (tok_.kind != Tok::name) lexer_.fail(QStringLiteral("'%1', wanted a name").arg(tok_.text));
        QString n = tok_.text;
        advance();
        return n;
    }

    GqlDefinition definition() {
        GqlDefinition d;
        if (at("{")) {
            // The shorthand form has no keyword, name, variables or directives. The defaults of
            // GqlDefinition already make it an anonymous query, so it later prints as "query {".
            d.selections = selectionSet();
            return d;
        }
        const QString word = name();
        if (word == u"fragment") {
            d.isFragment = true;
            d.name = name();
            if (name() != u"on") lexer_.fail(QStringLiteral("fragment without 'on'"));
            d.typeCondition = name();
        } else if (word == u"query" || word == u"mutation" || word == u"subscription") {
            d.operation = word == u"query"      ? GqlOperationType::query
                          : word == u"mutation" ? GqlOperationType::mutation
                                                : GqlOperationType::subscription;
            if (tok_.kind == Tok::name) d.name = name();
            if (at("(")) {
                advance();
                // Running out of input cannot loop forever: the end token is not a closing
                // parenthesis, so expect throws on it. The argument, list and object loops end the
                // same way, through name() or value().
                while (!at(")")) {
                    expect("$");
                    QString variable = QStringLiteral("$") + name();
                    expect(":");
                    QString type = typeRef();
                    if (at("=")) {
                        advance();
                        // The default is folded into the type string, so $a: [String!]! = ["x"] is
                        // stored as the pair "$a" and "[String!]! = ["x"]".
                        type += QStringLiteral(" = ") + value();
                    }
                    d.variables.emplace_back(std::move(variable), std::move(type));
                }
                advance();
            }
        } else {
            lexer_.fail(QStringLiteral("'%1' where a definition starts").arg(word));
        }
        d.directives = directives();
        d.selections = selectionSet();
        return d;
    }

    // Recurses once per list level and adds the non-null mark after each level. For [String!]! the
    // inner call returns "String!", the brackets wrap it, and the outer mark completes it.
    QString typeRef() {
        QString t;
        if (at("[")) {
            advance();
            t = QStringLiteral("[") + typeRef() + QStringLiteral("]");
            expect("]");
        } else {
            t = name();
        }
        if (at("!")) {
            advance();
            t += u'!';
        }
        return t;
    }

    // Returns a value as canonical text rather than a tree. Scalars keep their spelling, and names
    // cover enums, true, false and null alike. Lists and objects are rebuilt with ", " between
    // items, so {k:1 l:2} becomes {k: 1, l: 2}.
    QString value() {
        switch (tok_.kind) {
        case Tok::number:
        case Tok::string:
        case Tok::blockString:
        case Tok::name: {
            QString v = tok_.text;
            advance();
            return v;
        }
        default:
            break;
        }
        if (at("$")) {
            advance();
            return QStringLiteral("$") + name();
        }
        if (at("[")) {
            advance();
            QStringList items;
            while (!at("]")) items << value();
            advance();
            return QStringLiteral("[") + items.join(QStringLiteral(", ")) + QStringLiteral("]");
        }
        if (at("{")) {
            advance();
            QStringList members;
            while (!at("}")) {
                QString key = name();
                expect(":");
                members << key + QStringLiteral(": ") + value();
            }
            advance();
            return QStringLiteral("{") + members.join(QStringLiteral(", ")) + QStringLiteral("}");
        }
        lexer_.fail(QStringLiteral("'%1' where a value starts").arg(tok_.text));
    }

    std::vector<QString> directives() {
        std::vector<QString> out;
        while (at("@")) {
            advance();
            QString d = QStringLiteral("@") + name();
            const auto args = arguments();
            if (!args.empty()) {
                QStringList parts;
                for (const auto& [k, v] : args) parts << k + QStringLiteral(": ") + v;
                d += QStringLiteral("(") + parts.join(QStringLiteral(", ")) + QStringLiteral(")");
            }
            out.push_back(d);
        }
        return out;
    }

    std::vector<std::pair<QString, QString>> arguments() {
        std::vector<std::pair<QString, QString>> out;
        // Arguments are optional, so the lookahead is left untouched when no parenthesis follows.
        if (!at("(")) return out;
        advance();
        while (!at(")")) {
            QString key = name();
            expect(":");
            out.emplace_back(std::move(key), value());
        }
        advance();
        return out;
    }

    std::vector<GqlSelection> selectionSet() {
        expect("{");
        std::vector<GqlSelection> out;
        while (!at("}")) {
            // name() would reject the end token too, but this names the unclosed set in the
            // message.
            if (tok_.kind == Tok::end) lexer_.fail(QStringLiteral("end inside a selection set"));
            GqlSelection s;
            if (tok_.kind == Tok::spread) {
                advance();
                // "on" is reserved after the spread, so any other name is a fragment spread. What
                // remains is an inline fragment, with a type condition or without one, as in "...
                // @include(if: $x) { a }".
                if (tok_.kind == Tok::name && tok_.text != u"on") {
                    s.kind = GqlSelection::Kind::fragmentSpread;
                    s.name = name();
                    s.directives = directives();
                } else {
                    s.kind = GqlSelection::Kind::inlineFragment;
                    if (tok_.kind == Tok::name) {
                        advance();
                        s.typeCondition = name();
                    }
                    s.directives = directives();
                    s.selections = selectionSet();
                }
            } else {
                s.name = name();
                // Only the colon tells an alias from a field name, so the first name is read as
                // the field and moved to the alias once a colon follows.
                if (at(":")) {
                    advance();
                    s.alias = s.name;
                    s.name = name();
                }
                s.arguments = arguments();
                s.directives = directives();
                // No selection set means a leaf field. Since a written set may not be empty, an
                // empty selections vector on a field always means a leaf.
                if (at("{")) s.selections = selectionSet();
            }
            out.push_back(std::move(s));
        }
        advance();
        if (out.empty()) lexer_.fail(QStringLiteral("empty selection set"));
        return out;
    }

    Lexer lexer_;
    // Placeholder until the constructor body calls advance(), which reads from lexer_.
    Token tok_{Tok::end, {}};
};

void printDirectives(QString& out, const std::vector<QString>& directives) {
    for (const QString& d : directives) out += u' ' + d;
}

// Writes from the opening to the closing brace with no line break after it, leaving that to the
// caller. Depth is the level of the enclosing line: at depth 0 the fields get two spaces and the
// closing brace none.
void printSelections(QString& out, const std::vector<GqlSelection>& selections, int depth) {
    out += QStringLiteral("{\n");
    const QString indent(2 * (depth + 1), u' ');
    for (const GqlSelection& s : selections) {
        out += indent;
        switch (s.kind) {
        case GqlSelection::Kind::fragmentSpread:
            out += QStringLiteral("...") + s.name;
            printDirectives(out, s.directives);
            break;
        case GqlSelection::Kind::inlineFragment:
            out += QStringLiteral("...");
            if (!s.typeCondition.isEmpty()) out += QStringLiteral(" on ") + s.typeCondition;
            printDirectives(out, s.directives);
            out += u' ';
            printSelections(out, s.selections, depth + 1);
            break;
        case GqlSelection::Kind::field:
            if (!s.alias.isEmpty()) out += s.alias + QStringLiteral(": ");
            out += s.name;
            if (!s.arguments.empty()) {
                QStringList parts;
                for (const auto& [k, v] : s.arguments) parts << k + QStringLiteral(": ") + v;
                out += QStringLiteral("(") + parts.join(QStringLiteral(", ")) + QStringLiteral(")");
            }
            printDirectives(out, s.directives);
            if (!s.selections.empty()) {
                out += u' ';
                printSelections(out, s.selections, depth + 1);
            }
            break;
        }
        out += u'\n';
    }
    out += QString(2 * depth, u' ') + u'}';
}

const char* operationWord(GqlOperationType type) {
    switch (type) {
    case GqlOperationType::query: return "query";
    case GqlOperationType::mutation: return "mutation";
    case GqlOperationType::subscription: return "subscription";
    }
    // Reached only for a value outside the enumerators.
    return "query";
}

}  // namespace

QString printDocument(const std::vector<GqlDefinition>& definitions) {
    QString out;
    for (const GqlDefinition& d : definitions) {
        // The separator goes before each definition but the first, so the text has no trailing
        // newline.
        if (!out.isEmpty()) out += QStringLiteral("\n\n");
        if (d.isFragment) {
            out += QStringLiteral("fragment ") + d.name + QStringLiteral(" on ") + d.typeCondition;
        } else {
            out += QLatin1String(operationWord(d.operation));
            if (!d.name.isEmpty()) out += u' ' + d.name;
            if (!d.variables.empty()) {
                QStringList parts;
                for (const auto& [v, t] : d.variables) parts << v + QStringLiteral(": ") + t;
                out += QStringLiteral("(") + parts.join(QStringLiteral(", ")) + QStringLiteral(")");
            }
        }
        printDirectives(out, d.directives);
        out += u' ';
        printSelections(out, d.selections, 0);
    }
    return out;
}

GqlDocument GqlDocument::parse(const QString& text) {
    GqlDocument document;
    document.definitions_ = Parser(text).document();
    // Printed after parsing from the tree alone, so comments and the original spacing are gone
    // from text().
    document.printed_ = printDocument(document.definitions_);
    return document;
}

std::optional<QString> GqlDocument::operationName() const {
    for (const GqlDefinition& d : definitions_) {
        if (d.isFragment) continue;
        // An unnamed first operation ends the search, even if a named one follows.
        if (d.name.isEmpty()) return std::nullopt;
        return d.name;
    }
    return std::nullopt;
}

GqlOperationType GqlDocument::operationType() const {
    for (const GqlDefinition& d : definitions_)
        if (!d.isFragment) return d.operation;
    return GqlOperationType::query;
}

bool GqlDocument::isQueryOnly() const {
    // Without this flag a document holding only fragments would pass as query-only.
    bool any = false;
    for (const GqlDefinition& d : definitions_) {
        if (d.isFragment) continue;
        if (d.operation != GqlOperationType::query) return false;
        any = true;
    }
    return any;
}

bool isQueryOnlyText(const QString& text) {
    try {
        return GqlDocument::parse(text).isQueryOnly();
    } catch (const GqlSyntaxError&) {
        return false;
    }
}

}  // namespace tavro::gql
