/*
 * Tests the server list screen by reaching its child widgets through their object names: the list,
 * the Play button, the details label, and the status and user labels. init builds and shows a
 * fresh 900x580 screen before each test and cleanup destroys it, so no state carries over between
 * tests. Helpers build ServerInfo and ServerStatus values, which tests pass to setServers and
 * setServerStatus. Tests then drive the list with clicks and keys and read row texts, the
 * delegate's status roles, the details HTML, whether Play is enabled, and the signals emitted.
 * Many cases rely on twoServers putting survival in row 0 and magic in row 1.
 */
#include "support/Pixels.h"
#include "support/TestMain.h"
#include "ui/ServerListScreen.h"
#include "ui/ServerRowDelegate.h"
#include "ui/Theme.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>

using orv::models::ServerInfo;
using orv::models::ServerStatus;
using orv::ui::ServerListScreen;
using orv::ui::ServerRowDelegate;

namespace {

// Builds a server whose manifest URL is derived from its id; loader and recommended RAM default to
// fabric and 4096 MB.
ServerInfo server(const std::string& id, const std::string& name, const std::string& description,
                  const std::string& version, const std::string& loader = "fabric",
                  int ramMb = 4096) {
    ServerInfo info;
    info.id = id;
    info.name = name;
    info.description = description;
    info.client_version = version;
    info.loader = loader;
    info.pack_manifest_url = "https://packs.example/" + id + "/manifest.json";
    info.recommended_ram_mb = ramMb;
    return info;
}

std::vector<ServerInfo> twoServers() {
    return {server("survival", "Выживание", "Ванильный мир", "1.20.1"),
            server("magic", "Магия", "Моды на магию", "1.19.2", "forge", 6144)};
}

const QString kNoSelection = QStringLiteral("Выберите сервер для подробностей");

// A name and description long enough that their row is wider than the list at 800 px.
ServerInfo longServer() {
    return server("modpack", "Индустриальная эпоха: Великое переселение",
                  "Огромная сборка на двести модов: техника, магия, космос, экономика и "
                  "ежемесячные события для всего сообщества",
                  "1.12.2", "forge", 8192);
}

// Too long for the status label at 800 px; one data row turns its opening parenthesis into a line
// break.
const QString kLongStatus =
    QStringLiteral("Ошибка: Failed to fetch server list: Could not resolve host: "
                   "api.orv-community.example (curl error 6, after 3 attempts over 12 seconds)");

// A server that answered; a pingMs of -1 stands for an unknown ping, which the row text then
// leaves out.
ServerStatus online(int players, int max, int pingMs, const std::string& description = {},
                    const std::string& version = {}) {
    ServerStatus status;
    status.online = true;
    status.playersOnline = players;
    status.playersMax = max;
    status.pingMs = pingMs;
    status.description = description;
    status.versionName = version;
    return status;
}

// A server that did not answer: only the error is set, so online keeps whatever ServerStatus gives
// it by default.
ServerStatus offline() {
    ServerStatus status;
    status.error.code = orv::models::ErrorCode::NoConnection;
    status.error.detail = "connection refused";
    return status;
}

} // namespace

class ServerListScreenTest : public QObject {
    Q_OBJECT

private:
    // Rebuilt by init for each test. The three raw pointers are its children found by name, and
    // they are stale between cleanup and the next init.
    std::unique_ptr<ServerListScreen> m_screen;
    QListWidget* m_list = nullptr;
    QPushButton* m_play = nullptr;
    QLabel* m_details = nullptr;

