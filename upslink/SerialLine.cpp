/*
 * Keeps received clusters in a first-in, first-out list and turns port names into device paths.
 * handOverCluster appends and signals; the reader takes clusters from the front.
 */
#include "upslink/SerialLine.h"

#include <QRegularExpression>

int SerialLine::NextClusterSize() const
{
    return m_clusters.empty() ? -1 : static_cast<int>(m_clusters.front().size());
}

QByteArray SerialLine::ReadNextCluster()
{
    if (m_clusters.empty()) return {};
    QByteArray cluster = std::move(m_clusters.front());
    m_clusters.pop_front();
    return cluster;
}

void SerialLine::ClearRxQueue() { m_clusters.clear(); }

void SerialLine::handOverCluster(const QByteArray& cluster)
{
    if (cluster.isEmpty()) return;
    // Queued before the signal, so a directly connected slot already finds the cluster.
    m_clusters.push_back(cluster);
    emit RxClusterEvent();
}

QString SerialLine::DevicePathFor(const QString& portName)
{
    static const QRegularExpression dosName(QStringLiteral("^COM([1-9][0-9]{0,2})$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QString name = portName.trimmed();
    if (name.startsWith(QLatin1Char('/'))) return name;
    const auto match = dosName.match(name);
    // COM ports count from 1, ttyS from 0: "com3" becomes /dev/ttyS2.
    if (match.hasMatch()) return QStringLiteral("/dev/ttyS%1").arg(match.captured(1).toInt() - 1);
    return QStringLiteral("/dev/") + name;
}
