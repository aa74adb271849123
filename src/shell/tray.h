// The tray icon with its menu. Choosing an item hands its id to the menu handler.
#pragma once

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace norvika::shell {

struct MenuItem {
    std::string id;
    std::string text;
};

class Tray : public QObject {
    Q_OBJECT
public:
    using MenuHandler = std::function<void(const std::string& id)>;

    Tray(const QIcon& icon, const std::string& tooltip, const std::vector<MenuItem>& items,
         MenuHandler handler);
    ~Tray() override;

    void show_message(const QString& title, const QString& body);
    QSystemTrayIcon& icon() { return icon_; }
    QMenu& menu() { return *menu_; }
    // Runs the item with this id as if it had been chosen; false when there is none.
    bool activate(const std::string& id);

private:
    std::unique_ptr<QMenu> menu_;
    QSystemTrayIcon icon_;
    MenuHandler handler_;
};

}  // namespace norvika::shell
