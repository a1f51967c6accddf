#include <QTest>
class SettingsDialogTest : public QObject
{
    Q_OBJECT
};
QTEST_MAIN(SettingsDialogTest)
#include "SettingsDialogTest.moc"
