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

XmlParse parseXml(const QByteArray& document, int maxDepth) {
    XmlParse out;
    QXmlStreamReader reader(document);
    std::vector<XmlElement> stack;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        switch (token) {
        case QXmlStreamReader::DTD:
            out.error = QStringLiteral("document type declarations are not accepted");
            out.root.reset();
            return out;
        case QXmlStreamReader::StartElement:
            if (static_cast<int>(stack.size()) >= maxDepth) {
                out.error = QStringLiteral("elements nested too deeply");
                out.root.reset();
                return out;
            }
            stack.push_back(XmlElement{reader.name().toString(), reader.namespaceUri().toString(), {}, {}});
            break;
        case QXmlStreamReader::Characters:
            if (!stack.empty()) stack.back().text += reader.text();
            break;
        case QXmlStreamReader::EndElement: {
            XmlElement done = std::move(stack.back());
            stack.pop_back();
            if (stack.empty()) {
                if (!out.root) out.root = std::move(done);
            } else {
                stack.back().children.push_back(std::move(done));
            }
            break;
        }
        default:
            break;
        }
    }
    if (reader.hasError()) {
        out.error = reader.errorString();
        out.root.reset();
    }
    return out;
}

}  // namespace tavro
