#pragma once

// A small element tree read with QXmlStreamReader, for the XML that storage
// servers send (S3 listings and errors, WebDAV multistatus answers). Names
// are kept as local name and namespace. A document that declares a DTD is
// refused, so no entity of any kind is expanded, and nesting is bounded.
#include <QString>
#include <QXmlStreamReader>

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

// A document of more elements than this is refused: a tree costs tens of
// times the bytes of an empty element, and storage servers' answers of a
// listing page or an error hold far fewer.
inline constexpr int kMaxXmlElements = 100'000;
inline constexpr int kMaxXmlDepth = 64;

XmlParse parseXml(const QByteArray& document, int maxDepth = kMaxXmlDepth, int maxElements = kMaxXmlElements);

// The element whose start `reader` has just read, read to its end as
// parseXml reads a document (bounds counted from it): for a document too
// large to hold as a tree, read one part at a time. The reader stands at
// the element's end after, or at its error.
XmlParse readXmlElement(QXmlStreamReader& reader, int maxDepth = kMaxXmlDepth, int maxElements = kMaxXmlElements);

}  // namespace tavro
