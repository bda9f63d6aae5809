<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ru">
<context>
    <name>ErrorText</name>
    <message>
        <source>Нет соединения с сервером сообщества. Проверьте подключение к интернету.</source>
        <translation>No connection to the community server. Check your internet connection.</translation>
    </message>
    <message>
        <source>Прокси-сервер не пропускает соединение. Проверьте настройку прокси в config.json (ключ proxy) или в параметрах системы.</source>
        <translation>The proxy server does not let the connection through. Check the proxy setting in config.json (the proxy key) or in the system settings.</translation>
    </message>
    <message>
        <source>Сервер сообщества не отвечает. Проверьте подключение к интернету и попробуйте ещё раз.</source>
        <translation>The community server does not answer. Check your internet connection and try again.</translation>
    </message>
    <message>
        <source>Не удалось установить защищённое соединение: сертификат сервера не прошёл проверку. Проверьте дату и время на компьютере или сообщите администрации.</source>
        <translation>Could not establish a secure connection: the server certificate failed verification. Check the date and time on your computer or tell the administrators.</translation>
    </message>
    <message>
        <source>Сервер сообщества временно не работает. Попробуйте ещё раз через несколько минут.</source>
        <translation>The community server is temporarily down. Try again in a few minutes.</translation>
    </message>
    <message>
        <source>Сервер сообщества прислал ответ, который не удалось прочитать. Попробуйте позже или сообщите администрации.</source>
        <translation>The community server sent an answer that could not be read. Try again later or tell the administrators.</translation>
    </message>
    <message>
        <source>Нужный файл не найден на сервере. Сообщите администрации.</source>
        <translation>A required file was not found on the server. Tell the administrators.</translation>
    </message>
    <message>
        <source>Файл не найден на сервере: %1. Сообщите администрации.</source>
        <translation>File not found on the server: %1. Tell the administrators.</translation>
    </message>
    <message>
        <source>Сервер отклонил запрос. Попробуйте войти заново.</source>
        <translation>The server refused the request. Try signing in again.</translation>
    </message>
    <message>
        <source>На диске не хватает места. Освободите место и нажмите «Повторить».</source>
        <translation>Not enough disk space. Free some space and press &quot;Retry&quot;.</translation>
    </message>
    <message>
        <source>На диске не хватает места в %2. Освободите место и нажмите «Повторить».</source>
        <translation>Not enough disk space in %2. Free some space and press &quot;Retry&quot;.</translation>
    </message>
    <message>
        <source>На диске не хватает места: нужно ещё %1 в %2. Освободите место и нажмите «Повторить».</source>
        <translation>Not enough disk space: %1 more is needed in %2. Free some space and press &quot;Retry&quot;.</translation>
    </message>
    <message>
        <source>Папка игры доступна только для чтения. Проверьте права доступа к ней.</source>
        <translation>The game folder is read-only. Check its access permissions.</translation>
    </message>
    <message>
        <source>Папка игры доступна только для чтения: %1. Проверьте права доступа к ней.</source>
        <translation>The game folder is read-only: %1. Check its access permissions.</translation>
    </message>
    <message>
        <source>Загруженный файл повреждён. Сообщите администрации.</source>
        <translation>A downloaded file is corrupted. Tell the administrators.</translation>
    </message>
    <message>
        <source>Файл %1 повреждён: после нескольких попыток он не совпадает с ожидаемым. Сообщите администрации.</source>
        <translation>The file %1 is corrupted: after several attempts it still does not match the expected one. Tell the administrators.</translation>
    </message>
    <message>
        <source>Сборка сервера содержит ошибку и не может быть установлена. Сообщите администрации.</source>
        <translation>The server&apos;s pack contains an error and cannot be installed. Tell the administrators.</translation>
    </message>
    <message>
        <source>Действие отменено.</source>
        <translation>Cancelled.</translation>
    </message>
    <message>
        <source>На компьютере нет Java нужной версии, и загрузить её не удалось. Установите Java или сообщите администрации.</source>
        <translation>This computer has no Java of the required version, and it could not be downloaded. Install Java or tell the administrators.</translation>
    </message>
    <message>
        <source>Не удалось запустить процесс игры. Проверьте, не блокирует ли Java антивирус, и попробуйте ещё раз.</source>
        <translation>Could not start the game process. Check that an antivirus is not blocking Java, and try again.</translation>
    </message>
    <message>
        <source>Java, выбранная в настройках сервера, не подходит. Выберите другую или очистите поле, чтобы лаунчер подобрал Java сам.</source>
        <translation>The Java chosen in the server settings is not suitable. Choose another one or clear the field to let the launcher pick Java itself.</translation>
    </message>
    <message>
        <source>Java, выбранная в настройках сервера, не подходит: %1. Выберите другую или очистите поле, чтобы лаунчер подобрал Java сам.</source>
        <translation>The Java chosen in the server settings is not suitable: %1. Choose another one or clear the field to let the launcher pick Java itself.</translation>
    </message>
    <message>
        <source>Дополнительные аргументы JVM в настройках сервера не удалось разобрать. Исправьте их в настройках.</source>
        <translation>The extra JVM arguments in the server settings could not be parsed. Correct them in the settings.</translation>
    </message>
    <message>
        <source>Произошла непредвиденная ошибка. Подробности — в журнале лаунчера.</source>
        <translation>An unexpected error occurred. The details are in the launcher log.</translation>
    </message>
    <message>
        <source>Не удалось проверить доступ к серверу. %1</source>
        <translation>Could not check access to the server. %1</translation>
    </message>
    <message>
        <source>Установка не удалась: %1</source>
        <translation>Installation failed: %1</translation>
    </message>
    <message>
        <source>Сборке нужна Java %1. %2</source>
        <translation>The pack needs Java %1. %2</translation>
    </message>
    <message>
        <source>Не удалось установить Java. %1</source>
        <translation>Could not install Java. %1</translation>
    </message>
    <message>
        <source>Не удалось установить Java %1. %2</source>
        <translation>Could not install Java %1. %2</translation>
    </message>
    <message>
        <source>Не удалось запустить Minecraft. %1</source>
        <translation>Could not start Minecraft. %1</translation>
    </message>
    <message>
        <source>Не удалось загрузить список серверов. %1</source>
        <translation>Could not load the server list. %1</translation>
    </message>
    <message>
        <source>%1 Б</source>
        <translation>%1 B</translation>
    </message>
    <message>
        <source>КБ</source>
        <translation>KB</translation>
    </message>
    <message>
        <source>МБ</source>
        <translation>MB</translation>
    </message>
    <message>
        <source>ГБ</source>
        <translation>GB</translation>
    </message>
    <message>
        <source>ТБ</source>
        <translation>TB</translation>
    </message>
    <message>
        <source>,</source>
        <comment>decimal separator</comment>
        <translation>.</translation>
    </message>
    <message>
        <source>Не удалось проверить доступ</source>
        <translation>Could not check access</translation>
    </message>
    <message>
        <source>Обновление не удалось</source>
        <translation>Update failed</translation>
    </message>
    <message>
        <source>Не удалось подготовить Java</source>
        <translation>Could not prepare Java</translation>
    </message>
    <message>
        <source>Не удалось запустить игру</source>
        <translation>Could not start the game</translation>
    </message>
