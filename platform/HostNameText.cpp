/*
 * Both checks judge the text alone, without a lookup, and no word passes both, since a quad's last
 * label is digits.
 */
#include "platform/HostNameText.h"

#include <QRegularExpression>
#include <QStringList>

bool IsFullDottedQuad(const QString& word)
{
    // After each number comes a dot with more text behind it, or the end: "1.2.3" and "1.2.3.4."
    // both fail.
    static const QRegularExpression quad(
        QStringLiteral("^((25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])(\\.(?!$)|$)){4}$"));
    return quad.match(word).hasMatch();
}

bool IsHostName(QString word)
{
    if (word.endsWith(u'.')) word.chop(1); // the root of a fully qualified name
    if (word.isEmpty() || word.size() > 253) return false;
    static const QRegularExpression label(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?$"));
    const QStringList labels = word.split(u'.');
    // An empty label fails too, so "a..b" and "a.." are refused.
    for (const QString& part : labels)
        if (!label.match(part).hasMatch()) return false;
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    return !digits.match(labels.last()).hasMatch();
}
