// Measures the longest time the GUI thread's event loop goes without turning while the launcher
// signs in, plays an installed pack or downloads a Java runtime, for bench/run-gui:
//
//   gui_stall --api URL --data DIR --scenario signin|play|java|idle|setup [--blocking]
//             [--java-url URL --java-sha256 HEX --java-version N] [--list-gaps-over MS]
//
// The real controller runs in this process, its data folder below DIR (as XDG_DATA_HOME) and the
// session kept in a file, and its window is driven with keys and clicks as a player would. A
// timer on the GUI thread ticks every millisecond; a gap between two ticks is time in which the
// window could neither paint nor take input. With --blocking the same step runs the way a
// single-threaded launcher runs it: the service call made directly on the GUI thread.
//
//   signin  fills in the login form and clicks "Войти"; ends when the server list shows its
//           servers. Blocking: AuthClient::login.
//   play    clicks "Играть" on the first server, whose pack is installed; ends when the game has
//           started and the window hides. Blocking: PackInstaller::install with nothing to
//           download (manifest fetch and the hash check of every file).
//   java    the same, when the pack asks for a Java that only the configured archive provides
//           (download, SHA-256 check, unpack). Blocking: JavaManager::downloadJava.
//   idle    the launcher left alone on the server list for 3 s: the machine's floor, as the
//           timer and the scheduler give it.
//   setup   signs in when needed and plays the first server once, until the game has ended:
//           prepares the data folder for play and java. Nothing is measured.
//
// Prints one line starting "gui-stall scenario=" with the longest gap, the GUI thread's CPU time
// within it, when it ended (counted from the click), the duration from the click to the end, the
// ticks seen, the gaps longer than a 60 Hz frame and the longest event the GUI thread handled in
// the longest gap; with --list-gaps-over, first one "gui-stall gap" line for every gap longer
// than MS. Exits with 1 when the step did not complete.
#include "app/App.h"
#include "app/Startup.h"
#include "core/AuthClient.h"
#include "core/Config.h"
#include "core/JavaManager.h"
#include "core/PackInstaller.h"
#include "core/ServerListClient.h"
#include "platform/Paths.h"
#include "platform/Platform.h"
#include "ui/DownloadScreen.h"
#include "ui/LoginScreen.h"
#include "ui/MainWindow.h"
#include "ui/ServerListScreen.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMetaEnum>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QThread>
#include <QTime>
#include <QTimer>

#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using orv::ui::MainWindow;

constexpr const char* kEmail = "player@orv.example";
constexpr const char* kPassword = "orv-demo";
constexpr qint64 kFrameNs = 16'666'667;
// Generous: a setup installs a 1 GiB pack, a throttled download may take minutes.
constexpr int kStepTimeoutMs = 30 * 60 * 1000;
constexpr int kIdleMs = 3000;

struct Options {
    QString api;
    QString data;
    QString scenario;
    bool blocking = false;
    QString javaUrl;
    QString javaSha256;
    int javaVersion = 0;
    int listGapsOverMs = 0;
};

// The CPU time the calling thread has used, in nanoseconds.
qint64 threadCpuNs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

class StallMeter;
// The meter between its start() and stop(); the GUI thread's only.
StallMeter* runningMeter = nullptr;

