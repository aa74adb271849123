#include "shell/answer_codec.h"

#include <libdeflate.h>

#include <QByteArray>
#include <memory>
#include <new>

#include "text/json_string.h"

namespace norvika::shell {

Reply Reply::error(std::string_view text) { return {false, json_string(text), AnswerForm::json}; }

QString compressed_answer(std::string_view body) {
    // A zlib stream at the fastest level, which already shrinks a packed list to a fifth;
    // libdeflate writes it in well under half the time zlib takes, and a little smaller.
    // Base64, because the channel carries only text, and text in JSON text: raw bytes
    // would come out escaped several times their size.
    struct Free {
        void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
    };
    // Used on the main thread only, kept for the next answer.
    static const std::unique_ptr<libdeflate_compressor, Free> compressor(
        libdeflate_alloc_compressor(1));
    if (!compressor) throw std::bad_alloc();  // as any allocation of the program would
    QByteArray bytes(
        static_cast<qsizetype>(libdeflate_zlib_compress_bound(compressor.get(), body.size())),
        Qt::Uninitialized);
    bytes.resize(static_cast<qsizetype>(libdeflate_zlib_compress(
        compressor.get(), body.data(), body.size(), bytes.data(), bytes.size())));
    return QString::fromLatin1(bytes.toBase64());
}

QJsonArray encode_answer(const Reply& reply) {
    const bool packed = reply.form == AnswerForm::packed;
    if (packed || reply.bytes.size() > kInlineAnswerLimit) {
        return QJsonArray{reply.ok, QString(), compressed_answer(reply.bytes),
                          packed ? QStringLiteral("packed") : QStringLiteral("json")};
    }
    return QJsonArray{reply.ok, QString::fromStdString(reply.bytes)};
}

}  // namespace norvika::shell
