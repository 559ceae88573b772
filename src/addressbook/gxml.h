#pragma once
// The GData Atom documents as a small tree: read from the feed, looked up by child, and written
// back element by element (an update sends back what the program does not model as it came).

#include <QString>
#include <QXmlStreamAttributes>

#include <vector>

namespace hv::addressbook {

inline const QString NsAtom = QStringLiteral("http://www.w3.org/2005/Atom");
inline const QString NsGd = QStringLiteral("http://schemas.google.com/g/2005");
inline const QString NsContact = QStringLiteral("http://schemas.google.com/contact/2008");
inline const QString NsBatch = QStringLiteral("http://schemas.google.com/gdata/batch");
inline const QString NsApp = QStringLiteral("http://www.w3.org/2007/app");

struct XNode {
    QString ns;
    QString name;
    QXmlStreamAttributes attributes;
    QString text;
    std::vector<XNode> children;

    const XNode *child(const QString &nsUri, const QString &local) const;
    QString attribute(const QString &local) const { return attributes.value(local).toString(); }
    bool is(const QString &nsUri, const char *local) const { return ns == nsUri && name == QLatin1String(local); }
    // Attributes and text, as far as the phone kind test needs the element's written form.
    QString writtenForm() const;
    // The element as XML on one line, with the prefixes of the batch feed (atom as the default
    // namespace, gd, gContact, batch, app); line ends inside values as character references.
    QString toXml() const;
};

// False when the document is not well-formed, has no root or nests deeper than a feed can.
bool ParseXmlTree(const QString &document, XNode &root);
bool ParseXmlTree(const QByteArray &document, XNode &root);

// Text for XML content and attribute values, on one line.
QString XmlEscaped(const QString &text);

// The namespace declarations of the batch feed's root, for an entry written on its own.
QString EntryNamespaces();

} // namespace hv::addressbook