</context>
<context>
    <name>orv::app::DesktopOpener</name>
    <message>
        <source>Не удалось открыть</source>
        <translation>Could not open</translation>
    </message>
    <message>
        <source>Система не смогла это открыть. Откройте вручную:

%1</source>
        <translation>The system could not open it. Open it yourself:

%1</translation>
    </message>
    <message>
        <source>Копировать</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>Закрыть</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>orv::app::LinkFlow</name>
    <message>
        <source>Игра по ссылке</source>
        <translation>Play from a link</translation>
    </message>
    <message>
        <source>Играть на %1?</source>
        <translation>Play on %1?</translation>
    </message>
    <message>
        <source>Играть</source>
        <translation>Play</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>orv::app::PlayFlow</name>
    <message>
        <source>Проверка доступа...</source>
        <translation>Checking access...</translation>
    </message>
    <message>
        <source>Проверка обновлений...</source>
        <translation>Checking for updates...</translation>
    </message>
    <message>
        <source>Запуск игры...</source>
        <translation>Starting the game...</translation>
    </message>
    <message>
        <source>Проверка Java...</source>
        <translation>Checking Java...</translation>
    </message>
    <message>
        <source>Запуск Minecraft...</source>
        <translation>Starting Minecraft...</translation>
    </message>
    <message>
        <source>Загрузка файлов...</source>
        <translation>Downloading files...</translation>
    </message>
    <message>
        <source>Загрузка Java...</source>
        <translation>Downloading Java...</translation>
    </message>
    <message>
        <source>Доступ запрещён</source>
        <translation>Access denied</translation>
    </message>
    <message>
        <source>Загрузка отменена</source>
        <translation>Download cancelled</translation>
    </message>
    <message>
        <source>Загрузка не завершена</source>
        <translation>Download not finished</translation>
    </message>
    <message>
        <source>Закрыть лаунчер? Загрузка прервётся и продолжится со следующего нажатия «Играть».</source>
        <translation>Close the launcher? The download stops and continues the next time you press “Play”.</translation>
    </message>
    <message>
        <source>Закрыть</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Продолжить загрузку</source>
        <translation>Keep downloading</translation>
    </message>
