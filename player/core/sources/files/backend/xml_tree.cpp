/*
 * Builds the tree with a stack of open elements instead of recursion. parseXml steps over whatever
 * precedes the root's start tag, hands its reader to readXmlElement, then reads on to the end of
 * the document so that malformed content after the root still counts as an error. Both advance the
 * same reader, so each continues where the other stopped, and a failure discards the partly built
 * tree.
 */
#include "player/core/sources/files/backend/xml_tree.h"

#include <QXmlStreamReader>

namespace tavro {

const XmlElement* XmlElement::child(QStringView name) const {
    for (const XmlElement& element : children)
        if (element.localName == name) return &element;
    return nullptr;
}

QString XmlElement::allText() const {
    // Children's text is appended after the direct text: the elements read
    // here hold either text or elements, rarely both.
    QString out = text;
    for (const XmlElement& element : children) out += element.allText();
    return out;
}

XmlParse readXmlElement(QXmlStreamReader& reader, int maxDepth, int maxElements) {
    XmlParse out;
    const auto fail = [&out](QString error) {
        out.error = std::move(error);
        out.root.reset();
        return out;
    };
    std::vector<XmlElement> stack;
    // The caller has already read this start tag, so its names are taken before readNext moves on,
    // and it counts as element 1.
    stack.push_back(XmlElement{reader.name().toString(), reader.namespaceUri().toString(), {}, {}});
    int elements = 1;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            // The stack holds the open elements: at a bound of 64 the 64th level is pushed at size
            // 63, and the 65th is refused at size 64.
            if (static_cast<int>(stack.size()) >= maxDepth) return fail(QStringLiteral("elements nested too deeply"));
            if (++elements > maxElements) return fail(QStringLiteral("more than %1 elements").arg(maxElements));
            stack.push_back(XmlElement{reader.name().toString(), reader.namespaceUri().toString(), {}, {}});
            break;
        case QXmlStreamReader::Characters:
            stack.back().text += reader.text();
            break;
        case QXmlStreamReader::EndElement: {
            XmlElement done = std::move(stack.back());
            stack.pop_back();
            if (stack.empty()) {
                out.root = std::move(done);
                return out;
            }
            // An element joins its parent only when it ends, which keeps siblings in document
            // order.
            stack.back().children.push_back(std::move(done));
            break;
        }
        default:
            break;
        }
    }
    return fail(reader.hasError() ? reader.errorString() : QStringLiteral("the document ends inside an element"));
}

XmlParse parseXml(const QByteArray& document, int maxDepth, int maxElements) {
    XmlParse out;
    QXmlStreamReader reader(document);
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::DTD) {
            out.error = QStringLiteral("document type declarations are not accepted");
            out.root.reset();
            return out;
        }
        if (token != QXmlStreamReader::StartElement) continue;
        // readXmlElement pushes the root without checking its depth, so a bound that excludes even
        // the root is caught here.
        if (maxDepth < 1) {
            out.error = QStringLiteral("elements nested too deeply");
            return out;
        }
        XmlParse element = readXmlElement(reader, maxDepth, maxElements);
        if (element.error) return element;
        if (!out.root) out.root = std::move(element.root);
    }
    if (reader.hasError()) {
        out.error = reader.errorString();
        out.root.reset();
    }
    return out;
}

}  // namespace tavro
