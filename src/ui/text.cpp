// Store texts as Qt strings.
#include "ui/text.h"

#include <QStringDecoder>

QString StoreText(const std::string &s)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString out = utf8(QByteArrayView(s.data(), static_cast<qsizetype>(s.size())));
    // Any invalid UTF-8 sequence anywhere makes the whole text read as Latin-1, byte for byte, not
    // only the bad part.
    if (utf8.hasError())
        return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
    return out;
}

std::string ToStoreText(const QString &s) { return s.toStdString(); }