</context>
<context>
    <name>orv::app::ServerListFlow</name>
    <message>
        <source>Загрузка серверов...</source>
        <translation>Loading servers...</translation>
    </message>
    <message>
        <source>Доступно серверов: %1</source>
        <translation>Servers available: %1</translation>
    </message>
</context>
<context>
    <name>orv::app::SettingsFlow</name>
    <message>
        <source>Файл не найден. Укажите полный путь к java.</source>
        <translation>File not found. Enter the full path to java.</translation>
    </message>
    <message>
        <source>Не запускается или не сообщает свою версию.</source>
        <translation>Does not start or does not report its version.</translation>
    </message>
    <message>
        <source>Java %1. Нужную версию лаунчер узнает при установке сборки.</source>
        <translation>Java %1. The launcher learns the version needed when it installs the pack.</translation>
    </message>
    <message>
        <source>Java %1, а сборке нужна Java %2.</source>
        <translation>Java %1, but the pack needs Java %2.</translation>
    </message>
    <message>
        <source>Java %1 — подходит.</source>
        <translation>Java %1 — suitable.</translation>
    </message>
</context>
<context>
    <name>orv::app::VersionFlow</name>
    <message>
        <source>Требуется обновление</source>
        <translation>Update required</translation>
    </message>
    <message>
        <source>Ваша версия лаунчера (%1) устарела.

Требуется версия: %2

Скачайте новую версию на сайте:
%3</source>
        <translation>Your launcher version (%1) is out of date.

Required version: %2

Download the new version from the website:
%3</translation>
    </message>
    <message>
        <source>Перейти на сайт</source>
        <translation>Go to the website</translation>
    </message>
    <message>
        <source>Закрыть</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Доступна новая версия лаунчера (%1).
Пожалуйста, скачайте её с сайта.</source>
        <translation>A new launcher version (%1) is available.
Please download it from the website.</translation>
    </message>
    <message>
        <source>Обновление доступно</source>
        <translation>Update available</translation>
    </message>
    <message>
        <source>Скачать</source>
        <translation>Download</translation>
    </message>
</context>
<context>
    <name>orv::core::AuthClient</name>
    <message>
        <source>Слишком много попыток. Попробуйте через минуту.</source>
        <translation>Too many attempts. Try again in a minute.</translation>
    </message>
</context>
<context>
    <name>orv::ui::ConnectionScreen</name>
    <message>
        <source>Подключение к серверу...</source>
        <translation>Connecting to the server...</translation>
    </message>
    <message>
        <source>Повторить сейчас</source>
        <translation>Retry now</translation>
    </message>
    <message>
        <source>Закрыть лаунчер</source>
        <translation>Close the launcher</translation>
    </message>
    <message>
        <source>Сервер сообщества не отвечает. Проверьте подключение к интернету.</source>
        <translation>The community server does not answer. Check your internet connection.</translation>
    </message>
    <message>
        <source>На сервере сообщества идут технические работы. Лаунчер подключится сам, как только они закончатся.</source>
        <translation>The community server is under maintenance. The launcher will connect by itself as soon as it is over.</translation>
    </message>
    <message>
        <source>Попытка подключения #%1...</source>
        <translation>Connection attempt #%1...</translation>
    </message>
    <message>
        <source>Следующая попытка через %1 с</source>
        <translation>Next attempt in %1 s</translation>
    </message>
