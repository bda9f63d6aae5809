/*
 * Tests how ErrorText turns Error values into Russian player messages. It covers describe for each
 * ErrorCode, the step headline added by playFailure and playFailureTitle, the server-list and
 * login wrappers, and the byte formatting of sizeText. The local helpers build Errors that all
 * carry the same English detail. Because of this, every expected string also shows that the detail
 * never reaches the player. Each _data function adds named rows that its slot reads with QFETCH
 * and compares with one QCOMPARE.
 */
#include "models/Error.h"
#include "models/PlayStep.h"
#include "support/TestMain.h"
#include "ui/ErrorText.h"

using orv::models::Error;
using orv::models::ErrorCode;
using orv::models::PlayStep;
using orv::ui::ErrorText;

namespace {

// The detail is always set: it is English for the log and must never leak into the text.
Error error(ErrorCode code, std::string subject = {}) {
    // The subject defaults to empty, which the "without subject" rows use to reach the shorter
    // wording.
    return Error::make(code, "curl error 7: Couldn't connect to server", std::move(subject));
}

// A bytesNeeded of 0 is the "size unknown" row: the expected text then drops the size clause but
// keeps the folder.
Error diskFull(std::string subject, std::int64_t bytesNeeded) {
    Error e = error(ErrorCode::DiskFull, std::move(subject));
    e.bytesNeeded = bytesNeeded;
    return e;
}

// The rows expect a non-blank serverMessage to be shown verbatim as the whole text. An empty or
// whitespace-only one falls back to the generic refusal.
Error refused(std::string serverMessage) {
    Error e = error(ErrorCode::Refused);
    e.httpStatus = 403;
    e.serverMessage = std::move(serverMessage);
    return e;
}

// The fallback both for ErrorCode::Internal and for a default-constructed Error.
const QString kUnexpected =
    QStringLiteral("Произошла непредвиденная ошибка. Подробности — в журнале лаунчера.");

} // namespace

class ErrorTextTest : public QObject {
    Q_OBJECT

private slots:
    void describe_data();
    void describe();
    void playFailure_data();
    void playFailure();
    void chosenJavaNamesTheNeededVersion();
    void serverListAndLogin();
    void sizeText_data();
    void sizeText();
    void playFailureTitle_data();
    void playFailureTitle();
};