// Records the gaps between the ticks of a 1 ms timer on the GUI thread, with the longest event
// the GUI thread handled within each (its own work: a slot, a paint) and its CPU time within
// each. A gap without a long event is time the thread waited: for a free core, a lock or a
// system call. The CPU time includes interrupt work done while the thread ran, unless the
// kernel accounts that apart (IRQ_TIME_ACCOUNTING).
class StallMeter : public QObject {
public:
    StallMeter() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        connect(&m_timer, &QTimer::timeout, this, &StallMeter::tick);
    }

    ~StallMeter() override {
        if (runningMeter == this)
            runningMeter = nullptr;
    }

    void start() {
        m_clock.start();
        m_lastCpu = threadCpuNs();
        m_timer.start();
        runningMeter = this;
    }
    // The time since the last tick is a gap too: the event loop has not turned since.
    void stop() {
        tick();
        m_timer.stop();
        runningMeter = nullptr;
    }

    // Gaps longer than this are listed with the local and the monotonic time they ended, to be
    // matched with the log's lines or a profiler's samples; 0 lists none.
    void listGapsOver(int milliseconds) { m_listOverNs = milliseconds * 1'000'000LL; }

    // An event the GUI thread handled, outside any other, in `ns` nanoseconds; the receiver
    // is described by its class and object name, as it may be gone.
    void noteEvent(const QObject* receiver, const QMetaObject* receiverClass,
                   const QString& receiverName, QEvent::Type type, qint64 ns) {
        if (receiver == &m_timer || ns <= m_slowestEvent.ns)
            return;
        m_slowestEvent.ns = ns;
        m_slowestEvent.type = type;
        m_slowestEvent.receiver = QString::fromLatin1(receiverClass->className());
        if (!receiverName.isEmpty())
            m_slowestEvent.receiver += QLatin1Char('#') + receiverName;
    }

    void report(const Options& options) const {
        for (const Gap& gap : m_listed)
            std::printf("gui-stall gap ended=%s monotonic_ms=%.0f after_click_ms=%.0f ms=%.1f "
                        "cpu_ms=%.1f slowest_event=%s\n",
                        qPrintable(gap.ended.toString(QStringLiteral("HH:mm:ss.zzz"))),
                        static_cast<double>(m_clock.msecsSinceReference()) + gap.end / 1e6,
                        gap.end / 1e6, gap.length / 1e6, gap.cpu / 1e6,
                        qPrintable(describe(gap.slowestEvent)));
        std::printf("gui-stall scenario=%s mode=%s longest_ms=%.1f longest_cpu_ms=%.1f "
                    "longest_at_ms=%.0f total_ms=%.0f ticks=%lld missed_frames=%lld "
                    "slowest_event_ms=%.1f slowest_event=%s\n",
                    qPrintable(options.scenario), options.blocking ? "blocking" : "ours",
                    m_longest.length / 1e6, m_longest.cpu / 1e6, m_longest.end / 1e6, m_last / 1e6,
                    m_ticks, m_missedFrames, m_longest.slowestEvent.ns / 1e6,
                    qPrintable(describe(m_longest.slowestEvent)));
        std::fflush(stdout);
    }

private:
    struct Event {
        qint64 ns = 0;
        QEvent::Type type = QEvent::None;
        QString receiver;
    };
    struct Gap {
        QTime ended;
        qint64 end = 0; // since start()
        qint64 length = 0;
        qint64 cpu = 0;
        Event slowestEvent;
    };

    static QString describe(const Event& event) {
        if (event.ns == 0)
            return QStringLiteral("none");
        const char* type = QMetaEnum::fromType<QEvent::Type>().valueToKey(event.type);
        return QStringLiteral("%1:%2:%3ms")
            .arg(event.receiver,
                 type != nullptr ? QString::fromLatin1(type) : QString::number(int(event.type)))
            .arg(event.ns / 1e6, 0, 'f', 1);
    }

    void tick() {
        const qint64 now = m_clock.nsecsElapsed();
        const qint64 cpu = threadCpuNs();
        const Gap gap{QTime(), now, now - m_last, cpu - m_lastCpu, m_slowestEvent};
        if (gap.length > m_longest.length)
            m_longest = gap;
        if (gap.length > kFrameNs)
            ++m_missedFrames;
        if (m_listOverNs > 0 && gap.length > m_listOverNs) {
            m_listed.push_back(gap);
            m_listed.back().ended = QTime::currentTime();
        }
        m_last = now;
        m_lastCpu = cpu;
        m_slowestEvent = Event();
        ++m_ticks;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_lastCpu = 0;
    Event m_slowestEvent; // since the last tick
    Gap m_longest;
    long long m_ticks = 0;
    long long m_missedFrames = 0;
    qint64 m_listOverNs = 0;
    std::vector<Gap> m_listed;
};