    QStringList rows() const {
        QStringList texts;
        for (int row = 0; row < m_list->count(); ++row)
            texts << m_list->item(row)->text();
        return texts;
    }
    // The text the row delegate paints beside the row, kept apart from the item's own text; it is
    // empty until a status arrives.
    QString rowStatus(int row) const {
        return m_list->item(row)->data(ServerRowDelegate::StatusTextRole).toString();
    }
    // Clicks the row's centre on the viewport, so the selection changes through the view's own
    // mouse handling, as a user's click would.
    void clickRow(int row) {
        const QRect rect = m_list->visualItemRect(m_list->item(row));
        QTest::mouseClick(m_list->viewport(), Qt::LeftButton, {}, rect.center());
    }

private slots:
    void init();
    void cleanup();
    void startsEmpty();
    void rowTextPattern_data();
    void rowTextPattern();
    void selectionFollowsTheServer_data();
    void selectionFollowsTheServer();
    void listAfterEmptyListSelectsFirst();
    void enterOrDoubleClickPlaysTheServer_data();
    void enterOrDoubleClickPlaysTheServer();
    void enterOnEmptyListPlaysNothing();
    void emptyListDisablesPlay();
    void playEmitsIdOfSelectedRow();
    void detailsSummariseSelectedServer();
    void serverTextsAreNotMarkupOrPlaceholders();
    void buttonsEmitTheirSignals_data();
    void buttonsEmitTheirSignals();
    void statusAndUserTexts();
    void longRowsAreCutWithWholeTextAsToolTip();
    void longStatusIsCutWithWholeTextAsToolTip_data();
    void longStatusIsCutWithWholeTextAsToolTip();
    void rowShowsServerStatus_data();
    void rowShowsServerStatus();
    void statusesFollowTheirServers();
    void detailsShowStatusAsPlainText();
    void statusIsPaintedBesideACutRow();
    void failedRefreshClearsStatusesAndShowsTheError();
    void selectingKeepsTheLayoutStill_data();
    void selectingKeepsTheLayoutStill();
    void clickOnEmptySpaceClearsTheChoice();
};

// Each test starts from a fresh screen; waiting for exposure makes geometries and painting real
// before the test reads them.
void ServerListScreenTest::init() {
    m_screen = std::make_unique<ServerListScreen>();
    m_list = m_screen->findChild<QListWidget*>("serverList");
    m_play = m_screen->findChild<QPushButton*>("playButton");
    m_details = m_screen->findChild<QLabel*>("detailsLabel");
    // A child that is missing or renamed fails this test before its body runs.
    QVERIFY(m_list && m_play && m_details);
    m_screen->resize(900, 580);
    m_screen->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_screen.get()));
}

void ServerListScreenTest::cleanup() {
    m_screen.reset();
}

void ServerListScreenTest::startsEmpty() {
    QCOMPARE(m_list->count(), 0);
    QVERIFY(!m_play->isEnabled());
    QCOMPARE(m_play->text(), QStringLiteral("Играть"));
    QCOMPARE(m_details->text(), kNoSelection);
    QCOMPARE(m_screen->findChild<QLabel*>("userLabel")->text(), QStringLiteral("Не авторизован"));
    QVERIFY(m_screen->findChild<QLabel*>("statusLabel")->text().isEmpty());
    QVERIFY(m_list->minimumHeight() >= 96); // a few rows, even when the window is small
    // Every button shows the pointing-hand cursor.
    for (const char* name : {"playButton", "settingsButton", "logoutButton", "refreshButton"})
        QCOMPARE(m_screen->findChild<QPushButton*>(name)->cursor().shape(), Qt::PointingHandCursor);
}

// A row reads: the name, two spaces, an em dash, two spaces, the description, then the version in
// brackets. An empty description leaves three spaces before the bracket, and %1 or %2 in server
// text must stay as typed rather than be filled in as placeholders.
void ServerListScreenTest::rowTextPattern_data() {
    QTest::addColumn<std::vector<ServerInfo>>("servers");
    QTest::addColumn<QStringList>("rows");

    QTest::newRow("two cyrillic") << twoServers()
                                  << QStringList{"Выживание  —  Ванильный мир (1.20.1)",
                                                 "Магия  —  Моды на магию (1.19.2)"};
    QTest::newRow("empty description")
        << std::vector<ServerInfo>{server("s", "Сервер", "", "1.20.4")}
        << QStringList{"Сервер  —   (1.20.4)"};
    QTest::newRow("placeholder-like name")
        << std::vector<ServerInfo>{server("p", "100%2 fun", "%1", "1.8")}
        << QStringList{"100%2 fun  —  %1 (1.8)"};
}

