#pragma once

#include <QPlainTextEdit>

// The main window's log pane. New lines scroll into view unless the user has
// scrolled up to read; it also follows while the window is hidden in the
// tray, so coming back shows the latest lines. Months of polling must not
// grow it without end: the oldest lines go.
class LogPane : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int kMaxLines = 5000;

    explicit LogPane(QWidget* parent = nullptr);

    void AppendLine(const QString& line);
    // Whether new lines scroll into view: true until the user scrolls up,
    // and again once they scroll back to the end.
    bool Follows() const { return m_follows; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void scrollToEnd();

    bool m_follows = true;
    // While the pane moves itself, the scroll bar's movements are not the user's.
    bool m_scrolling = false;
};