// Times each event the GUI thread handles at the outermost level while a meter runs, so a long
// gap can name what filled it.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        // Other threads' events are theirs; the thread test comes first, as the rest is the GUI
        // thread's own state.
        if (QThread::currentThread() != thread() || runningMeter == nullptr || m_depth > 0)
            return QApplication::notify(receiver, event);
        // Noted before delivery: the receiver may be gone after it.
        const QEvent::Type type = event->type();
        const QString name = receiver->objectName();
        const QMetaObject* meta = receiver->metaObject();
        QElapsedTimer clock;
        clock.start();
        ++m_depth;
        const bool handled = QApplication::notify(receiver, event);
        --m_depth;
        // The meter may have stopped during the event.
        if (runningMeter != nullptr)
            runningMeter->noteEvent(receiver, meta, name, type, clock.nsecsElapsed());
        return handled;
    }

private:
    int m_depth = 0;
};

// Runs the event loop until finish() or fail(), or until the time-out, which is a failure.
class Wait {
public:
    explicit Wait(QString what)
        : m_what(std::move(what)) {}

    void finish() {
        m_done = true;
        m_loop.quit();
    }
    void fail(const QString& why) {
        if (m_done)
            return;
        m_error = why;
        m_done = true;
        m_loop.quit();
    }
    // A finish() or fail() that came before is kept.
    bool run(int timeoutMs = kStepTimeoutMs) {
        QTimer timeout;
        timeout.setSingleShot(true);
        QObject::connect(&timeout, &QTimer::timeout, &m_loop,
                         [this] { fail(QStringLiteral("timed out")); });
        timeout.start(timeoutMs);
        if (!m_done)
            m_loop.exec();
        if (!m_error.isEmpty())
            std::fprintf(stderr, "gui_stall: %s: %s\n", qPrintable(m_what), qPrintable(m_error));
        return m_error.isEmpty();
    }

private:
    QString m_what;
    QEventLoop m_loop;
    QString m_error;
    bool m_done = false;
};

// Calls `react` whenever `watched` receives an event of `type`; `watched` must outlive it.
class EventHook : public QObject {
public:
    EventHook(QObject* watched, QEvent::Type type, std::function<void()> react)
        : m_watched(watched)
        , m_type(type)
        , m_react(std::move(react)) {
        watched->installEventFilter(this);
    }
    ~EventHook() override { m_watched->removeEventFilter(this); }

    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == m_type)
            m_react();
        return false;
    }

private:
    QObject* m_watched = nullptr;
    QEvent::Type m_type;
    std::function<void()> m_react;
};

template <typename T>
T* child(QWidget* parent, const char* name) {
    T* found = parent->findChild<T*>(QString::fromLatin1(name));
    if (found == nullptr) {
        std::fprintf(stderr, "gui_stall: no widget named %s\n", name);
        std::exit(1);
    }
    return found;
}

QWidget* currentScreen(MainWindow* window) {
    return window->findChild<QStackedWidget*>()->currentWidget();
}

// The texts of the download screen's visible labels, for a failure report.
QString downloadScreenText(MainWindow* window) {
    QStringList texts;
    for (const QLabel* label : window->downloadScreen()->findChildren<QLabel*>())
        if (label->isVisible() && !label->text().isEmpty())
            texts << label->text();
    return texts.join(QStringLiteral(" | "));
}

// --- The launcher driven through its window ---------------------------------------------------

// Ends `wait` once the server list shows at least one server, fails it when the login form shows
// an error; for as long as `context` and the returned hook live.
std::unique_ptr<EventHook> finishOnServers(MainWindow* window, Wait& wait, QObject* context) {
    auto* list = child<QListWidget>(window->serverListScreen(), "serverList");
    QObject::connect(list->model(), &QAbstractItemModel::rowsInserted, context, [=, &wait] {
        if (currentScreen(window) == window->serverListScreen())
            // Once the list is filled in whole, after the event loop turned.
            QTimer::singleShot(0, context, [&wait] { wait.finish(); });
    });
    auto* error = child<QLabel>(window->loginScreen(), "errorLabel");
    return std::make_unique<EventHook>(error, QEvent::Show, [=, &wait] {
        wait.fail(QStringLiteral("sign-in refused: ") + error->text());
    });
}

