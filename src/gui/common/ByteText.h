#pragma once
#include <QByteArray>
#include <QString>
#include <string>

// The core's strings are bytes (names from FTP listings, hosts and passwords from files). The
// window shows them decoded: as UTF-8 when they are valid UTF-8, else as their Latin-1 reading,
// so that no byte is lost from view. Text typed by the user goes back as UTF-8.
QString FromBytes(const std::string& strBytes);
std::string ToBytes(const QString& strText);