void ServerListScreenTest::rowTextPattern() {
    QFETCH(std::vector<ServerInfo>, servers);
    QFETCH(QStringList, rows);
    m_screen->setServers(servers);
    QCOMPARE(this->rows(), rows);
}

// The selection follows the server's id, not its row, when a new list arrives. When the chosen id
// is gone, the first row of the new list is chosen (events here); an empty list leaves nothing
// selected and the id empty.
void ServerListScreenTest::selectionFollowsTheServer_data() {
    QTest::addColumn<std::vector<ServerInfo>>("before");
    QTest::addColumn<int>("chosenRow");
    QTest::addColumn<std::vector<ServerInfo>>("after");
    QTest::addColumn<QString>("selectedId");

    const auto survival = server("survival", "Выживание", "Ванильный мир", "1.20.1");
    const auto magic = server("magic", "Магия", "Моды на магию", "1.19.2", "forge", 6144);
    const auto events = server("events", "Ивенты", "Раз в месяц", "1.20.4");
    QTest::newRow("same list") << twoServers() << 1 << twoServers() << "magic";
    QTest::newRow("moved to another row")
        << twoServers() << 1 << std::vector<ServerInfo>{events, magic, survival} << "magic";
    QTest::newRow("renamed, same id")
        << twoServers() << 1
        << std::vector<ServerInfo>{survival, server("magic", "Магия 2", "Новый сезон", "1.21")}
        << "magic";
    QTest::newRow("gone: the first")
        << twoServers() << 1 << std::vector<ServerInfo>{events, survival} << "events";
    QTest::newRow("first chosen stays first") << twoServers() << 0 << twoServers() << "survival";
    QTest::newRow("empty list") << twoServers() << 1 << std::vector<ServerInfo>{} << "";
}

void ServerListScreenTest::selectionFollowsTheServer() {
    QFETCH(std::vector<ServerInfo>, before);
    QFETCH(int, chosenRow);
    QFETCH(std::vector<ServerInfo>, after);
    QFETCH(QString, selectedId);

    m_screen->setServers(before);
    // setServers on a screen with nothing chosen selects the first row.
    QCOMPARE(m_list->currentRow(), 0);
    clickRow(chosenRow);
    // The click must have chosen that row's id before the list is replaced.
    QCOMPARE(m_screen->selectedServerId(), QString::fromStdString(before[chosenRow].id));

    m_screen->setServers(after);
    QCOMPARE(m_screen->selectedServerId(), selectedId);
    QCOMPARE(m_play->isEnabled(), !selectedId.isEmpty());
    if (selectedId.isEmpty()) {
        QCOMPARE(m_details->text(), kNoSelection);
        return;
    }
    // The row, the details and Play all agree on the kept server.
    const auto& shown = after[static_cast<std::size_t>(m_list->currentRow())];
    QCOMPARE(QString::fromStdString(shown.id), selectedId);
    QVERIFY(m_list->currentItem()->isSelected());
    QVERIFY(m_details->text().contains(QString::fromStdString(shown.name)));
    // Play must emit the kept id, not one left over from the earlier list.
    QSignalSpy spy(m_screen.get(), &ServerListScreen::playRequested);
    QTest::mouseClick(m_play, Qt::LeftButton);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), selectedId);
}

// After an empty list the next one starts at its first server again.
void ServerListScreenTest::listAfterEmptyListSelectsFirst() {
    m_screen->setServers(twoServers());
    // Row 1 is chosen first, so the final check shows the choice was dropped rather than never
    // made.
    clickRow(1);
    m_screen->setServers({});
    m_screen->setServers(twoServers());
    QCOMPARE(m_screen->selectedServerId(), QStringLiteral("survival"));
}

void ServerListScreenTest::enterOrDoubleClickPlaysTheServer_data() {
    QTest::addColumn<QString>("gesture");
    QTest::newRow("Return") << "Return";
    QTest::newRow("keypad Enter") << "Enter";
    QTest::newRow("double-click") << "double-click";
}