</context>
<context>
    <name>orv::ui::DownloadScreen</name>
    <message>
        <source>Подготовка...</source>
        <translation>Preparing...</translation>
    </message>
    <message>
        <source>0/0 файлов</source>
        <translation>0/0 files</translation>
    </message>
    <message>
        <source>Скорость: расчёт...</source>
        <translation>Speed: calculating...</translation>
    </message>
    <message numerus="yes">
        <source>%n ошибок</source>
        <translation>
            <numerusform>%n error</numerusform>
            <numerusform>%n errors</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1/%n файлов (%2)</source>
        <translation>
            <numerusform>%1/%n file (%2)</numerusform>
            <numerusform>%1/%n files (%2)</numerusform>
        </translation>
    </message>
    <message>
        <source>Назад</source>
        <translation>Back</translation>
    </message>
    <message>
        <source>Повторить</source>
        <translation>Retry</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Общий прогресс</source>
        <translation>Overall progress</translation>
    </message>
    <message>
        <source>Текущий файл</source>
        <translation>Current file</translation>
    </message>
    <message>
        <source>Осталось: больше суток</source>
        <translation>Time left: more than a day</translation>
    </message>
    <message>
        <source>Осталось: %1 с</source>
        <translation>Time left: %1 s</translation>
    </message>
    <message>
        <source>Осталось: %1 мин</source>
        <translation>Time left: %1 min</translation>
    </message>
    <message>
        <source>Осталось: %1 мин %2 с</source>
        <translation>Time left: %1 min %2 s</translation>
    </message>
    <message>
        <source>Осталось: %1 ч</source>
        <translation>Time left: %1 h</translation>
    </message>
    <message>
        <source>Осталось: %1 ч %2 мин</source>
        <translation>Time left: %1 h %2 min</translation>
    </message>
    <message>
        <source>Готово к игре!</source>
        <translation>Ready to play!</translation>
    </message>
    <message>
        <source>Обновление не удалось</source>
        <translation>Update failed</translation>
    </message>
    <message>
        <source>Скорость: %1/с</source>
        <translation>Speed: %1/s</translation>
    </message>
</context>
<context>
    <name>orv::ui::GameConsoleWindow</name>
    <message>
        <source>Копировать</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>Консоль игры</source>
        <translation>Game console</translation>
    </message>
    <message>
        <source>Консоль игры — %1</source>
        <translation>Game console — %1</translation>
    </message>
    <message>
        <source>Игра завершилась</source>
        <translation>The game has ended</translation>
    </message>
</context>
<context>
    <name>orv::ui::GameFailureDialog</name>
    <message>
        <source>Игра завершилась с ошибкой</source>
        <translation>The game ended with an error</translation>
    </message>
    <message>
        <source>Если ошибка повторяется, отправьте журнал игры администрации сервера.</source>
        <translation>If the error keeps happening, send the game log to the server&apos;s administrators.</translation>
    </message>
    <message>
        <source>Игра не запустилась</source>
        <translation>The game did not start</translation>
    </message>
    <message>
        <source>Игра завершилась с ошибкой (сигнал %1)</source>
        <translation>The game ended with an error (signal %1)</translation>
    </message>
    <message>
        <source>Игра завершилась с ошибкой (код %1)</source>
        <translation>The game ended with an error (code %1)</translation>
    </message>
    <message>
        <source>Последние строки вывода игры:</source>
        <translation>The last lines of the game&apos;s output:</translation>
    </message>
    <message>
        <source>Игра ничего не вывела.</source>
        <translation>The game printed nothing.</translation>
    </message>
    <message>
        <source>Игра сохранила отчёт о сбое: %1</source>
        <translation>The game saved a crash report: %1</translation>
    </message>
    <message>
        <source>Открыть отчёт о сбое</source>
        <translation>Open the crash report</translation>
    </message>
    <message>
        <source>Открыть журнал</source>
        <translation>Open the log</translation>
    </message>
    <message>
        <source>Копировать вывод</source>
        <translation>Copy the output</translation>
    </message>
    <message>
        <source>Закрыть</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>orv::ui::GameRunningScreen</name>
    <message>
        <source>Игра запущена</source>
        <translation>The game is running</translation>
    </message>
    <message>
        <source>Если игра не отвечает, её можно завершить. Несохранённый прогресс в игре будет потерян.</source>
        <translation>If the game does not respond, you can end it. Unsaved progress in the game will be lost.</translation>
    </message>
    <message>
        <source>Завершить игру</source>
        <translation>End the game</translation>
    </message>
    <message>
        <source>Сервер: %1</source>
        <translation>Server: %1</translation>
    </message>
    <message>
        <source>Игра идёт %1 ч %2 мин %3 с</source>
        <translation>Playing for %1 h %2 min %3 s</translation>
    </message>
    <message>
        <source>Игра идёт %1 мин %2 с</source>
        <translation>Playing for %1 min %2 s</translation>
    </message>
    <message>
        <source>Игра идёт %1 с</source>
        <translation>Playing for %1 s</translation>
    </message>
    <message>
        <source>Завершить игру?</source>
        <translation>End the game?</translation>
    </message>
    <message>
        <source>Игра будет закрыта сразу, несохранённый прогресс будет потерян. Завершить игру?</source>
        <translation>The game will be closed at once and unsaved progress will be lost. End the game?</translation>
    </message>
    <message>
        <source>Завершить</source>
        <translation>End</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Завершение игры...</source>
        <translation>Ending the game...</translation>
    </message>
    <message>
        <source>Показать консоль</source>
        <translation>Show console</translation>
    </message>