bool serversShown(MainWindow* window) {
    return currentScreen(window) == window->serverListScreen() &&
           child<QListWidget>(window->serverListScreen(), "serverList")->count() > 0;
}

void fillInLogin(MainWindow* window) {
    auto* login = window->loginScreen();
    QTest::keyClicks(child<QLineEdit>(login, "emailEdit"), QString::fromLatin1(kEmail));
    QTest::keyClicks(child<QLineEdit>(login, "passwordEdit"), QString::fromLatin1(kPassword));
}

QPushButton* loginButton(MainWindow* window) {
    return child<QPushButton>(window->loginScreen(), "loginButton");
}

// Signs in unless a restored session already shows the server list, and waits for the servers.
bool reachServerList(MainWindow* window) {
    if (serversShown(window))
        return true;
    QObject context;
    Wait wait(QStringLiteral("waiting for the server list"));
    const auto refused = finishOnServers(window, wait, &context);
    if (currentScreen(window) == window->loginScreen()) {
        fillInLogin(window);
        QTest::mouseClick(loginButton(window), Qt::LeftButton);
    }
    return wait.run();
}

// Selects the first server as a player would, leaving the click on "Играть" to the caller.
QPushButton* selectFirstServer(MainWindow* window) {
    auto* list = child<QListWidget>(window->serverListScreen(), "serverList");
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(0)).center());
    return child<QPushButton>(window->serverListScreen(), "playButton");
}

// Ends `wait` when the window hides for the game, fails it when the download screen shows its
// result face instead; for as long as the returned hooks live.
std::vector<std::unique_ptr<EventHook>> awaitGameStart(MainWindow* window, Wait& wait,
                                                       QObject* context) {
    std::vector<std::unique_ptr<EventHook>> hooks;
    hooks.push_back(std::make_unique<EventHook>(window, QEvent::Hide, [&wait] { wait.finish(); }));
    auto* back = child<QPushButton>(window->downloadScreen(), "backButton");
    hooks.push_back(std::make_unique<EventHook>(back, QEvent::Show, [=, &wait] {
        QTimer::singleShot(0, context, [=, &wait] {
            if (back->isVisible())
                wait.fail(QStringLiteral("the launcher reports: ") + downloadScreenText(window));
        });
    }));
    return hooks;
}

bool awaitGameEnd(MainWindow* window) {
    if (window->isVisible())
        return true;
    Wait wait(QStringLiteral("waiting for the game to end"));
    EventHook shown(window, QEvent::Show, [&wait] { wait.finish(); });
    return wait.run();
}

// Measures the GUI thread from `begin` until `wait` ends, and reports the figures; 1 when the
// step failed.
int measureUntilDone(const Options& options, Wait& wait, const std::function<void()>& begin) {
    StallMeter meter;
    meter.listGapsOver(options.listGapsOverMs);
    meter.start();
    begin();
    const bool ok = wait.run();
    meter.stop();
    if (!ok)
        return 1;
    meter.report(options);
    return 0;
}