void ErrorTextTest::describe_data() {
    QTest::addColumn<Error>("error");
    QTest::addColumn<QString>("text");

    QTest::newRow("no connection")
        << error(ErrorCode::NoConnection)
        << "Нет соединения с сервером сообщества. Проверьте подключение к интернету.";
    QTest::newRow("timed out") << error(ErrorCode::TimedOut)
                               << "Сервер сообщества не отвечает. Проверьте подключение к "
                                  "интернету и попробуйте ещё раз.";
    // The URL subject is not expected in the text, so TLS failures never show their subject.
    QTest::newRow("TLS refused")
        << error(ErrorCode::TlsRefused, "https://orv.example/api/servers/")
        << "Не удалось установить защищённое соединение: сертификат сервера не прошёл проверку. "
           "Проверьте дату и время на компьютере или сообщите администрации.";
    QTest::newRow("server error")
        << error(ErrorCode::ServerError)
        << "Сервер сообщества временно не работает. Попробуйте ещё раз через несколько минут.";
    QTest::newRow("bad answer") << error(ErrorCode::BadAnswer)
                                << "Сервер сообщества прислал ответ, который не удалось "
                                   "прочитать. Попробуйте позже или сообщите администрации.";
    // For NotFound the subject is put into the sentence, followed by a period.
    QTest::newRow("not found with subject")
        << error(ErrorCode::NotFound, "https://cdn.example/mods/a.jar")
        << "Файл не найден на сервере: https://cdn.example/mods/a.jar. Сообщите администрации.";
    QTest::newRow("not found without subject")
        << error(ErrorCode::NotFound)
        << "Нужный файл не найден на сервере. Сообщите администрации.";
    QTest::newRow("refused with the server's text")
        << refused("Доступ только для участников клана") << "Доступ только для участников клана";
    QTest::newRow("refused without text")
        << refused("") << "Сервер отклонил запрос. Попробуйте войти заново.";
    QTest::newRow("refused with blank text")
        << refused("  \n") << "Сервер отклонил запрос. Попробуйте войти заново.";
    // 1288490189 / 1073741824 ≈ 1.2, so sizeText gives "1,2 ГБ", with the folder after "в".
    QTest::newRow("disk full with size and folder")
        << diskFull("/home/u/.local/share/OrvLauncher/instances/alpha", 1288490189)
        << "На диске не хватает места: нужно ещё 1,2 ГБ в "
           "/home/u/.local/share/OrvLauncher/instances/alpha. Освободите место и нажмите "
           "«Повторить».";
    QTest::newRow("disk full, size unknown")
        << diskFull("/data/alpha", 0)
        << "На диске не хватает места в /data/alpha. Освободите место и нажмите «Повторить».";
    QTest::newRow("disk full without folder")
        << diskFull("", 5000)
        << "На диске не хватает места. Освободите место и нажмите «Повторить».";
    QTest::newRow("no permission with folder")
        << error(ErrorCode::NoPermission, "/ro/alpha")
        << "Папка игры доступна только для чтения: /ro/alpha. Проверьте права доступа к ней.";
    QTest::newRow("no permission without folder")
        << error(ErrorCode::NoPermission)
        << "Папка игры доступна только для чтения. Проверьте права доступа к ней.";
    QTest::newRow("corrupted with file")
        << error(ErrorCode::Corrupted, "mods/a.jar")
        << "Файл mods/a.jar повреждён: после нескольких попыток он не совпадает с ожидаемым. "
           "Сообщите администрации.";
    QTest::newRow("corrupted without file")
        << error(ErrorCode::Corrupted) << "Загруженный файл повреждён. Сообщите администрации.";
    // The "../escape" subject must not appear, so InvalidPack text hides the path.
    QTest::newRow("invalid pack") << error(ErrorCode::InvalidPack, "../escape")
                                  << "Сборка сервера содержит ошибку и не может быть установлена. "
                                     "Сообщите администрации.";
    QTest::newRow("cancelled") << error(ErrorCode::Cancelled) << "Действие отменено.";
    QTest::newRow("Java not found")
        << error(ErrorCode::JavaNotFound)
        << "На компьютере нет Java нужной версии, и загрузить её не удалось. Установите Java или "
           "сообщите администрации.";
    // The java path is dropped here, while JavaUnusable below is expected to show its path.
    QTest::newRow("game start failed")
        << error(ErrorCode::GameStartFailed, "/usr/bin/java")
        << "Не удалось запустить процесс игры. Проверьте, не блокирует ли Java антивирус, и "
           "попробуйте ещё раз.";
    QTest::newRow("chosen Java unusable")
        << error(ErrorCode::JavaUnusable, "/opt/jdk-21/bin/java")
        << "Java, выбранная в настройках сервера, не подходит: /opt/jdk-21/bin/java. Выберите "
           "другую или очистите поле, чтобы лаунчер подобрал Java сам.";
    QTest::newRow("bad JVM arguments")
        << error(ErrorCode::BadJvmArgs, "-Xmx64G")
        << "Дополнительные аргументы JVM в настройках сервера не удалось разобрать. Исправьте их "
           "в настройках.";
    QTest::newRow("internal") << error(ErrorCode::Internal) << kUnexpected;
    QTest::newRow("none") << Error() << kUnexpected;
}

void ErrorTextTest::describe() {
    QFETCH(Error, error);
    QFETCH(QString, text);
    QCOMPARE(ErrorText::describe(error), text);
}

void ErrorTextTest::playFailure_data() {
    QTest::addColumn<PlayStep>("step");
    QTest::addColumn<int>("javaVersion");
    QTest::addColumn<QString>("text");

    // This is describe's NoConnection text. playFailure puts a step sentence in front of it.
    const QString why =
        QStringLiteral("Нет соединения с сервером сообщества. Проверьте подключение к интернету.");
    QTest::newRow("access") << PlayStep::Access << 17
                            << "Не удалось проверить доступ к серверу. " + why;
    // Install joins with a colon instead of a full sentence.
    QTest::newRow("install") << PlayStep::Install << 17 << "Установка не удалась: " + why;
    QTest::newRow("java") << PlayStep::Java << 17 << "Не удалось установить Java 17. " + why;
    // A javaVersion of 0 drops the number from the Java sentence.
    QTest::newRow("java, version unknown")
        << PlayStep::Java << 0 << "Не удалось установить Java. " + why;
    QTest::newRow("launch") << PlayStep::Launch << 21 << "Не удалось запустить Minecraft. " + why;
}

void ErrorTextTest::playFailure() {
    QFETCH(PlayStep, step);
    QFETCH(int, javaVersion);
    QFETCH(QString, text);
    QCOMPARE(ErrorText::playFailure(step, error(ErrorCode::NoConnection), javaVersion), text);
}