void ServerListScreenTest::enterOrDoubleClickPlaysTheServer() {
    QFETCH(QString, gesture);
    m_screen->setServers(twoServers());
    QSignalSpy spy(m_screen.get(), &ServerListScreen::playRequested);
    m_list->setFocus();
    // Focus arrives through the event loop, so it is polled for before any key is sent.
    QTRY_VERIFY(m_list->hasFocus());
    // The row is clicked before the double-click so magic is current when it arrives; the spy must
    // still see exactly one request.
    if (gesture == QLatin1String("double-click")) {
        const QPoint centre = m_list->visualItemRect(m_list->item(1)).center();
        QTest::mouseClick(m_list->viewport(), Qt::LeftButton, {}, centre);
        QTest::mouseDClick(m_list->viewport(), Qt::LeftButton, {}, centre);
    } else {
        // setServers made row 0 current, so Down moves to magic; keypad Enter is sent with
        // KeypadModifier, as a keypad sends it.
        QTest::keyClick(m_list, Qt::Key_Down);
        QTest::keyClick(m_list, gesture == QLatin1String("Return") ? Qt::Key_Return : Qt::Key_Enter,
                        gesture == QLatin1String("Enter") ? Qt::KeypadModifier : Qt::NoModifier);
    }
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("magic"));
}

// Without a server there is nothing to play, however it is asked for.
void ServerListScreenTest::enterOnEmptyListPlaysNothing() {
    m_screen->setServers({});
    QSignalSpy spy(m_screen.get(), &ServerListScreen::playRequested);
    m_list->setFocus();
    QTest::keyClick(m_list, Qt::Key_Return);
    QCOMPARE(spy.count(), 0);
}

void ServerListScreenTest::emptyListDisablesPlay() {
    m_screen->setServers(twoServers());
    QVERIFY(m_play->isEnabled());

    // Emptying the list disables Play and puts back the no-selection text.
    m_screen->setServers({});
    QCOMPARE(m_list->count(), 0);
    QVERIFY(!m_play->isEnabled());
    QCOMPARE(m_details->text(), kNoSelection);

    QSignalSpy spy(m_screen.get(), &ServerListScreen::playRequested);
    // A click on the disabled button emits nothing.
    QTest::mouseClick(m_play, Qt::LeftButton);
    QCOMPARE(spy.count(), 0);
}

void ServerListScreenTest::playEmitsIdOfSelectedRow() {
    QSignalSpy spy(m_screen.get(), &ServerListScreen::playRequested);
    m_screen->setServers(twoServers());

    // The first click uses the row setServers selected, survival; the second follows the click on
    // magic.
    QTest::mouseClick(m_play, Qt::LeftButton);
    clickRow(1);
    QTest::mouseClick(m_play, Qt::LeftButton);

    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("survival"));
    QCOMPARE(spy.at(1).at(0).toString(), QStringLiteral("magic"));
}

void ServerListScreenTest::detailsSummariseSelectedServer() {
    m_screen->setServers(twoServers());
    clickRow(1);

    // Details are rich text with theme colours inline; the expected string is exact, so any change
    // of colour, order or wording fails here.
    QCOMPARE(m_details->textFormat(), Qt::RichText);
    QCOMPARE(m_details->text(),
             QStringLiteral("<b style='color:#26A4EF;'>Магия</b><br>Моды на магию<br>"
                            "<span style='color:#636e82;'>Версия: 1.19.2 | Загрузчик: forge<br>"
                            "Рекомендуемая RAM: 6144 МБ</span>"));
}

// Server fields come from the API; they must show as typed, whatever characters they hold.
void ServerListScreenTest::serverTextsAreNotMarkupOrPlaceholders() {
    // Markup in server fields must be escaped, so "<i>A&B</i> %2" appears as
    // "&lt;i&gt;A&amp;B&lt;/i&gt; %2". The %2, %3 and %5 must stay literal.
    m_screen->setServers({server("x", "<i>A&B</i> %2", "%3 <img src=x>", "1.0", "%5", 1024)});
    const QString html = m_details->text();
    QVERIFY2(html.contains(QStringLiteral("&lt;i&gt;A&amp;B&lt;/i&gt; %2</b>")), qPrintable(html));
    QVERIFY2(html.contains(QStringLiteral("<br>%3 &lt;img src=x&gt;<br>")), qPrintable(html));
    QVERIFY2(html.contains(QStringLiteral("Версия: 1.0 | Загрузчик: %5<br>")), qPrintable(html));
    QVERIFY2(html.contains(QStringLiteral("RAM: 1024 МБ")), qPrintable(html));
}

