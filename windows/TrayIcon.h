#pragma once

#include <QObject>

class QMenu;
class QSystemTrayIcon;

// The program's icon in the notification area with its menu and balloon.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    explicit TrayIcon(QObject* parent = nullptr);
    ~TrayIcon() override;

    void showBalloon(const QString& title, const QString& text, int timeoutSeconds);
    void hideBalloon();

signals:
    void showMainWindow();
    void exitProgram();

private:
    QSystemTrayIcon* m_icon;
    QMenu* m_menu;
};
