#pragma once
// The main window tests' network: two groups, three stores on loopback ranges,
// 127.0.1.1-3 "역삼" and 127.0.2.1-2 "삼성" in "강남", 127.0.3.1-4 "서면" in "부산".

#include <QByteArray>

namespace hv::test {

inline const QByteArray MainNetwork = "[Group]\r\nMember0=강남\r\nMember1=부산\r\nCount=2\r\n"
                                      "[Member0]\r\nCount=2\r\nUnit0=역삼\r\nUnit1=삼성\r\n"
                                      "[Member1]\r\nCount=1\r\nUnit0=서면\r\n"
                                      "[Store0]\r\nStart=127.0.1.1\r\nEnd=127.0.1.3\r\n"
                                      "[Store1]\r\nStart=127.0.2.1\r\nEnd=127.0.2.2\r\n"
                                      "[Store2]\r\nStart=127.0.3.1\r\nEnd=127.0.3.4\r\n";

} // namespace hv::test
