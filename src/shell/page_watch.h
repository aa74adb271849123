// Keeps a window's page the program's own, whatever its script does and however its render
// process ends. The page's own origin guard is only a first line: script in the page can
// disable it, and a render process that dies takes it along.
#pragma once

#include <QList>
#include <QObject>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <functional>
#include <string>

#include "shell/reload_budget.h"

namespace norvika::shell {

class PageWatch : public QObject {
    Q_OBJECT
public:
    // Reloads the program's page: at most this many times within a minute after its render
    // process ended, then `give_up` gets the reason and the page is left alone.
    static constexpr int kCrashReloadsPerMinute = 3;
    // The same for a main frame that was taken away from the program's origin.
    static constexpr int kStrayReloadsPerMinute = 20;

    using GiveUp = std::function<void(const std::string& reason)>;

    // Watches `page` (its parent), whose home is `home`, an address of the program's origin,
    // and puts `scripts` (the channel's client, the origin guard) into each of its documents.
    PageWatch(QWebEnginePage& page, QUrl home, QList<QWebEngineScript> scripts, GiveUp give_up);

private:
    void render_process_ended(QWebEnginePage::RenderProcessTerminationStatus status, int exit_code);
    void check_document(const QUrl& url);
    // A document of the program's origin that has loaded must hold the channel's client.
    void check_bridge();
    void put_scripts();
    // Loads the program's page again, at the last route it showed, once the current event
    // is over (the engine must not be reentered from its own signals).
    void reload(ReloadBudget& budget, const std::string& why);

    QWebEnginePage& page_;
    QUrl home_;
    QUrl last_route_;
    QList<QWebEngineScript> scripts_;
    GiveUp give_up_;
    ReloadBudget crash_budget_;
    ReloadBudget stray_budget_;
    bool reload_pending_ = false;
    // A reload of ours is under way and its document has not come yet: the departure's own
    // late signals (its address, its load's end) are not a second departure.
    bool awaiting_home_ = false;
    bool recheck_scheduled_ = false;
    bool given_up_ = false;
};

// Words for how a render process ended, for the reason given when the shell gives up.
std::string termination_text(QWebEnginePage::RenderProcessTerminationStatus status, int exit_code);

}  // namespace norvika::shell
