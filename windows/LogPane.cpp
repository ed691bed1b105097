#include "windows/LogPane.h"

#include <QScopedValueRollback>
#include <QScrollBar>

LogPane::LogPane(QWidget* parent) : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setMaximumBlockCount(kMaxLines);
    QScrollBar* bar = verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
        if (!m_scrolling) m_follows = value >= bar->maximum();
    });
    // The range grows after the line is laid out, which a hidden pane does later.
    connect(bar, &QScrollBar::rangeChanged, this, [this] {
        if (m_follows) scrollToEnd();
    });
}

void LogPane::AppendLine(const QString& line)
{
    // QPlainTextEdit follows on its own only while it is on screen.
    const bool follows = m_follows;
    {
        const QScopedValueRollback scrolling(m_scrolling, true);
        appendPlainText(line);
    }
    m_follows = follows;
    if (m_follows) scrollToEnd();
}

void LogPane::showEvent(QShowEvent* event)
{
    QPlainTextEdit::showEvent(event);
    if (m_follows) scrollToEnd();
}

void LogPane::scrollToEnd()
{
    const QScopedValueRollback scrolling(m_scrolling, true);
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}