void ServerListScreenTest::buttonsEmitTheirSignals_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("signal");

    // The string form made by SIGNAL lets one QSignalSpy constructor take its signal from the data
    // row.
    QTest::newRow("settings") << "settingsButton"
                              << "Настройки" << QByteArray(SIGNAL(settingsRequested()));
    QTest::newRow("logout") << "logoutButton"
                            << "Выйти" << QByteArray(SIGNAL(logoutRequested()));
    QTest::newRow("refresh") << "refreshButton"
                             << "Обновить" << QByteArray(SIGNAL(refreshRequested()));
}

void ServerListScreenTest::buttonsEmitTheirSignals() {
    QFETCH(QString, button);
    QFETCH(QString, text);
    QFETCH(QByteArray, signal);

    auto* pushButton = m_screen->findChild<QPushButton*>(button);
    QVERIFY(pushButton);
    QCOMPARE(pushButton->text(), text);
    QSignalSpy spy(m_screen.get(), signal.constData());
    QSignalSpy play(m_screen.get(), &ServerListScreen::playRequested);
    // Two clicks must give two emissions and never a play request.
    QTest::mouseClick(pushButton, Qt::LeftButton);
    QTest::mouseClick(pushButton, Qt::LeftButton);
    QCOMPARE(spy.count(), 2);
    QCOMPARE(play.count(), 0);
}

void ServerListScreenTest::statusAndUserTexts() {
    m_screen->setUserText(QStringLiteral("Стив"));
    m_screen->setStatusText(QStringLiteral("Доступно серверов: 2"));
    QCOMPARE(m_screen->findChild<QLabel*>("userLabel")->text(), QStringLiteral("Стив"));
    QCOMPARE(m_screen->findChild<QLabel*>("statusLabel")->text(),
             QStringLiteral("Доступно серверов: 2"));
}

// At the window's narrowest a row from the API can be wider than the list; it is cut, not
// scrolled sideways, and the whole row is one hover away.
void ServerListScreenTest::longRowsAreCutWithWholeTextAsToolTip() {
    // At 800 px the long row is wider than the list's viewport.
    m_screen->resize(800, 580);
    m_screen->setServers({twoServers()[0], longServer()});

    // The row is longer than the list...
    QVERIFY(m_list->visualItemRect(m_list->item(1)).width() > m_list->viewport()->width());
    // ...yet there is nothing to scroll to: the view paints it cut to its width, with an
    // ellipsis.
    QVERIFY(!m_list->horizontalScrollBar()->isVisible());
    QCOMPARE(m_list->horizontalScrollBar()->maximum(), 0);
    QCOMPARE(m_list->textElideMode(), Qt::ElideRight);
    for (int row = 0; row < m_list->count(); ++row) {
        QListWidgetItem* item = m_list->item(row);
        // Every row, long or short, carries its whole text as its tooltip.
        QCOMPARE(item->toolTip(), item->text());
    }
    // The long row must not push the status label past the screen's width.
    QVERIFY(m_screen->findChild<QLabel*>("statusLabel")->width() <= m_screen->width());
}

void ServerListScreenTest::longStatusIsCutWithWholeTextAsToolTip_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("cut");

    // Only a cut text gets a tooltip; the multi-line form counts as cut as well.
    QTest::newRow("short") << "Доступно серверов: 2" << false;
    QTest::newRow("long") << kLongStatus << true;
    QTest::newRow("long, over lines")
        << QString(kLongStatus).replace(QLatin1Char('('), QLatin1Char('\n')) << true;
}

