#pragma once
// The small network the day and year file targets read their input into: two groups, three
// stores, one of them empty, addresses in both letter cases of the day file's look-up.

#include "fuzzsupport.h"

#include <QDate>

namespace hv::fuzz {

inline QDate ShownDay()
{
    return QDate(2024, 2, 29);
}

inline void WriteNetwork(const QString &folder)
{
    WriteFile(folder, QStringLiteral("hostvigil.ini"),
              "[Group]\r\nMember0=A\r\nMember1=B\r\nCount=2\r\n"
              "[Member0]\r\nCount=2\r\nUnit0=a1\r\nUnit1=a2\r\n"
              "[Member1]\r\nCount=1\r\nUnit0=b1\r\n"
              "[Store0]\r\nStart=10.1.1.1\r\nEnd=10.1.1.4\r\n"
              "[Store1]\r\nStart=10.1.2.5\r\nEnd=10.1.2.4\r\n"
              "[Store2]\r\nStart=192.168.0.250\r\nEnd=192.168.0.255\r\n");
}

} // namespace hv::fuzz
