#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <initializer_list>
#include <memory>

namespace tavro::l10n {

// Compiled form of one message template. The generator turns every catalogue
// template into static arrays of these nodes; formatting walks them.
enum class NodeKind : std::uint8_t { Text, Arg, Number, Plural, Select };

// CLDR plural categories, in the generator's order.
enum class PluralCategory : std::int8_t { Zero, One, Two, Few, Many, Other };

struct Node;

struct Branch {
    const char16_t* selector;  // select case; null for plural forms
    int selectorLength;
    int exact;     // plural "=N" form, else -1
    int category;  // plural keyword form (PluralCategory), else -1
    const Node* nodes;
    int count;
};

struct Node {
    NodeKind kind;
    int arg;  // argument index for Arg, Number, Plural, Select
    const char16_t* text;
    int textLength;
    const Branch* branches;
    int branchCount;
};

struct Message {
    const Node* nodes;
    int count;
};

// One argument of a message: a whole number or a text.
struct MessageArg {
    bool isInteger = false;
    qint64 number = 0;
    QStringView string;

    static MessageArg integer(qint64 n) { return {true, n, {}}; }
    static MessageArg text(const QString& s) { return {false, 0, QStringView(s)}; }
};

// The plural rule of a locale name: ICU's CLDR rules, looked up by the name,
// then its canonical form, language and region, language alone; names ICU does
// not know get the default rule, whose only category is "other".
class PluralRule {
public:
    explicit PluralRule(const QString& localeName);
    ~PluralRule();
    PluralRule(const PluralRule&) = delete;
    PluralRule& operator=(const PluralRule&) = delete;

    PluralCategory select(qint64 n) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Shared, cached rule per locale name (rules are immutable once built).
std::shared_ptr<const PluralRule> pluralRuleFor(const QString& localeName);

// Canonical locale name: "C" -> "en_ISO"; up to 4 characters unchanged;
// otherwise a "-" or "_" at the third or fourth character splits language and
// rest, a rest shorter than 4 characters is upper-cased, joined with "_".
QString canonicalLocaleName(const QString& name);

// An integer with the locale's decimal pattern: digits grouped in threes with
// the locale's group separator (also for four-digit numbers).
QString formatGroupedInteger(qint64 n, const QString& localeName);

// Formats compiled messages of one catalogue under one locale name.
class MessageEngine {
public:
    MessageEngine(const QString& localeName, const Message* table);

    const QString& localeName() const { return m_localeName; }

    // A message without placeholders (its single text node, shared, no copy).
    QString plain(int index) const;
    QString format(int index, std::initializer_list<MessageArg> args) const;

    // Chooses the form of a count: an exact "=N" form first, then the form of
    // the locale's category, else "other".
    PluralCategory categoryOf(qint64 n) const { return m_rule->select(n); }

private:
    void append(QString& out, const Node* nodes, int count, const MessageArg* args,
                int argCount) const;
    const Branch* choosePlural(const Node& node, qint64 n) const;

    QString m_localeName;
    const Message* m_table;
    std::shared_ptr<const PluralRule> m_rule;
};

}  // namespace tavro::l10n
