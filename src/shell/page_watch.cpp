#include "shell/page_watch.h"

#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <QWebEngineScriptCollection>
#include <chrono>
#include <utility>

#include "shell/origin.h"

namespace norvika::shell {

namespace {
// How long a reload of ours may take before a document away from the origin counts again.
constexpr std::chrono::milliseconds kReloadGrace{3000};
}  // namespace

PageWatch::PageWatch(QWebEnginePage& page, QUrl home, QList<QWebEngineScript> scripts,
                     GiveUp give_up)
    : QObject(&page),
      page_(page),
      home_(std::move(home)),
      scripts_(std::move(scripts)),
      give_up_(std::move(give_up)),
      crash_budget_(kCrashReloadsPerMinute, std::chrono::minutes(1)),
      stray_budget_(kStrayReloadsPerMinute, std::chrono::minutes(1)) {
    connect(&page_, &QWebEnginePage::renderProcessTerminated, this,
            &PageWatch::render_process_ended);
    // The main frame's address changes with each document it holds; a document of its own
    // without a new address (an error page) shows at the end of its load.
    connect(&page_, &QWebEnginePage::urlChanged, this, &PageWatch::check_document);
    connect(&page_, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        check_document(page_.url());
        // A load that was cut short (by a reload of ours, say) leaves no document to check.
        if (ok && is_app_origin(page_.url())) check_bridge();
    });
    put_scripts();
}

void PageWatch::put_scripts() {
    // The page's own collection, not the profile's: after a render process has died the
    // engine puts the profile's scripts into no document of the next one.
    page_.scripts().clear();
    for (const QWebEngineScript& script : scripts_) page_.scripts().insert(script);
}

void PageWatch::check_bridge() {
    QPointer<PageWatch> self(this);
    page_.runJavaScript(
        // Asked of the document itself: by the time the answer comes, the frame may hold
        // another document (one on its way out of the origin, which the address check
        // handles); only a document of the program's own origin must have the bridge.
        QStringLiteral("!(location.protocol === '%1:' && location.host === '%2') || "
                       "(typeof QWebChannel === 'function' && typeof qt === 'object')")
            .arg(QLatin1String(kAppScheme), QLatin1String(kAppHost)),
        QWebEngineScript::MainWorld, [self](const QVariant& result) {
            if (!self || result.toBool()) return;
            // Even the page's own scripts can be missing from a document of a render
            // process that replaced a dead one: given to the engine again, they are in the
            // next document.
            self->put_scripts();
            self->reload(self->crash_budget_, "the page came without its bridge to the program");
        });
}

void PageWatch::render_process_ended(QWebEnginePage::RenderProcessTerminationStatus status,
                                     int exit_code) {
    if (status == QWebEnginePage::NormalTerminationStatus) return;
    reload(crash_budget_,
           "the page's render process ended (" + termination_text(status, exit_code) + ")");
}

void PageWatch::check_document(const QUrl& url) {
    // Empty while a first load has not committed yet: nothing has left the origin.
    if (url.isEmpty()) return;
    if (is_app_origin(url)) {
        last_route_ = url;
        awaiting_home_ = false;
        return;
    }
    if (awaiting_home_) {
        // Looked at again once the reload has had its time: still away, it counts then.
        if (!recheck_scheduled_) {
            recheck_scheduled_ = true;
            QTimer::singleShot(kReloadGrace, this, [this] {
                recheck_scheduled_ = false;
                awaiting_home_ = false;
                check_document(page_.url());
            });
        }
        return;
    }
    reload(stray_budget_, "the page was taken away from the program's origin, to \"" +
                              url.scheme().toStdString() + ":\"");
}

void PageWatch::reload(ReloadBudget& budget, const std::string& why) {
    if (given_up_ || reload_pending_) return;
    if (!budget.take(ReloadBudget::Clock::now())) {
        given_up_ = true;
        if (give_up_) {
            give_up_(why + ", after " + std::to_string(budget.reloads()) +
                     " reloads within a minute; the page is not loaded again");
        }
        return;
    }
    reload_pending_ = true;
    QTimer::singleShot(0, this, [this] {
        reload_pending_ = false;
        awaiting_home_ = true;
        page_.load(last_route_.isValid() ? last_route_ : home_);
    });
}

std::string termination_text(QWebEnginePage::RenderProcessTerminationStatus status, int exit_code) {
    const char* how = "ended";
    switch (status) {
        case QWebEnginePage::NormalTerminationStatus:
            how = "ended normally";
            break;
        case QWebEnginePage::AbnormalTerminationStatus:
            how = "ended abnormally";
            break;
        case QWebEnginePage::CrashedTerminationStatus:
            how = "crashed";
            break;
        case QWebEnginePage::KilledTerminationStatus:
            how = "was killed";
            break;
    }
    return std::string(how) + ", exit code " + std::to_string(exit_code);
}

}  // namespace norvika::shell
