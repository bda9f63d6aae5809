#include "app/DesktopOpener.h"
#include "support/TestMain.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <functional>

using orv::app::DesktopOpener;

namespace {

// Presses the button labelled `text` on the modal message box once it shows, after `inspect`
// has looked at it.
void pressOnBox(const QString& text, std::function<void(QMessageBox*)> inspect = {}) {
    QTimer::singleShot(0, [text, inspect] {
        QTRY_VERIFY(qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr);
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (inspect)
            inspect(box);
        for (QAbstractButton* button : box->buttons())
            if (button->text() == text)
                button->click();
    });
}

} // namespace

// What the player gets when the desktop cannot open a file, a folder or a page: the path or
// address, to open by hand, never a silent nothing.
class DesktopOpenerTest : public QObject {
    Q_OBJECT

private slots:
    void openedByTheDesktopSaysNothing() {
        DesktopOpener opener;
        QUrl asked;
        opener.setHandler([&asked](const QUrl& url) {
            asked = url;
            return true;
        });
        QWidget parent;
        const QUrl url = QUrl::fromLocalFile(QStringLiteral("/tmp/игра.log"));
        QVERIFY(opener.open(url, url.toLocalFile(), &parent));
        QCOMPARE(asked, url);
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
    }

    // The box names the path, lets it be selected and copied, and stays open while copying.
    void failureShowsThePathToCopy() {
        DesktopOpener opener;
        opener.setHandler([](const QUrl&) { return false; });
        QWidget parent;
        const QString path = QStringLiteral("/home/иван/.local/share/OrvLauncher/logs/game/x.log");
        QString text;
        bool selectable = false;
        bool stayedAfterCopy = false;
        pressOnBox(QStringLiteral("Копировать"), [&](QMessageBox* box) {
            text = box->text();
            selectable = box->textInteractionFlags().testFlag(Qt::TextSelectableByMouse);
        });
        QTimer::singleShot(0, [&] {
            QTRY_COMPARE(QGuiApplication::clipboard()->text(), path);
            stayedAfterCopy = QApplication::activeModalWidget() != nullptr;
            pressOnBox(QStringLiteral("Закрыть"));
        });
        QVERIFY(!opener.open(QUrl::fromLocalFile(path), path, &parent));
        QVERIFY2(text.contains(path), qPrintable(text));
        QVERIFY(selectable);
        QVERIFY(stayedAfterCopy);
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
    }
};

ORV_TEST_MAIN(DesktopOpenerTest)
#include "tst_desktopopener.moc"
