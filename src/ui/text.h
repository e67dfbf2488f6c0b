// Texts from the store as Qt strings: UTF-8, or Latin-1 where a text is not
// valid UTF-8 (the help texts use the Latin-1 micro sign).
#pragma once

#include <QString>

#include <string>

QString StoreText(const std::string &s);
std::string ToStoreText(const QString &s);