</context>
<context>
    <name>orv::ui::LoginScreen</name>
    <message>
        <source>Подождите %1 сек.</source>
        <translation>Wait %1 s</translation>
    </message>
    <message>
        <source>Войдите в свой аккаунт</source>
        <translation>Sign in to your account</translation>
    </message>
    <message>
        <source>Электронная почта</source>
        <translation>Email</translation>
    </message>
    <message>
        <source>Пароль</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>Войти</source>
        <translation>Sign in</translation>
    </message>
    <message>
        <source>Вход...</source>
        <translation>Signing in...</translation>
    </message>
    <message>
        <source>Введите e-mail</source>
        <translation>Enter your e-mail</translation>
    </message>
    <message>
        <source>Введите пароль</source>
        <translation>Enter your password</translation>
    </message>
</context>
<context>
    <name>orv::ui::MainWindow</name>
    <message>
        <source>Готово</source>
        <translation>Ready</translation>
    </message>
</context>
<context>
    <name>orv::ui::RamSpinBox</name>
    <message>
        <source> МБ</source>
        <translation> MB</translation>
    </message>
</context>
<context>
    <name>orv::ui::ServerListScreen</name>
    <message>
        <source>Выберите сервер для подробностей</source>
        <translation>Select a server for details</translation>
    </message>
    <message>
        <source>Версия: %3 | Загрузчик: %4&lt;br&gt;Рекомендуемая RAM: %5 МБ</source>
        <translation>Version: %3 | Loader: %4&lt;br&gt;Recommended RAM: %5 MB</translation>
    </message>
    <message>
        <source>Не в сети</source>
        <translation>Offline</translation>
    </message>
    <message>
        <source>%1 мс</source>
        <translation>%1 ms</translation>
    </message>
    <message>
        <source>Не авторизован</source>
        <translation>Not signed in</translation>
    </message>
    <message>
        <source>Выйти</source>
        <translation>Sign out</translation>
    </message>
    <message>
        <source>Серверы</source>
        <translation>Servers</translation>
    </message>
    <message>
        <source>Список серверов</source>
        <translation>Server list</translation>
    </message>
    <message>
        <source>Обновить</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>Настройки</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>Играть</source>
        <translation>Play</translation>
    </message>
    <message>
        <source>Версия сервера: %1</source>
        <translation>Server version: %1</translation>
    </message>