// The player's own Java is not installed by the launcher: the headline names the version the
// pack needs instead.
void ErrorTextTest::chosenJavaNamesTheNeededVersion() {
    // A player-chosen Java that is unusable changes the Java headline to the version the pack
    // needs. Version 0 falls back to the generic Java sentence.
    const Error unusable = error(ErrorCode::JavaUnusable, "/opt/jdk-21/bin/java");
    QCOMPARE(ErrorText::playFailure(PlayStep::Java, unusable, 17),
             "Сборке нужна Java 17. " + ErrorText::describe(unusable));
    QCOMPARE(ErrorText::playFailure(PlayStep::Java, unusable, 0),
             "Не удалось установить Java. " + ErrorText::describe(unusable));
}

void ErrorTextTest::serverListAndLogin() {
    // serverListFailure puts its own sentence before describe. loginFailure shows a refusal's
    // server message alone and passes other errors through describe.
    QCOMPARE(ErrorText::serverListFailure(error(ErrorCode::ServerError)),
             QStringLiteral("Не удалось загрузить список серверов. Сервер сообщества временно не "
                            "работает. Попробуйте ещё раз через несколько минут."));
    QCOMPARE(ErrorText::loginFailure(refused("Неверный логин или пароль")),
             QStringLiteral("Неверный логин или пароль"));
    QCOMPARE(ErrorText::loginFailure(error(ErrorCode::TimedOut)),
             ErrorText::describe(error(ErrorCode::TimedOut)));
}

void ErrorTextTest::sizeText_data() {
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");

    // Negative sizes are clamped to zero. Under 1024 bytes the count stays whole in bytes. Above
    // that, values under 10 get one decimal with a comma and larger ones are rounded whole.
    QTest::newRow("negative") << qint64(-5) << "0 Б";
    QTest::newRow("zero") << qint64(0) << "0 Б";
    QTest::newRow("512 B") << qint64(512) << "512 Б";
    QTest::newRow("1023 B") << qint64(1023) << "1023 Б";
    QTest::newRow("1 KiB") << qint64(1024) << "1,0 КБ";
    QTest::newRow("12 KiB") << qint64(12 * 1024) << "12 КБ";
    // 10199 / 1024 ≈ 9.96, which rounds to 10, so no decimal is shown.
    QTest::newRow("9.96 KiB rounds to whole") << qint64(10199) << "10 КБ";
    // 1048575 B is 1023.999 KiB, which rounds to 1024. The expected "1,0 МБ" shows that the unit
    // is picked after rounding.
    QTest::newRow("just under 1 MiB") << qint64(1048575) << "1,0 МБ";
    QTest::newRow("350 MiB") << qint64(367001600) << "350 МБ";
    QTest::newRow("1.2 GiB") << qint64(1288490189) << "1,2 ГБ";
    // 16642998272 / 1073741824 = 15.5, which is at least 10, so it rounds to "16 ГБ".
    QTest::newRow("15.5 GiB") << qint64(16642998272) << "16 ГБ";
    QTest::newRow("2 TiB") << qint64(2199023255552) << "2,0 ТБ";
    // TiB is the largest unit. 20000 × 2^40 ≈ 2.2e16 still fits in qint64.
    QTest::newRow("beyond TiB stays in TiB") << qint64(20000LL * 1099511627776LL) << "20000 ТБ";
}

void ErrorTextTest::sizeText() {
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(ErrorText::sizeText(bytes), text);
}

void ErrorTextTest::playFailureTitle_data() {
    QTest::addColumn<orv::models::PlayStep>("step");
    QTest::addColumn<QString>("title");
    QTest::newRow("access") << orv::models::PlayStep::Access << "Не удалось проверить доступ";
    // This differs from playFailure's Install prefix "Установка не удалась", so the title and the
    // body use separate wording.
    QTest::newRow("install") << orv::models::PlayStep::Install << "Обновление не удалось";
    QTest::newRow("java") << orv::models::PlayStep::Java << "Не удалось подготовить Java";
    QTest::newRow("launch") << orv::models::PlayStep::Launch << "Не удалось запустить игру";
}

// The headline names the step that failed: a wrong Java is no failed update.
void ErrorTextTest::playFailureTitle() {
    QFETCH(orv::models::PlayStep, step);
    QFETCH(QString, title);
    QCOMPARE(orv::ui::ErrorText::playFailureTitle(step), title);
}

// The .moc include is needed because ErrorTextTest is a Q_OBJECT class defined in this .cpp.
ORV_TEST_MAIN(ErrorTextTest)
#include "tst_errortext.moc"
