/*
 * Shows a tray icon whose menu items all end in one handler call with the item's id, whether
 * picked by hand or through activate.
 */
#include "shell/tray.h"

#include <QAction>
#include <QCursor>
#include <utility>

namespace norvika::shell {

Tray::Tray(const QIcon& icon, const std::string& tooltip, const std::vector<MenuItem>& items,
           MenuHandler handler)
    : menu_(std::make_unique<QMenu>()), handler_(std::move(handler)) {
    for (const auto& item : items) {
        QAction* action = menu_->addAction(QString::fromStdString(item.text));
        action->setData(QString::fromStdString(item.id));
        // A copy, because the lambda outlives this pass over the caller's list.
        const std::string id = item.id;
        connect(action, &QAction::triggered, this, [this, id] {
            if (handler_) handler_(id);
        });
    }
    icon_.setIcon(icon);
    icon_.setToolTip(QString::fromStdString(tooltip));
    // The icon takes no ownership of the menu; menu_ is declared before icon_, so the icon is
    // destroyed first.
    icon_.setContextMenu(menu_.get());
    // Both buttons open the menu: the context menu covers the right one, this the left.
    connect(&icon_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger) menu_->popup(QCursor::pos());
            });
    icon_.show();
}

Tray::~Tray() { icon_.hide(); }

void Tray::show_message(const QString& title, const QString& body) {
    icon_.showMessage(title, body, icon_.icon());
}

// Triggers the action itself, so the handler has run when this returns. Of items with the same id
// only the first runs; true means one was found, even with no handler set.
bool Tray::activate(const std::string& id) {
    for (QAction* action : menu_->actions()) {
        if (action->data().toString().toStdString() == id) {
            action->trigger();
            return true;
        }
    }
    return false;
}

}  // namespace norvika::shell