</context>
<context>
    <name>orv::ui::SettingsDialog</name>
    <message>
        <source>Настройки</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>Память (RAM)</source>
        <translation>Memory (RAM)</translation>
    </message>
    <message>
        <source>Для всех серверов</source>
        <translation>For all servers</translation>
    </message>
    <message>
        <source>Минимум RAM</source>
        <translation>Minimum RAM</translation>
    </message>
    <message>
        <source>Максимум RAM</source>
        <translation>Maximum RAM</translation>
    </message>
    <message>
        <source>Минимум RAM:</source>
        <translation>Minimum RAM:</translation>
    </message>
    <message>
        <source>Максимум RAM:</source>
        <translation>Maximum RAM:</translation>
    </message>
    <message>
        <source>Как рекомендует сервер</source>
        <translation>As the server recommends</translation>
    </message>
    <message>
        <source>Данные</source>
        <translation>Data</translation>
    </message>
    <message>
        <source>Открыть папку данных</source>
        <translation>Open the data folder</translation>
    </message>
    <message>
        <source>Обслуживание</source>
        <translation>Maintenance</translation>
    </message>
    <message>
        <source>Показывать консоль игры</source>
        <translation>Show the game console</translation>
    </message>
    <message>
        <source>Восстановить установку</source>
        <translation>Repair the installation</translation>
    </message>
    <message>
        <source>Проверить все файлы и переустановить повреждённые</source>
        <translation>Check every file and reinstall the damaged ones</translation>
    </message>
    <message>
        <source>Применить</source>
        <translation>Apply</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Сохранённое значение %1 МБ больше памяти этого компьютера, в поле оно уменьшено до %2 МБ.</source>
        <translation>The saved value of %1 MB is more than this computer&apos;s memory; the field shows it reduced to %2 MB.</translation>
    </message>
    <message>
        <source>Сервер: %1</source>
        <translation>Server: %1</translation>
    </message>
    <message>
        <source>Рекомендуется сервером: %1 МБ</source>
        <translation>Recommended by the server: %1 MB</translation>
    </message>
    <message>
        <source>Минимум RAM не может быть больше максимума.</source>
        <translation>The minimum RAM cannot be more than the maximum.</translation>
    </message>
    <message>
        <source>Язык / Language</source>
        <translation>Язык / Language</translation>
    </message>
    <message>
        <source>Как в системе / System</source>
        <translation>Как в системе / System</translation>
    </message>
    <message>
        <source>Русский</source>
        <translation>Русский</translation>
    </message>
    <message>
        <source>English</source>
        <translation>English</translation>
    </message>
    <message>
        <source>Язык сменится при следующем запуске.</source>
        <translation>The language changes at the next start.</translation>
    </message>
    <message>
        <source>Java для этого сервера</source>
        <translation>Java for this server</translation>
    </message>
    <message>
        <source>Программа Java</source>
        <translation>Java program</translation>
    </message>
    <message>
        <source>Выбрать…</source>
        <translation>Choose…</translation>
    </message>
    <message>
        <source>Программа Java:</source>
        <translation>Java program:</translation>
    </message>
    <message>
        <source>Например: -XX:+UseG1GC</source>
        <translation>For example: -XX:+UseG1GC</translation>
    </message>
    <message>
        <source>Аргументы JVM</source>
        <translation>JVM arguments</translation>
    </message>
    <message>
        <source>Аргументы JVM:</source>
        <translation>JVM arguments:</translation>
    </message>
    <message>
        <source>Дополнительные группы</source>
        <translation>Optional groups</translation>
    </message>
    <message>
        <source>Выберите программу java</source>
        <translation>Choose the java program</translation>
    </message>
    <message>
        <source>Лаунчер подберёт Java нужной версии сам.</source>
        <translation>The launcher picks Java of the required version itself.</translation>
    </message>
    <message>
        <source>Проверяется…</source>
        <translation>Checking…</translation>
    </message>
    <message>
        <source>В аргументах JVM не закрыта кавычка.</source>
        <translation>A quote in the JVM arguments is not closed.</translation>
    </message>
    <message>
        <source>Аргументы JVM заканчиваются обратной косой чертой.</source>
        <translation>The JVM arguments end with a backslash.</translation>
    </message>
    <message>
        <source>Сервер рекомендует %1 МБ, но у этого компьютера памяти меньше; в поле %2 МБ.</source>
        <translation>The server recommends %1 MB, but this computer has less memory; the field shows %2 MB.</translation>
    </message>
    <message>
        <source>Больше %1 МБ указать нельзя: столько памяти у этого компьютера.</source>
        <translation>You cannot set more than %1 MB: that is all the memory this computer has.</translation>
    </message>
    <message>
        <source>Папка данных: %1</source>
        <translation>Data folder: %1</translation>
    </message>
    <message>
        <source>Автоматически</source>
        <translation>Automatic</translation>
    </message>
    <message>
        <source>Java ещё проверяется. Дождитесь результата и нажмите «Применить» ещё раз.</source>
        <translation>Java is still being checked. Wait for the result and press “Apply” again.</translation>
    </message>
    <message>
        <source>Аргумент %1 указывать нельзя: память задаётся в разделе «Память (RAM)» выше.</source>
        <translation>The argument %1 is not allowed: memory is set in the “Memory (RAM)” section above.</translation>
    </message>
    <message>
        <source>Аргумент %1 указывать нельзя: classpath и запуск игры задаёт лаунчер.</source>
        <translation>The argument %1 is not allowed: the launcher sets the classpath and how the game starts.</translation>
    </message>
</context>
<context>
    <name>orv::ui::Theme</name>
    <message>
        <source>Вывод игры</source>
        <translation>Game output</translation>
    </message>
</context>
</TS>
