#pragma once

// A small element tree read with QXmlStreamReader, for the XML that storage
// servers send (S3 listings and errors, WebDAV multistatus answers). Names
// are kept as local name and namespace. A document that declares a DTD is
// refused, so no entity of any kind is expanded, and nesting is bounded.
#include <QString>

#include <optional>
#include <vector>

namespace tavro {

struct XmlElement {
    QString localName;
    QString namespaceUri;
    QString text;  // character data directly inside this element
    std::vector<XmlElement> children;

    // The first child element with that local name (any namespace).
    const XmlElement* child(QStringView localName) const;
    // The text of the element and of everything inside it, in order.
    QString allText() const;
};

struct XmlParse {
    std::optional<XmlElement> root;  // none for a document without elements
    std::optional<QString> error;    // set when the document is not well formed or declares a DTD
};

XmlParse parseXml(const QByteArray& document, int maxDepth = 64);

}  // namespace tavro
