/*
 * Reads an XML document into a tree of XNode and writes nodes back as XML. Both ParseXmlTree
 * overloads run one template that keeps a stack of the open elements; toXml recurses through the
 * children and swaps namespace URIs for fixed prefixes. Its output therefore relies on an
 * enclosing element that declares those prefixes, as EntryNamespaces spells them.
 */
#include "addressbook/gxml.h"

#include <QXmlStreamReader>

namespace hv::addressbook {

namespace {

// Empty for atom, which is written without a prefix, and also for an unknown namespace; toXml has
// to tell the two apart.
QString prefixOf(const QString &ns)
{
    if (ns == NsGd)
        return QStringLiteral("gd");
    if (ns == NsContact)
        return QStringLiteral("gContact");
    if (ns == NsBatch)
        return QStringLiteral("batch");
    if (ns == NsApp)
        return QStringLiteral("app");
    return QString();
}

// Feeds nest a few levels (feed, entry, element, part); a deeper document is no feed, and
// following it would only grow a tree that the stack cannot take apart again.
constexpr size_t MaxDepth = 100;

template <typename Input>
bool parse(const Input &document, XNode &root)
{
    QXmlStreamReader xml(document);
    // The pointers survive growth of the children vectors: a child is appended only to the
    // innermost open element, whose earlier children are closed and off the stack by then.
    std::vector<XNode *> open;
    bool haveRoot = false;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement: {
            XNode node{xml.namespaceUri().toString(), xml.name().toString(), xml.attributes(), {}, {}};
            if (open.empty()) {
                if (haveRoot)
                    return false;
                root = std::move(node);
                haveRoot = true;
                open.push_back(&root);
            } else {
                // The root counts as one level, so 100 nested elements pass and the 101st fails.
                // The root argument then holds a partial tree.
                if (open.size() >= MaxDepth)
                    return false;
                open.back()->children.push_back(std::move(node));
                open.push_back(&open.back()->children.back());
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            open.pop_back();
            break;
        case QXmlStreamReader::Characters:
            // Text may come in several pieces and around children: the pieces a and c on either
            // side of a child are joined to ac.
            if (!open.empty())
                open.back()->text += xml.text();
            break;
        default:
            break;
        }
    }
    // The loop also ends on a syntax error, so reaching the end proves nothing without hasError().
    return haveRoot && !xml.hasError();
}

} // namespace

const XNode *XNode::child(const QString &nsUri, const QString &local) const
{
    for (const XNode &c : children)
        if (c.ns == nsUri && c.name == local)
            return &c;
    return nullptr;
}

QString XNode::writtenForm() const
{
    QString out = name;
    for (const QXmlStreamAttribute &a : attributes)
        out += u' ' + a.qualifiedName().toString() + QStringLiteral("=\"") + a.value().toString() + u'"';
    return out + u'>' + text;
}

QString XmlEscaped(const QString &text)
{
    QString out = text.toHtmlEscaped();
    // Done after the escaping, or the ampersands of these references would be escaped too. A raw
    // line end in an attribute value would be read back as a space.
    out.replace(u'\r', QStringLiteral("&#13;")).replace(u'\n', QStringLiteral("&#10;"));
    return out;
}

QString XNode::toXml() const
{
    const QString prefix = prefixOf(ns);
    QString tag = prefix.isEmpty() ? name : prefix + u':' + name;
    QString out = u'<' + tag;
    // A namespace the batch feed does not declare is declared on the element itself.
    if (prefix.isEmpty() && ns != NsAtom)
        out += QStringLiteral(" xmlns=\"%1\"").arg(XmlEscaped(ns));
    for (const QXmlStreamAttribute &a : attributes) {
        const QString ans = a.namespaceUri().toString();
        if (a.qualifiedName().startsWith(QLatin1String("xmlns")))
            continue;
        QString attrName = a.name().toString();
        if (!ans.isEmpty()) {
            const QString p = prefixOf(ans);
            if (p.isEmpty())
                continue; // an attribute of a namespace nobody reads
            attrName = p + u':' + attrName;
        }
        out += QStringLiteral(" %1=\"%2\"").arg(attrName, XmlEscaped(a.value().toString()));
    }
    // Once there are children, the node's own text is not written, so the indentation between them
    // disappears.
    if (children.empty() && text.isEmpty())
        return out + QStringLiteral("/>");
    out += u'>';
    if (children.empty())
        out += XmlEscaped(text);
    else
        for (const XNode &c : children)
            out += c.toXml();
    return out + QStringLiteral("</") + tag + u'>';
}

bool ParseXmlTree(const QString &document, XNode &root)
{
    return parse(document, root);
}

bool ParseXmlTree(const QByteArray &document, XNode &root)
{
    return parse(document, root);
}

QString EntryNamespaces()
{
    // The prefixes must stay the same as those prefixOf returns.
    return QStringLiteral("xmlns=\"%1\" xmlns:gContact=\"%2\" xmlns:gd=\"%3\" xmlns:batch=\"%4\" xmlns:app=\"%5\"")
        .arg(NsAtom, NsContact, NsGd, NsBatch, NsApp);
}

} // namespace hv::addressbook