void ServerListScreenTest::longStatusIsCutWithWholeTextAsToolTip() {
    QFETCH(QString, status);
    QFETCH(bool, cut);

    m_screen->resize(800, 580);
    // The minimum width and the label's height are measured before the text is set; afterwards
    // both must be unchanged.
    const int narrowest = m_screen->minimumSizeHint().width();
    const int lineHeight = m_screen->findChild<QLabel*>("statusLabel")->height();
    m_screen->setStatusText(status);
    // Lets queued events run so the label's size and tooltip are settled before they are read.
    QTest::qWait(0);

    auto* label = m_screen->findChild<QLabel*>("statusLabel");
    QCOMPARE(label->text(), status);
    QCOMPARE(label->toolTip(), cut ? status : QString());
    // The text does not push the window wider (at 800 it would be cut off at the edge), nor
    // taller.
    QCOMPARE(m_screen->minimumSizeHint().width(), narrowest);
    QVERIFY(label->geometry().right() < m_screen->width());
    QCOMPARE(label->height(), lineHeight);
}

void ServerListScreenTest::rowShowsServerStatus_data() {
    QTest::addColumn<ServerStatus>("status");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("colour");

    // An online row reads players/max, a middle dot, then the ping in ms; with no ping only the
    // counts remain. Offline reads "Не в сети" in the error colour.
    QTest::newRow("online") << online(12, 100, 35) << "12/100 · 35 мс"
                            << QString(orv::ui::kOnlineColour);
    QTest::newRow("online, ping unknown")
        << online(0, 20, -1) << "0/20" << QString(orv::ui::kOnlineColour);
    QTest::newRow("offline") << offline() << "Не в сети" << QString(orv::ui::kErrorColour);
}

void ServerListScreenTest::rowShowsServerStatus() {
    QFETCH(ServerStatus, status);
    QFETCH(QString, text);
    QFETCH(QString, colour);

    m_screen->setServers(twoServers());
    // Nothing is said before the server has answered.
    QVERIFY(rowStatus(0).isEmpty() && rowStatus(1).isEmpty());
    m_screen->setServerStatus(QStringLiteral("magic"), status);
    QCOMPARE(rowStatus(1), text);
    QCOMPARE(m_list->item(1)->data(ServerRowDelegate::StatusColourRole).value<QColor>(),
             QColor(colour));
    // Only magic's row changes; survival's stays empty.
    QVERIFY(rowStatus(0).isEmpty());
    // The row's own text stays as it was; assistive technology reads both.
    QCOMPARE(m_list->item(1)->text(), QStringLiteral("Магия  —  Моды на магию (1.19.2)"));
    // The accessible text ends with the status, so assistive technology hears it even though it is
    // painted separately.
    QVERIFY(m_list->item(1)->data(Qt::AccessibleTextRole).toString().endsWith(text));
}

void ServerListScreenTest::statusesFollowTheirServers() {
    m_screen->setServers(twoServers());
    m_screen->setServerStatus(QStringLiteral("survival"), online(3, 50, 12));
    m_screen->setServerStatus(QStringLiteral("magic"), offline());
    // A status for an id that no row has must not land on any row.
    m_screen->setServerStatus(QStringLiteral("unknown"), online(1, 1, 1));

    // A new list keeps the status of a server still in it, wherever its row now is.
    m_screen->setServers({server("new", "Новый", "", "1.21"), twoServers()[0]});
    QVERIFY(rowStatus(0).isEmpty());
    // survival moved from row 0 to row 1, and its status moved with it.
    QCOMPARE(rowStatus(1), QStringLiteral("3/50 · 12 мс"));

    // A server that left the list comes back without the status it had.
    m_screen->setServers(twoServers());
    QCOMPARE(rowStatus(0), QStringLiteral("3/50 · 12 мс"));
    QVERIFY(rowStatus(1).isEmpty());

    // An answer overrides the one before.
    m_screen->setServerStatus(QStringLiteral("survival"), offline());
    QCOMPARE(rowStatus(0), QStringLiteral("Не в сети"));
}

