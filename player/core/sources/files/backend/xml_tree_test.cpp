// The element tree of storage servers' XML: what it keeps, and the bounds
// past which a document is refused rather than held.
#include "player/core/sources/files/backend/xml_tree.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

QByteArray repeated(const QByteArray& piece, int times) {
    QByteArray out;
    out.reserve(piece.size() * times);
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(XmlTree, ReadsNamesTextAndChildren) {
    const XmlParse parsed =
        parseXml(R"(<?xml version="1.0"?><l:list xmlns:l="urn:l"><l:item>a<b>c</b></l:item><other/></l:list>)");
    ASSERT_FALSE(parsed.error);
    ASSERT_TRUE(parsed.root);
    EXPECT_EQ(parsed.root->localName, QStringLiteral("list"));
    EXPECT_EQ(parsed.root->namespaceUri, QStringLiteral("urn:l"));
    ASSERT_EQ(parsed.root->children.size(), 2u);
    EXPECT_EQ(parsed.root->child(u"item")->allText(), QStringLiteral("ac"));
    EXPECT_TRUE(parsed.root->child(u"other"));
}

// A document is refused whole, with a reason, past any bound; one just
// within passes.
TEST(XmlTree, RefusesDocumentsPastTheirBounds) {
    const struct {
        const char* name;
        QByteArray document;
        std::optional<QString> error;
    } cases[] = {
        {"elements within", "<r>" + repeated("<a/>", kMaxXmlElements - 1) + "</r>", std::nullopt},
        {"an element too many", "<r>" + repeated("<a/>", kMaxXmlElements) + "</r>",
         QStringLiteral("more than %1 elements").arg(kMaxXmlElements)},
        {"nesting within", repeated("<a>", kMaxXmlDepth) + repeated("</a>", kMaxXmlDepth), std::nullopt},
        {"nested too deeply", repeated("<a>", kMaxXmlDepth + 1) + repeated("</a>", kMaxXmlDepth + 1),
         QStringLiteral("elements nested too deeply")},
        {"a type declaration", "<!DOCTYPE r [<!ENTITY e \"x\">]><r>&e;</r>",
         QStringLiteral("document type declarations are not accepted")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const XmlParse parsed = parseXml(c.document);
        EXPECT_EQ(parsed.error, c.error);
        EXPECT_EQ(parsed.root.has_value(), !c.error);
    }
    // Cut short or malformed: the reader's own reason, and no tree.
    for (const QByteArray& broken : {QByteArray("<r><a></r>"), QByteArray("<r><a>")}) {
        const XmlParse parsed = parseXml(broken);
        EXPECT_TRUE(parsed.error);
        EXPECT_FALSE(parsed.root);
    }
}

}  // namespace
}  // namespace tavro
