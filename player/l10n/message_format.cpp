#include "player/l10n/message_format.h"

#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/plurrule.h>

#include <QHash>

#include <mutex>

namespace tavro::l10n {

namespace {

QString fromIcu(const icu::UnicodeString& s)
{
    return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length());
}

PluralCategory categoryFromKeyword(const icu::UnicodeString& k)
{
    if (k == UNICODE_STRING_SIMPLE("one"))
        return PluralCategory::One;
    if (k == UNICODE_STRING_SIMPLE("few"))
        return PluralCategory::Few;
    if (k == UNICODE_STRING_SIMPLE("many"))
        return PluralCategory::Many;
    if (k == UNICODE_STRING_SIMPLE("two"))
        return PluralCategory::Two;
    if (k == UNICODE_STRING_SIMPLE("zero"))
        return PluralCategory::Zero;
    return PluralCategory::Other;
}

}  // namespace

struct PluralRule::Impl {
    std::unique_ptr<icu::PluralRules> rules;
};

PluralRule::PluralRule(const QString& localeName) : m_impl(std::make_unique<Impl>())
{
    // ICU walks the locale's fallback chain (name, language and region,
    // language) and ends at the root rule, whose only category is "other".
    UErrorCode status = U_ZERO_ERROR;
    const QByteArray id = canonicalLocaleName(localeName).toUtf8();
    m_impl->rules.reset(icu::PluralRules::forLocale(icu::Locale(id.constData()), status));
    if (U_FAILURE(status))
        m_impl->rules.reset();
}

PluralRule::~PluralRule() = default;

PluralCategory PluralRule::select(qint64 n) const
{
    if (!m_impl->rules)
        return PluralCategory::Other;
    return categoryFromKeyword(m_impl->rules->select(double(n)));
}

std::shared_ptr<const PluralRule> pluralRuleFor(const QString& localeName)
{
    static std::mutex mutex;
    static QHash<QString, std::shared_ptr<const PluralRule>> cache;
    std::lock_guard lock(mutex);
    auto it = cache.find(localeName);
    if (it == cache.end())
        it = cache.insert(localeName, std::make_shared<const PluralRule>(localeName));
    return it.value();
}

QString canonicalLocaleName(const QString& name)
{
    if (name == QLatin1String("C"))
        return QStringLiteral("en_ISO");
    if (name.size() <= 4)
        return name;
    int sep = -1;
    for (int i : {2, 3}) {
        if (name.at(i) == u'-' || name.at(i) == u'_') {
            sep = i;
            break;
        }
    }
    if (sep < 0)
        return name;
    QString rest = name.mid(sep + 1);
    if (rest.size() < 4)
        rest = rest.toUpper();
    return name.left(sep) + u'_' + rest;
}

QString formatGroupedInteger(qint64 n, const QString& localeName)
{
    UErrorCode status = U_ZERO_ERROR;
    const QByteArray id = canonicalLocaleName(localeName).toUtf8();
    // ON_ALIGNED groups from the fourth digit on in every locale (CLDR would
    // leave four-digit numbers ungrouped in some of them).
    const auto formatted = icu::number::NumberFormatter::withLocale(icu::Locale(id.constData()))
                               .grouping(UNUM_GROUPING_ON_ALIGNED)
                               .formatInt(n, status);
    const icu::UnicodeString text = formatted.toString(status);
    if (U_FAILURE(status))
        return QString::number(n);
    return fromIcu(text);
}

MessageEngine::MessageEngine(const QString& localeName, const Message* table)
    : m_localeName(canonicalLocaleName(localeName)), m_table(table),
      m_rule(pluralRuleFor(m_localeName))
{
}

QString MessageEngine::plain(int index) const
{
    const Message& m = m_table[index];
    if (m.count == 1 && m.nodes[0].kind == NodeKind::Text) {
        // Static storage: share it instead of copying.
        return QString::fromRawData(reinterpret_cast<const QChar*>(m.nodes[0].text),
                                    m.nodes[0].textLength);
    }
    return format(index, {});
}

QString MessageEngine::format(int index, std::initializer_list<MessageArg> args) const
{
    const Message& m = m_table[index];
    QString out;
    out.reserve(64);
    append(out, m.nodes, m.count, args.begin(), int(args.size()));
    return out;
}

const Branch* MessageEngine::choosePlural(const Node& node, qint64 n) const
{
    const Branch* byCategory[6] = {};
    const Branch* other = nullptr;
    for (int i = 0; i < node.branchCount; ++i) {
        const Branch& b = node.branches[i];
        if (b.exact >= 0) {
            if (b.exact == n)
                return &b;
            continue;
        }
        byCategory[b.category] = &b;
        if (b.category == int(PluralCategory::Other))
            other = &b;
    }
    if (n == 0 && byCategory[int(PluralCategory::Zero)])
        return byCategory[int(PluralCategory::Zero)];
    if (n == 1 && byCategory[int(PluralCategory::One)])
        return byCategory[int(PluralCategory::One)];
    const Branch* chosen = byCategory[int(m_rule->select(n))];
    return chosen ? chosen : other;
}

void MessageEngine::append(QString& out, const Node* nodes, int count, const MessageArg* args,
                           int argCount) const
{
    for (int i = 0; i < count; ++i) {
        const Node& node = nodes[i];
        switch (node.kind) {
        case NodeKind::Text:
            out.append(QStringView(node.text, node.textLength));
            break;
        case NodeKind::Arg: {
            if (node.arg >= argCount)
                break;
            const MessageArg& a = args[node.arg];
            if (a.isInteger)
                out.append(QString::number(a.number));
            else
                out.append(a.string);
            break;
        }
        case NodeKind::Number:
            if (node.arg < argCount)
                out.append(formatGroupedInteger(args[node.arg].number, m_localeName));
            break;
        case NodeKind::Plural: {
            if (node.arg >= argCount)
                break;
            if (const Branch* b = choosePlural(node, args[node.arg].number))
                append(out, b->nodes, b->count, args, argCount);
            break;
        }
        case NodeKind::Select: {
            if (node.arg >= argCount)
                break;
            const QStringView key = args[node.arg].string;
            const Branch* other = nullptr;
            const Branch* chosen = nullptr;
            for (int j = 0; j < node.branchCount; ++j) {
                const Branch& b = node.branches[j];
                const QStringView sel(b.selector, b.selectorLength);
                if (sel == key) {
                    chosen = &b;
                    break;
                }
                if (sel == u"other")
                    other = &b;
            }
            if (!chosen)
                chosen = other;
            if (chosen)
                append(out, chosen->nodes, chosen->count, args, argCount);
            break;
        }
        }
    }
}

}  // namespace tavro::l10n