// The message of the day comes from whoever runs the game server: it shows as the text it is,
// in at most two lines.
void ServerListScreenTest::detailsShowStatusAsPlainText() {
    // The status goes after the server summary, so the earlier details must remain at the start of
    // the text. The message is escaped and each line trimmed, so "  второй  " shows as "второй",
    // while the third line, "третий", is dropped.
    m_screen->setServers(twoServers());
    const QString before = m_details->text();
    m_screen->setServerStatus(
        QStringLiteral("survival"),
        online(1, 2, 3, "<img src=x> Привет & %1\n  второй  \nтретий", "Paper <b>1.20.1</b>"));

    const QString html = m_details->text();
    QVERIFY2(html.startsWith(before), qPrintable(html));
    QVERIFY2(html.contains(QStringLiteral("<br>&lt;img src=x&gt; Привет &amp; %1<br>второй<br>")),
             qPrintable(html));
    QVERIFY2(!html.contains(QStringLiteral("третий")), qPrintable(html));
    QVERIFY2(html.contains(QStringLiteral("Версия сервера: Paper &lt;b&gt;1.20.1&lt;/b&gt;")),
             qPrintable(html));

    // A status of another server leaves these details alone; selecting it shows its own.
    m_screen->setServerStatus(QStringLiteral("magic"), online(0, 10, 5, "Магия ждёт", "1.19.2"));
    // survival is still selected, so its details stay word for word the same.
    QCOMPARE(m_details->text(), html);
    clickRow(1);
    QVERIFY2(m_details->text().contains(QStringLiteral("<br>Магия ждёт<br>")),
             qPrintable(m_details->text()));

    // Offline, the details hold the server's summary alone.
    m_screen->setServerStatus(QStringLiteral("magic"), offline());
    QVERIFY(!m_details->text().contains(QStringLiteral("Магия ждёт")));
    QVERIFY(!m_details->text().contains(QStringLiteral("Версия сервера")));

    // A description without end does not grow the panel without end.
    m_screen->setServerStatus(QStringLiteral("magic"),
                              online(0, 10, 5, std::string(100000, 'x'), "1.19.2"));
    // A 100000-character message must produce details under 1000 characters.
    QVERIFY(m_details->text().size() < 1000);
}

// However long the row, its status is drawn whole at the right, in its colour.
void ServerListScreenTest::statusIsPaintedBesideACutRow() {
    m_screen->resize(800, 580);
    m_screen->setServers({longServer()});
    const QRect rect = m_list->visualItemRect(m_list->item(0));
    const QColor green(orv::ui::kOnlineColour);
    // Grabs the right half of the row as painted, where the status is drawn even though the long
    // name is cut before it.
    const auto rightHalf = [&] {
        return m_list->viewport()->grab(rect).toImage().copy(rect.width() / 2, 0, rect.width() / 2,
                                                             rect.height());
    };
    // No green appears before a status arrives. The delegate paints on a later repaint, so the
    // count after the status is polled until it passes 20 pixels.
    QCOMPARE(orv::test::pixelsOf(rightHalf(), green), 0);
    m_screen->setServerStatus(QStringLiteral("modpack"), online(120, 500, 48));
    QTRY_VERIFY(orv::test::pixelsOf(rightHalf(), green) > 20);
}

