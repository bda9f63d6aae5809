/*
 * Turns a models::Error, and for a play the step that failed, into the Russian text the player
 * reads. describe picks the wording by error code and fills in the error's trimmed subject, or for
 * a refusal the server's own message, when one is given. playFailure puts describe's text after a
 * phrase naming the failed step, and playFailureTitle gives the matching headline.
 * serverListFailure and loginFailure wrap describe's text or pass it through, and sizeText formats
 * byte counts for the disk-full message. Every function is static and keeps no state.
 */
#include "ui/ErrorText.h"

#include "models/QtText.h"

#include <array>
#include <cmath>

namespace orv::ui {

using models::ErrorCode;
using models::PlayStep;

namespace {

// Trimmed so that a subject of only whitespace counts as absent and the code's generic wording is
// used instead.
QString subjectOf(const models::Error& error) {
    return models::qtText(error.subject).trimmed();
}

} // namespace

QString ErrorText::playFailureTitle(PlayStep step) {
    switch (step) {
    case PlayStep::Access:
        return tr("Не удалось проверить доступ");
    case PlayStep::Install:
        return tr("Обновление не удалось");
    case PlayStep::Java:
        return tr("Не удалось подготовить Java");
    case PlayStep::Launch:
        return tr("Не удалось запустить игру");
    }
    // Reached only when step holds a value outside the listed enumerators; such a step gets the
    // Install headline.
    return tr("Обновление не удалось");
}

QString ErrorText::describe(const models::Error& error) {
    const QString subject = subjectOf(error);
    switch (error.code) {
    case ErrorCode::NoConnection:
        return tr("Нет соединения с сервером сообщества. Проверьте подключение к интернету.");
    case ErrorCode::ProxyFailed:
        return tr("Прокси-сервер не пропускает соединение. Проверьте настройку прокси в "
                  "config.json (ключ proxy) или в параметрах системы.");
    case ErrorCode::TimedOut:
        return tr("Сервер сообщества не отвечает. Проверьте подключение к интернету и попробуйте "
                  "ещё раз.");
    case ErrorCode::TlsRefused:
        return tr("Не удалось установить защищённое соединение: сертификат сервера не прошёл "
                  "проверку. Проверьте дату и время на компьютере или сообщите администрации.");
    case ErrorCode::ServerError:
        return tr("Сервер сообщества временно не работает. Попробуйте ещё раз через несколько "
                  "минут.");
    case ErrorCode::BadAnswer:
        return tr("Сервер сообщества прислал ответ, который не удалось прочитать. Попробуйте позже "
                  "или сообщите администрации.");
    case ErrorCode::NotFound:
        if (subject.isEmpty())
            return tr("Нужный файл не найден на сервере. Сообщите администрации.");
        return tr("Файл не найден на сервере: %1. Сообщите администрации.").arg(subject);
    // A refusal reads in the server's words when it sends any; a message that trims to empty falls
    // back to asking the player to sign in again.
    case ErrorCode::Refused: {
        const QString message = models::qtText(error.serverMessage).trimmed();
        if (!message.isEmpty())
            return message;
        return tr("Сервер отклонил запрос. Попробуйте войти заново.");
    }
    case ErrorCode::DiskFull:
        if (subject.isEmpty())
            return tr("На диске не хватает места. Освободите место и нажмите «Повторить».");
        // A byte count of zero or less means the shortfall is unknown, so only the place is named;
        // arg fills the lowest-numbered marker, so the lone %2 takes the subject.
        if (error.bytesNeeded <= 0)
            return tr("На диске не хватает места в %2. Освободите место и нажмите «Повторить».")
                .arg(subject);
        // Worked example: bytesNeeded 1610612736 goes to sizeText, which divides by 1024 three
        // times (1572864 КБ, 1536 МБ, 1.5 ГБ) and returns "1,5 ГБ".
        return tr("На диске не хватает места: нужно ещё %1 в %2. Освободите место и нажмите "
                  "«Повторить».")
            .arg(sizeText(error.bytesNeeded), subject);
    case ErrorCode::NoPermission:
        if (subject.isEmpty())
            return tr("Папка игры доступна только для чтения. Проверьте права доступа к ней.");
        return tr("Папка игры доступна только для чтения: %1. Проверьте права доступа к ней.")
            .arg(subject);
    case ErrorCode::Corrupted:
        if (subject.isEmpty())
            return tr("Загруженный файл повреждён. Сообщите администрации.");
        return tr("Файл %1 повреждён: после нескольких попыток он не совпадает с ожидаемым. "
                  "Сообщите администрации.")
            .arg(subject);
    case ErrorCode::InvalidPack:
        return tr("Сборка сервера содержит ошибку и не может быть установлена. Сообщите "
                  "администрации.");
    case ErrorCode::Cancelled:
        return tr("Действие отменено.");
    case ErrorCode::JavaNotFound:
        return tr("На компьютере нет Java нужной версии, и загрузить её не удалось. Установите "
                  "Java или сообщите администрации.");
    case ErrorCode::GameStartFailed:
        return tr("Не удалось запустить процесс игры. Проверьте, не блокирует ли Java антивирус, "
                  "и попробуйте ещё раз.");
    case ErrorCode::JavaUnusable:
        if (subject.isEmpty())
            return tr("Java, выбранная в настройках сервера, не подходит. Выберите другую или "
                      "очистите поле, чтобы лаунчер подобрал Java сам.");
        return tr("Java, выбранная в настройках сервера, не подходит: %1. Выберите другую или "
                  "очистите поле, чтобы лаунчер подобрал Java сам.")
            .arg(subject);
    case ErrorCode::BadJvmArgs:
        return tr("Дополнительные аргументы JVM в настройках сервера не удалось разобрать. "
                  "Исправьте их в настройках.");
    // None and Internal have no wording of their own and fall through to the generic text that
    // points to the launcher's log, as does any value outside the listed codes.
    case ErrorCode::None:
    case ErrorCode::Internal:
        break;
    }
    return tr("Произошла непредвиденная ошибка. Подробности — в журнале лаунчера.");
}

// javaVersion matters only for the Java step; the other steps ignore it.
QString ErrorText::playFailure(PlayStep step, const models::Error& error, int javaVersion) {
    const QString what = describe(error);
    switch (step) {
    case PlayStep::Access:
        return tr("Не удалось проверить доступ к серверу. %1").arg(what);
    case PlayStep::Install:
        return tr("Установка не удалась: %1").arg(what);
    case PlayStep::Java:
        // A version that is not known yet is better left out than shown as "Java 0".
        // The player's own Java is not installed by the launcher: say which version it must be.
        if (error.code == ErrorCode::JavaUnusable && javaVersion > 0)
            return tr("Сборке нужна Java %1. %2").arg(QString::number(javaVersion), what);
        // A player's unusable Java with a known version was handled above, so this branch covers
        // an unknown version with any code.
        if (javaVersion <= 0)
            return tr("Не удалось установить Java. %1").arg(what);
        return tr("Не удалось установить Java %1. %2").arg(QString::number(javaVersion), what);
    case PlayStep::Launch:
        break;
    }
    return tr("Не удалось запустить Minecraft. %1").arg(what);
}

QString ErrorText::serverListFailure(const models::Error& error) {
    return tr("Не удалось загрузить список серверов. %1").arg(describe(error));
}

QString ErrorText::loginFailure(const models::Error& error) {
    return describe(error);
}

QString ErrorText::sizeText(qint64 bytes) {
    constexpr qint64 kStep = 1024;
    // Below one КБ the count is shown whole in bytes, and a negative count is clamped to "0 Б";
    // 512 gives "512 Б".
    if (bytes < kStep)
        return tr("%1 Б").arg(std::max<qint64>(bytes, 0));

    // The loop stops at the last unit, so amounts past 1023 ТБ stay in ТБ as a large whole number.
    const std::array<QString, 4> units{tr("КБ"), tr("МБ"), tr("ГБ"), tr("ТБ")};
    double value = static_cast<double>(bytes) / kStep;
    std::size_t unit = 0;
    // The unit is chosen after rounding, so 1023.96 КБ reads "1,0 МБ", never "1024 КБ".
    while (unit + 1 < units.size() && std::round(value) >= kStep) {
        value /= kStep;
        ++unit;
    }
    // Whether a decimal is shown depends on the value after rounding to tenths: 9.94 becomes
    // "9,9", but 9.96 rounds to 10.0 and takes the whole-number path as "10".
    const double tenths = std::round(value * 10.0) / 10.0;
    if (tenths < 10.0) {
        QString number = QString::number(tenths, 'f', 1);
        // QString::number always writes a point, so it is swapped for the translatable separator.
        number.replace(QLatin1Char('.'), tr(",", "decimal separator"));
        return number + QLatin1Char(' ') + units[unit];
    }
    // From 10 of a unit upward, whole numbers are shown: 350.4 МБ reads "350 МБ".
    return QString::number(std::llround(value)) + QLatin1Char(' ') + units[unit];
}

} // namespace orv::ui