int runLauncher(const Options& options) {
    orv::app::App app;
    app.init();
    MainWindow* window = app.window();
    if (!window->isVisible()) {
        std::fprintf(stderr,
                     "gui_stall: the launcher did not open its window (API at %s "
                     "unreachable, or this version refused)\n",
                     qPrintable(options.api));
        return 1;
    }
    if (!QTest::qWaitForWindowExposed(window)) {
        std::fprintf(stderr, "gui_stall: the window was never exposed\n");
        return 1;
    }

    StallMeter meter;
    meter.listGapsOver(options.listGapsOverMs);
    if (options.scenario == QLatin1String("signin")) {
        if (currentScreen(window) != window->loginScreen()) {
            std::fprintf(stderr, "gui_stall: signin needs an empty data folder; the login form "
                                 "is not showing\n");
            return 1;
        }
        fillInLogin(window);
        QObject context;
        Wait wait(QStringLiteral("signing in"));
        const auto refused = finishOnServers(window, wait, &context);
        return measureUntilDone(
            options, wait, [window] { QTest::mouseClick(loginButton(window), Qt::LeftButton); });
    }

    if (!reachServerList(window))
        return 1;
    if (options.scenario == QLatin1String("idle")) {
        Wait wait(QStringLiteral("idling"));
        return measureUntilDone(
            options, wait, [&wait] { QTimer::singleShot(kIdleMs, [&wait] { wait.finish(); }); });
    }

    QPushButton* play = selectFirstServer(window);
    QObject context;
    Wait started(QStringLiteral("waiting for the game to start"));
    const auto hooks = awaitGameStart(window, started, &context);
    const bool measured = options.scenario != QLatin1String("setup");
    if (measured)
        meter.start();
    QTest::mouseClick(play, Qt::LeftButton);
    const bool ok = started.run();
    if (measured)
        meter.stop();
    if (!ok)
        return 1;
    // The game runs for a moment; its end brings the window back, and the data folder is left
    // as a player's would be.
    if (!awaitGameEnd(window))
        return 1;
    if (measured)
        meter.report(options);
    else
        std::printf("gui-stall setup done\n");
    return 0;
}

// --- The same steps made on the GUI thread ----------------------------------------------------

// Runs `step` on the GUI thread from the event loop while the meter runs; `step` calls
// wait.finish() or wait.fail().
int runBlockingStep(const Options& options, Wait& wait, const std::function<void()>& step) {
    return measureUntilDone(options, wait, [&step] { QTimer::singleShot(0, step); });
}

int blockingSignIn(const Options& options) {
    orv::core::AuthClient auth;
    Wait wait(QStringLiteral("AuthClient::login"));
    QObject::connect(&auth, &orv::core::AuthClient::loginSucceeded, [&wait] { wait.finish(); });
    QObject::connect(&auth, &orv::core::AuthClient::loginFailed,
                     [&wait](const orv::models::Error& error) {
                         wait.fail(QString::fromStdString(error.describe()));
                     });
    return runBlockingStep(options, wait, [&] {
        auth.login(kEmail, kPassword);
        wait.fail(QStringLiteral("no answer"));
    });
}

int blockingPlay(const Options& options) {
    orv::core::AuthClient auth;
    if (!auth.restoreSession()) {
        std::fprintf(stderr, "gui_stall: no stored session; run the setup scenario first\n");
        return 1;
    }
    const std::string token = auth.accessToken();
    orv::core::ServerListClient serverList;
    std::optional<orv::models::ServerInfo> first;
    QObject::connect(&serverList, &orv::core::ServerListClient::serversLoaded,
                     [&](const std::vector<orv::models::ServerInfo>& servers) {
                         if (!servers.empty())
                             first = servers.front();
                     });
    serverList.fetchServers(token);
    if (!first) {
        std::fprintf(stderr, "gui_stall: the server list could not be fetched\n");
        return 1;
    }

    orv::core::PackInstaller installer;
    Wait wait(QStringLiteral("PackInstaller::install"));
    QObject::connect(&installer, &orv::core::PackInstaller::installCompleted,
                     [&wait] { wait.finish(); });
    QObject::connect(&installer, &orv::core::PackInstaller::installFailed,
                     [&wait](const QString&, const orv::models::Error& error) {
                         wait.fail(QString::fromStdString(error.describe()));
                     });
    return runBlockingStep(options, wait, [&] {
        installer.install(*first, token);
        if (installer.isRunning()) {
            installer.cancel();
            wait.fail(QStringLiteral("the pack is not installed: files had to be downloaded"));
        }
    });
}

orv::models::JavaDistribution distribution(const Options& options) {
    orv::models::JavaDistribution java;
    java.id = "bench-jre-" + std::to_string(options.javaVersion);
    java.os = orv::platform::Platform::osName();
    java.arch = orv::platform::Platform::archName();
    java.java_version = options.javaVersion;
    java.url = options.javaUrl.toStdString();
    java.sha256 = options.javaSha256.toStdString();
    java.archive_type = "tar.gz";
    java.binary_path = "jre/bin/java";
    return java;
}

