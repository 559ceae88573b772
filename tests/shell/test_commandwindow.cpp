#include <QtTest>
class TestCommandWindow : public QObject { Q_OBJECT };
QTEST_MAIN(TestCommandWindow)
#include "test_commandwindow.moc"
