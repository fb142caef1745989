/*
 * Converts between the core's byte strings and Qt text. Decoding tries strict UTF-8 and falls back
 * to Latin-1 on any error, while encoding always writes UTF-8.
 */
#include "common/ByteText.h"

#include <QStringDecoder>

QString FromBytes(const std::string& strBytes) {
    const QByteArrayView bytes(strBytes.data(), static_cast<qsizetype>(strBytes.size()));
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString strText = decoder.decode(bytes);
    if (!decoder.hasError())
        return strText;
    return QString::fromLatin1(bytes);
}

std::string ToBytes(const QString& strText) {
    return strText.toUtf8().toStdString();
}