int blockingJava(const Options& options) {
    const orv::models::JavaDistribution java = distribution(options);
    const auto exe = orv::platform::Paths::javaDir() / java.id / java.binary_path;
    if (std::filesystem::exists(exe)) {
        std::fprintf(stderr, "gui_stall: %s is unpacked already\n", exe.c_str());
        return 1;
    }
    orv::core::JavaManager manager;
    Wait wait(QStringLiteral("JavaManager::downloadJava"));
    return runBlockingStep(options, wait, [&] {
        if (manager.downloadJava(java) && std::filesystem::exists(exe))
            wait.finish();
        else
            wait.fail(QStringLiteral("the runtime was not installed"));
    });
}

std::optional<Options> parse(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    const auto valued = [](const char* name) {
        return QCommandLineOption(QString::fromLatin1(name), QString(), QStringLiteral("value"));
    };
    parser.addOptions({valued("api"), valued("data"), valued("scenario"), valued("java-url"),
                       valued("java-sha256"), valued("java-version"), valued("list-gaps-over"),
                       QCommandLineOption(QStringLiteral("blocking"))});
    if (!parser.parse(arguments)) {
        std::fprintf(stderr, "gui_stall: %s\n", qPrintable(parser.errorText()));
        return std::nullopt;
    }
    Options options;
    options.api = parser.value(QStringLiteral("api"));
    options.data = parser.value(QStringLiteral("data"));
    options.scenario = parser.value(QStringLiteral("scenario"));
    options.blocking = parser.isSet(QStringLiteral("blocking"));
    options.javaUrl = parser.value(QStringLiteral("java-url"));
    options.javaSha256 = parser.value(QStringLiteral("java-sha256"));
    options.javaVersion = parser.value(QStringLiteral("java-version")).toInt();
    options.listGapsOverMs = parser.value(QStringLiteral("list-gaps-over")).toInt();
    const QStringList scenarios{QStringLiteral("signin"), QStringLiteral("play"),
                                QStringLiteral("idle"), QStringLiteral("java"),
                                QStringLiteral("setup")};
    const bool javaSet = !options.javaUrl.isEmpty() && options.javaVersion > 0;
    if (options.api.isEmpty() || options.data.isEmpty() || !scenarios.contains(options.scenario) ||
        (options.scenario == QLatin1String("java") && !javaSet) ||
        (options.blocking && (options.scenario == QLatin1String("setup") ||
                              options.scenario == QLatin1String("idle")))) {
        std::fprintf(stderr, "Usage: gui_stall --api URL --data DIR --scenario "
                             "signin|play|java|idle|setup [--blocking]\n"
                             "                 [--java-url URL --java-sha256 HEX --java-version "
                             "N]  (java needs the three)\n"
                             "                 [--list-gaps-over MS]\n");
        return std::nullopt;
    }
    return options;
}

} // namespace

int main(int argc, char* argv[]) {
    const std::optional<Options> options = parse(argc, argv);
    if (!options)
        return 2;
    // A private data folder, the session in a file there rather than the desktop's keyring, and
    // a window that needs no display.
    qputenv("XDG_DATA_HOME", options->data.toLocal8Bit());
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    int exitCode = 1;
    {
        TimedApplication application(argc, argv);
        orv::app::setApplicationIdentity(application);
        orv::app::setupLogging();
        orv::app::loadConfig();
        auto& config = orv::core::Config::instance();
        config.endpoints.base_url = options->api.toStdString();
        if (options->javaVersion > 0)
            config.java_distributions = {distribution(*options)};

        if (!options->blocking)
            exitCode = runLauncher(*options);
        else if (options->scenario == QLatin1String("signin"))
            exitCode = blockingSignIn(*options);
        else if (options->scenario == QLatin1String("play"))
            exitCode = blockingPlay(*options);
        else
            exitCode = blockingJava(*options);
        spdlog::shutdown();
    }
    return exitCode;
}