// After a refresh that failed, the last answers of the game servers are stale: the rows and the
// details forget them, and the failure is shown in the error colour.
void ServerListScreenTest::failedRefreshClearsStatusesAndShowsTheError() {
    m_screen->setServers(twoServers());
    m_screen->setServerStatus(QStringLiteral("survival"), online(17, 100, 0, "Добро пожаловать"));
    m_screen->setServerStatus(QStringLiteral("magic"), offline());
    QVERIFY(m_details->text().contains(QStringLiteral("Добро пожаловать")));

    // Clearing drops both status roles from every row and the message from the details, but keeps
    // the list, the selection and Play.
    m_screen->clearServerStatuses();
    // The second argument marks the text as an error, shown by the error colour in the label's
    // style sheet; the one-argument call below removes it again.
    m_screen->setStatusText(QStringLiteral("Не удалось обновить список серверов"), true);
    QVERIFY(rowStatus(0).isEmpty());
    QVERIFY(rowStatus(1).isEmpty());
    QVERIFY(!m_list->item(0)->data(ServerRowDelegate::StatusColourRole).isValid());
    QVERIFY(!m_details->text().contains(QStringLiteral("Добро пожаловать")));
    QVERIFY(m_play->isEnabled());
    auto* status = m_screen->findChild<QLabel*>("statusLabel");
    QCOMPARE(status->text(), QStringLiteral("Не удалось обновить список серверов"));
    QVERIFY(status->styleSheet().contains(orv::ui::kErrorColour));

    // The next good news is plain again.
    m_screen->setStatusText(QStringLiteral("Доступно серверов: 2"));
    QVERIFY(!status->styleSheet().contains(orv::ui::kErrorColour));
    // A status arriving after the clearing shows as before.
    m_screen->setServerStatus(QStringLiteral("magic"), online(1, 10, 5));
    QCOMPARE(rowStatus(1), QStringLiteral("1/10 · 5 мс"));
}

void ServerListScreenTest::selectingKeepsTheLayoutStill_data() {
    QTest::addColumn<bool>("firstHasMessage");
    QTest::newRow("from a server with a message") << true;
    QTest::newRow("to a server with a message") << false;
}

// Moving the selection between a server with a message of the day and one without does not
// move the list, the details or the buttons.
void ServerListScreenTest::selectingKeepsTheLayoutStill() {
    QFETCH(bool, firstHasMessage);
    m_screen->setServers(twoServers());
    // Both have the same counts and ping and differ only in the two-line message and the server
    // version, so any movement comes from those.
    const ServerStatus chatty = online(5, 20, 30, "Первая строка\nВторая строка", "Paper 1.20.1");
    const ServerStatus quiet = online(5, 20, 30);
    m_screen->setServerStatus(QStringLiteral("survival"), firstHasMessage ? chatty : quiet);
    m_screen->setServerStatus(QStringLiteral("magic"), firstHasMessage ? quiet : chatty);
    // Posted layout requests are flushed so the geometries read, before and after the click, are
    // the settled ones.
    QCoreApplication::sendPostedEvents();
    const QRect details = m_details->geometry();
    const QRect list = m_list->geometry();
    const QRect play = m_play->geometry();

    clickRow(1);
    QCOMPARE(m_screen->selectedServerId(), QStringLiteral("magic"));
    QCoreApplication::sendPostedEvents();
    QCOMPARE(m_details->geometry(), details);
    QCOMPARE(m_list->geometry(), list);
    QCOMPARE(m_play->geometry(), play);
}

void ServerListScreenTest::clickOnEmptySpaceClearsTheChoice() {
    m_screen->setServers(twoServers());
    QVERIFY(m_play->isEnabled());
    const QRect last = m_list->visualItemRect(m_list->item(1));
    // Two rows leave room below the last one; the click lands 10 px under it, on no item.
    QVERIFY(last.bottom() + 10 < m_list->viewport()->height());
    QTest::mouseClick(m_list->viewport(), Qt::LeftButton, {},
                      QPoint(last.center().x(), last.bottom() + 10));
    // A click on empty space clears the selection, the details, Play and the id; Return then
    // requests nothing.
    QVERIFY(m_list->selectedItems().isEmpty());
    QCOMPARE(m_details->text(), kNoSelection);
    QVERIFY(!m_play->isEnabled());
    QVERIFY(m_screen->selectedServerId().isEmpty());
    QSignalSpy spy(m_screen.get(), &ServerListScreen::playRequested);
    QTest::keyClick(m_list, Qt::Key_Return);
    QCOMPARE(spy.count(), 0);

    // Clicking a row brings the choice back.
    clickRow(0);
    QVERIFY(m_play->isEnabled());
    QCOMPARE(m_screen->selectedServerId(), QStringLiteral("survival"));
}

ORV_TEST_MAIN(ServerListScreenTest)
#include "tst_serverlistscreen.moc"
