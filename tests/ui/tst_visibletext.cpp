/*
 * Tests the helpers that read text off widgets. englishSentences must flag only real English
 * phrases and pass over paths, URLs, addresses, product names and units. visibleTexts must return
 * only what a user sees, in widget order. englishOnScreen must skip the widget named gameOutput
 * together with its children, as well as windows that are not shown.
 */
#include "support/TestMain.h"
#include "support/VisibleText.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

using orv::test::englishOnScreen;
using orv::test::englishSentences;
using orv::test::visibleTexts;

class VisibleTextTest : public QObject {
    Q_OBJECT

private slots:
    void englishSentences_data();
    void englishSentences();
    void collectsOnlyWhatIsVisible();
    void onScreenSkipsGameOutputAndHiddenWindows();
};

void VisibleTextTest::englishSentences_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("english");

    // Rows marked true hold English words forming a phrase, even inside Russian text or as a bare
    // "HTTP 503". Rows marked false hold Latin letters only as names, paths, URLs, addresses or
    // numbers.
    QTest::newRow("curl-style failure") << "Failed to fetch server list (HTTP 0)" << true;
    QTest::newRow("HTTP status alone") << "Ошибка: HTTP 503" << true;
    QTest::newRow("English inside Russian") << "Установка не удалась: Connection refused" << true;
    QTest::newRow("comma between words") << "Ошибка: timeout, retrying" << true;
    QTest::newRow("Java with version") << "Установка Java 17" << false;
    QTest::newRow("data folder") << "/home/u/.local/share/OrvLauncher" << false;
    QTest::newRow("path in a sentence")
        << "Папка игры доступна только для чтения: /ro/Saved Games. Проверьте права." << false;
    QTest::newRow("URL") << "Файл не найден на сервере: https://cdn.example/mods/Big Mod.jar."
                         << false;
    QTest::newRow("e-mail") << "Пишите на admin@orv.example" << false;
    QTest::newRow("names side by side") << "Запуск Minecraft Java" << false;
    QTest::newRow("one Latin word") << "Сервер Vanilla" << false;
    QTest::newRow("units and numbers") << "12.3 / 456.7 МБ, 3/10 файлов" << false;
    QTest::newRow("lowercase http in URL") << "http://orv.example:8080/x" << false;
}

void VisibleTextTest::englishSentences() {
    QFETCH(QString, text);
    QFETCH(bool, english);
    // "Готово" is always passed first and must never be reported, so the result is either the
    // row's text alone or nothing.
    const QStringList found = orv::test::englishSentences({QStringLiteral("Готово"), text});
    QCOMPARE(found, english ? QStringList{text} : QStringList{});
}

void VisibleTextTest::collectsOnlyWhatIsVisible() {
    QWidget window;
    window.setWindowTitle(QStringLiteral("Окно"));
    auto* layout = new QVBoxLayout(&window);
    auto* shown = new QLabel(QStringLiteral("<b>Жирный</b> текст"), &window);
    auto* hidden = new QLabel(QStringLiteral("Failed to connect"), &window);
    hidden->hide();
    auto* group = new QGroupBox(QStringLiteral("Группа"), &window);
    auto* inGroup = new QCheckBox(QStringLiteral("Флажок"), group);
    group->setLayout(new QVBoxLayout);
    group->layout()->addWidget(inGroup);
    auto* edit = new QLineEdit(&window);
    edit->setPlaceholderText(QStringLiteral("Логин"));
    auto* password = new QLineEdit(QStringLiteral("secret words here"), &window);
    password->setEchoMode(QLineEdit::Password);
    auto* button = new QPushButton(QStringLiteral("Войти"), &window);
    for (QWidget* w : std::initializer_list<QWidget*>{shown, hidden, group, edit, password, button})
        layout->addWidget(w);

    // The expected list shows the rules. The window title comes first, and rich text loses its
    // tags. The hidden label and the password field's text are left out. An empty field
    // contributes its placeholder, and a group's title comes before its check box.
    const QStringList texts = visibleTexts(&window);
    QCOMPARE(texts, (QStringList{"Окно", "Жирный текст", "Группа", "Флажок", "Логин", "Войти"}));
}

void VisibleTextTest::onScreenSkipsGameOutputAndHiddenWindows() {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* output = new QPlainTextEdit(QStringLiteral("Exception in thread main"), &window);
    output->setObjectName(QStringLiteral("gameOutput"));
    // caption is a child of output, so skipping the gameOutput widget drops it too.
    auto* caption = new QLabel(QStringLiteral("Failed to fetch server list (HTTP 0)"), output);
    (void)caption; // inside the game's output: skipped with it
    layout->addWidget(output);
    auto* status = new QLabel(QStringLiteral("Игра завершилась"), &window);
    layout->addWidget(status);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QWidget hiddenWindow;
    // hiddenWindow is never shown, so its English label is not on screen and the first comparison
    // is empty.
    new QLabel(QStringLiteral("Please try again later"), &hiddenWindow);
    QCOMPARE(englishOnScreen(), QStringList());

    // Once the visible status label turns English, it is the only text reported.
    status->setText(QStringLiteral("Download failed: HTTP 404"));
    QCOMPARE(englishOnScreen(), QStringList{QStringLiteral("Download failed: HTTP 404")});
}

ORV_TEST_MAIN(VisibleTextTest)
#include "tst_visibletext.moc"
