/*
 * Answers requests for the program's origin by resolving the path to an embedded asset, unpacking
 * it whole into memory and handing the engine a buffer to read.
 */
#include "shell/scheme.h"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>
#include <optional>
#include <string>
#include <utility>

#include "shell/origin.h"

namespace norvika::shell {

AssetSchemeHandler::AssetSchemeHandler(const EmbeddedAssets& assets, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), assets_(assets) {}

void AssetSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    const QUrl url = job->requestUrl();
    if (!is_app_origin(url)) {
        job->fail(QWebEngineUrlRequestJob::UrlInvalid);
        return;
    }
    const std::string path = url.path(QUrl::FullyDecoded).toStdString();
    const AssetEntry* entry = assets_.resolve(path);
    // An unknown path and data that fail to decode both end as UrlNotFound.
    std::optional<QByteArray> bytes =
        entry ? brotli_decode(entry->data, entry->size) : std::nullopt;
    if (!bytes) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // As a child of the job, the buffer outlives this call and goes with the job at the latest.
    auto* buffer = new QBuffer(job);
    buffer->setData(std::move(*bytes));
    buffer->open(QIODevice::ReadOnly);
    // The web view lets go of the reply once it has read all of it.
    if (entry->key.ends_with(".js")) {
        // Queued, so that receivers run from the event loop and not inside the buffer's
        // destruction.
        connect(buffer, &QObject::destroyed, this, &AssetSchemeHandler::script_delivered,
                Qt::QueuedConnection);
    }
    job->reply(mime_type_for(entry->key), buffer);
}

}  // namespace norvika::shell
