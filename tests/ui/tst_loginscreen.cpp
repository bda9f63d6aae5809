/*
 * Drives a LoginScreen through Qt Test, with a fresh screen for every test: init builds it, shows
 * it and waits until it is active, then finds the e-mail and password edits, the login button and
 * the error label by object name, and cleanup destroys it. Tests type with key events, click or
 * press Enter, and watch the loginRequested signal through QSignalSpy. FormState captures the
 * button text and whether the whole form is enabled, and its outcomes are compared with QCOMPARE.
 * Countdown tests shorten the tick with setCountdownInterval and connect to the screen's QTimer,
 * found by findChild, so they record the form state after each tick.
 */
#include "support/TestMain.h"
#include "ui/LoginScreen.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

using orv::ui::LoginScreen;

namespace {

// Button text and whether the whole form accepts input, as one comparable value.
struct FormState {
    // Text of the login button, which carries both the idle label and the countdown text.
    QString buttonText;
    // True only when the button and both edits are enabled together (see state()).
    bool enabled = false;
    // The defaulted comparison checks both fields, so QCOMPARE works on single states and on lists
    // of them.
    bool operator==(const FormState&) const = default;
};

// QTest::keyClicks takes Latin-1 only; Cyrillic goes in as key events carrying the text.
void typeText(QWidget* widget, const QString& text) {
    // Sends one click per QChar, with the character as the event text, so the edit inserts it as
    // if typed. Whitespace is sent too, so leading and trailing spaces reach the field.
    for (const QChar ch : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
}

} // namespace

namespace QTest {
// Lets QCOMPARE print a FormState that does not match as readable text, for example "Войти
// [enabled]" or "Подождите 2 сек. [disabled]".
template <>
char* toString(const FormState& state) {
    // QTest::toString on a QString returns a newly allocated char*, which the test library frees
    // after printing.
    return QTest::toString(state.buttonText + (state.enabled ? " [enabled]" : " [disabled]"));
}
} // namespace QTest

class LoginScreenTest : public QObject {
    Q_OBJECT

private:
    // Owns the screen under test; init replaces it and cleanup resets it, so no state carries over
    // between tests.
    std::unique_ptr<LoginScreen> m_screen;
    // This and the next three pointers refer to children of m_screen. They are valid only between
    // init and cleanup.
    QLineEdit* m_email = nullptr;
    QLineEdit* m_password = nullptr;
    QPushButton* m_button = nullptr;
    QLabel* m_error = nullptr;

    // Enabled only when all three controls agree; a half-enabled form reads as disabled.
    FormState state() const {
        const bool all = m_button->isEnabled() && m_email->isEnabled() && m_password->isEnabled();
        return {m_button->text(), all};
    }
    // Returns null until a countdown has been started, which layoutAndTexts relies on. findChild
    // returns the first QTimer child it finds, so these tests assume the screen has only one.
    QTimer* countdownTimer() const { return m_screen->findChild<QTimer*>(); }

private slots:
    void init();
    void cleanup();
    void layoutAndTexts();
    void submitTrimsOnlyTheEmail_data();
    void submitTrimsOnlyTheEmail();
    void enterInEmailMovesFocusEnterInPasswordSubmits();
    void loadingTogglesForm();
    void countdownTicksDownAndReopens();
    void countdownRunsAtOneSecondSteps();
    void countdownSurvivesBusyStateSwitchedOff();
    void countdownRestartsFromNewValue();
    void errorLabelShowsAndHides();
    void clearPasswordKeepsEmail();
    void emptyFieldIsRefusedInTheForm_data();
    void emptyFieldIsRefusedInTheForm();
    void countdownEndClearsTheRefusal();
    void emailCanBeSetAndRead();
};

void LoginScreenTest::init() {
    m_screen = std::make_unique<LoginScreen>();
    // The names must match the object names the screen gives its controls, or findChild returns
    // null.
    m_email = m_screen->findChild<QLineEdit*>("emailEdit");
    m_password = m_screen->findChild<QLineEdit*>("passwordEdit");
    m_button = m_screen->findChild<QPushButton*>("loginButton");
    m_error = m_screen->findChild<QLabel*>("errorLabel");
    // Stops the test here if any control is missing, before state() or any test dereferences the
    // pointers.
    QVERIFY(m_email && m_password && m_button && m_error);
    m_screen->resize(900, 560);
    m_screen->show();
    // Key events and focus checks need the window to be active, not merely shown.
    QVERIFY(QTest::qWaitForWindowActive(m_screen.get()));
}

void LoginScreenTest::cleanup() {
    m_screen.reset();
}

void LoginScreenTest::layoutAndTexts() {
    auto* form = m_screen->findChild<QWidget*>("loginForm");
    QVERIFY(form);
    QCOMPARE(form->width(), 380);
    auto* title = m_screen->findChild<QLabel*>("titleLabel");
    QVERIFY(title);
    QCOMPARE(title->text(), QStringLiteral("OrvLauncher"));
    QCOMPARE(title->font().pointSize(), 26);
    QCOMPARE(title->font().weight(), QFont::Bold);

    QStringList labels;
    // Collects every label text under the form, so the check below does not depend on label order
    // or nesting.
    for (const QLabel* label : form->findChildren<QLabel*>())
        labels << label->text();
    for (const QString& text : {QStringLiteral("Войдите в свой аккаунт"),
                                QStringLiteral("Электронная почта"), QStringLiteral("Пароль")})
        QVERIFY2(labels.contains(text), qPrintable(text));

    QCOMPARE(m_password->echoMode(), QLineEdit::Password);
    // The placeholder is eight copies of the same character.
    QCOMPARE(m_password->placeholderText(), QString(8, QChar(0x2022)));
    QVERIFY(!m_email->placeholderText().isEmpty());
    // At rest the button shows its idle text and every control accepts input.
    QCOMPARE(state(), (FormState{QStringLiteral("Войти"), true}));
    QCOMPARE(m_button->cursor().shape(), Qt::PointingHandCursor);
    QVERIFY(m_error->isHidden());
    // No timer exists before the first countdown.
    QVERIFY(!countdownTimer());
}

// The email column is the typed e-mail with surrounding whitespace removed. The password is
// expected back unchanged, so "  pass word  " and "   " pass through exactly as typed.
void LoginScreenTest::submitTrimsOnlyTheEmail_data() {
    QTest::addColumn<QString>("typedEmail");
    QTest::addColumn<QString>("typedPassword");
    QTest::addColumn<QString>("email");

    QTest::newRow("plain") << "player@example.com"
                           << "secret"
                           << "player@example.com";
    QTest::newRow("spaces around both") << "  player@example.com \t"
                                        << "  pass word  "
                                        << "player@example.com";
    QTest::newRow("cyrillic") << " игрок@пример.рф "
                              << "пароль"
                              << "игрок@пример.рф";
    QTest::newRow("password of spaces") << "a@b.c"
                                        << "   "
                                        << "a@b.c";
}

void LoginScreenTest::submitTrimsOnlyTheEmail() {
    QFETCH(QString, typedEmail);
    QFETCH(QString, typedPassword);
    QFETCH(QString, email);

    QSignalSpy spy(m_screen.get(), &LoginScreen::loginRequested);
    typeText(m_email, typedEmail);
    typeText(m_password, typedPassword);
    QTest::mouseClick(m_button, Qt::LeftButton);

    // Exactly one emission per click. Its arguments are, in order, the e-mail and the password.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), email);
    QCOMPARE(spy.at(0).at(1).toString(), typedPassword);
    // Submitting changes nothing on its own: the controller decides what happens next.
    QCOMPARE(m_password->text(), typedPassword);
    QCOMPARE(state(), (FormState{QStringLiteral("Войти"), true}));
}

void LoginScreenTest::enterInEmailMovesFocusEnterInPasswordSubmits() {
    QSignalSpy spy(m_screen.get(), &LoginScreen::loginRequested);
    m_email->setFocus();
    // QTRY_ is used because the focus change can need the event loop to run before hasFocus
    // reports it.
    QTRY_VERIFY(m_email->hasFocus());
    QTest::keyClicks(m_email, "a@b.c");
    // Return in the e-mail field only moves focus on. The spy below shows that it does not submit.
    QTest::keyClick(m_email, Qt::Key_Return);
    QVERIFY(m_password->hasFocus());
    QCOMPARE(spy.count(), 0);

    QTest::keyClicks(m_password, "pw");
    // Key_Enter is the keypad key, so together with Return in the other tests both Enter keys are
    // shown to submit.
    QTest::keyClick(m_password, Qt::Key_Enter);
    QCOMPARE(spy.count(), 1);
    // Compares the whole argument list at once: the e-mail first, then the password.
    QCOMPARE(spy.at(0), (QList<QVariant>{"a@b.c", "pw"}));
}

void LoginScreenTest::loadingTogglesForm() {
    m_screen->setLoading(true);
    // While loading, the button shows the busy text and all three controls are disabled.
    QCOMPARE(state(), (FormState{QStringLiteral("Вход..."), false}));
    QVERIFY(!m_email->isEnabled() && !m_password->isEnabled());

    // A disabled form cannot submit, not even through Enter.
    QSignalSpy spy(m_screen.get(), &LoginScreen::loginRequested);
    QTest::mouseClick(m_button, Qt::LeftButton);
    // Even a Return sent straight to the disabled password field must not emit.
    QTest::keyClick(m_password, Qt::Key_Return);
    QCOMPARE(spy.count(), 0);

    // Switching loading off restores the idle text and enables the controls again.
    m_screen->setLoading(false);
    QCOMPARE(state(), (FormState{QStringLiteral("Войти"), true}));
}

void LoginScreenTest::countdownTicksDownAndReopens() {
    // A 20 ms tick keeps the test quick; the default is one second (see
    // countdownRunsAtOneSecondSteps).
    m_screen->setCountdownInterval(20);
    m_screen->startRateLimitCountdown(3);
    // The starting value appears at once, before any tick, and the form is already closed.
    QCOMPARE(state(), (FormState{QStringLiteral("Подождите 3 сек."), false}));

    // Connected after the screen's own handler, so each entry is the state a tick left behind.
    QList<FormState> ticks;
    // Qt calls slots in the order they were connected, so this lambda runs after the screen has
    // handled the same tick. ticks is captured by reference and lives until the function returns.
    connect(countdownTimer(), &QTimer::timeout, this, [&] { ticks << state(); });
    // Three ticks are expected: 3 to 2, 2 to 1, and 1 to zero, which reopens the form.
    QTRY_COMPARE(ticks.size(), 3);
    QCOMPARE(ticks, (QList<FormState>{{QStringLiteral("Подождите 2 сек."), false},
                                      {QStringLiteral("Подождите 1 сек."), false},
                                      {QStringLiteral("Войти"), true}}));
    // After reaching zero the timer is stopped but still exists.
    QVERIFY(!countdownTimer()->isActive());
}

void LoginScreenTest::countdownRunsAtOneSecondSteps() {
    m_screen->startRateLimitCountdown(60);
    QTimer* timer = countdownTimer();
    QVERIFY(timer);
    QVERIFY(timer->isActive());
    // A repeating timer, not a single shot re-armed on each tick.
    QVERIFY(!timer->isSingleShot());
    QCOMPARE(timer->interval(), 1000);
}

// The controller switches the busy state off right after starting the countdown (the refusal
// arrives as a rate limit and then as a failed sign-in); the form must stay closed regardless.
void LoginScreenTest::countdownSurvivesBusyStateSwitchedOff() {
    m_screen->setCountdownInterval(20);
    m_screen->setLoading(true);
    m_screen->setLoading(false);
    m_screen->startRateLimitCountdown(2);
    // This repeats the controller's late setLoading(false), which must not reopen the form while
    // the countdown runs.
    m_screen->setLoading(false);
    m_screen->setError(QStringLiteral("Слишком много попыток"));
    QCOMPARE(state(), (FormState{QStringLiteral("Подождите 2 сек."), false}));

    QList<FormState> ticks;
    connect(countdownTimer(), &QTimer::timeout, this, [&] {
        // The busy state is switched off again on every tick, and the count still decides when the
        // form opens.
        m_screen->setLoading(false);
        ticks << state();
    });
    QTRY_COMPARE(ticks.size(), 2);
    // Only two ticks: 2 to 1, then reopened with the idle text.
    QCOMPARE(ticks, (QList<FormState>{{QStringLiteral("Подождите 1 сек."), false},
                                      {QStringLiteral("Войти"), true}}));
}

void LoginScreenTest::countdownRestartsFromNewValue() {
    m_screen->setCountdownInterval(20);
    m_screen->startRateLimitCountdown(2);
    QTimer* timer = countdownTimer();
    QList<FormState> ticks;
    FormState afterRestart;
    connect(timer, &QTimer::timeout, this, [&] {
        ticks << state();
        // On the first tick, when the form already shows 1, the countdown is restarted from 2
        // inside the timeout handler.
        if (ticks.size() == 1) {
            m_screen->startRateLimitCountdown(2);
            // Taken straight after the restart, so it shows the new starting value, not a tick.
            afterRestart = state();
        }
    });
    // The ticks are 2 to 1, then 1 again after the restart (2 to 1), then zero, which reopens the
    // form.
    QTRY_COMPARE(ticks.size(), 3);
    // Restarting rearms the same QTimer rather than adding a second child, which countdownTimer()
    // could not tell apart.
    QCOMPARE(countdownTimer(), timer); // one timer, reused
    QCOMPARE(afterRestart, (FormState{QStringLiteral("Подождите 2 сек."), false}));
    QCOMPARE(ticks, (QList<FormState>{{QStringLiteral("Подождите 1 сек."), false},
                                      {QStringLiteral("Подождите 1 сек."), false},
                                      {QStringLiteral("Войти"), true}}));
}

void LoginScreenTest::errorLabelShowsAndHides() {
    m_screen->setError(QStringLiteral("Неверный email или пароль"));
    QVERIFY(m_error->isVisible());
    QCOMPARE(m_error->text(), QStringLiteral("Неверный email или пароль"));

    // An empty message hides the label but leaves its last text in place.
    m_screen->setError(QString());
    QVERIFY(m_error->isHidden());
    QCOMPARE(m_error->text(), QStringLiteral("Неверный email или пароль"));

    // Error texts come from the API: markup in them is shown, not interpreted.
    m_screen->setError(QStringLiteral("<b>bad</b>"));
    QVERIFY(m_error->isVisible());
    // With PlainText the label shows tags as literal characters.
    QCOMPARE(m_error->textFormat(), Qt::PlainText);
}

void LoginScreenTest::clearPasswordKeepsEmail() {
    QTest::keyClicks(m_email, QStringLiteral("player@orv.example"));
    QTest::keyClicks(m_password, QStringLiteral("orv-demo"));
    // Only the password field is emptied; the e-mail stays for the next try.
    m_screen->clearPassword();
    QCOMPARE(m_email->text(), QStringLiteral("player@orv.example"));
    QVERIFY(m_password->text().isEmpty());

    // What is sent next is only what the player types now.
    QSignalSpy spy(m_screen.get(), &LoginScreen::loginRequested);
    QTest::keyClicks(m_password, QStringLiteral("new"));
    QTest::keyClick(m_password, Qt::Key_Return);
    QCOMPARE(spy.count(), 1);
    // The password argument holds only the newly typed text, nothing left over from before the
    // clear.
    QCOMPARE(spy.at(0).at(1).toString(), QStringLiteral("new"));
}

// The focused column holds the object name of the widget that should have focus afterwards. An
// e-mail of only spaces counts as empty because the e-mail is trimmed. When both fields are empty,
// the e-mail is named first.
void LoginScreenTest::emptyFieldIsRefusedInTheForm_data() {
    QTest::addColumn<QString>("typedEmail");
    QTest::addColumn<QString>("typedPassword");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focused");
    QTest::newRow("both empty") << ""
                                << ""
                                << "Введите e-mail"
                                << "emailEdit";
    QTest::newRow("e-mail of spaces") << "   "
                                      << "secret"
                                      << "Введите e-mail"
                                      << "emailEdit";
    QTest::newRow("password empty") << "a@b.c"
                                    << ""
                                    << "Введите пароль"
                                    << "passwordEdit";
}

// An empty field never reaches the API (where it would use up a try and read as a wrong
// password): the form names the field and puts the cursor into it.
void LoginScreenTest::emptyFieldIsRefusedInTheForm() {
    QFETCH(QString, typedEmail);
    QFETCH(QString, typedPassword);
    QFETCH(QString, message);
    QFETCH(QString, focused);

    QSignalSpy spy(m_screen.get(), &LoginScreen::loginRequested);
    typeText(m_email, typedEmail);
    typeText(m_password, typedPassword);
    // Focus starts on the button, so the check below shows that the refusal moved it.
    m_button->setFocus();
    // Both the click and the Return in the password field are tried, and neither may emit.
    QTest::mouseClick(m_button, Qt::LeftButton);
    QTest::keyClick(m_password, Qt::Key_Return);

    QCOMPARE(spy.count(), 0);
    QVERIFY(m_error->isVisible());
    QCOMPARE(m_error->text(), message);
    // The field named in the message is the one that receives focus.
    QCOMPARE(QApplication::focusWidget()->objectName(), focused);
    // A refusal does not lock the form; it stays open for correction.
    QCOMPARE(state(), (FormState{QStringLiteral("Войти"), true}));
}

void LoginScreenTest::countdownEndClearsTheRefusal() {
    m_screen->setCountdownInterval(20);
    m_screen->startRateLimitCountdown(2);
    m_screen->setError(QStringLiteral("Слишком много попыток. Подождите."));
    QVERIFY(m_error->isVisible());
    // Waits until the countdown has run out and the form is open again.
    QTRY_COMPARE(state(), (FormState{QStringLiteral("Войти"), true}));
    // Reaching zero also hides the rate-limit message that setError showed.
    QVERIFY(m_error->isHidden());
}

void LoginScreenTest::emailCanBeSetAndRead() {
    m_screen->setEmail(QStringLiteral("player@orv.example"));
    QCOMPARE(m_email->text(), QStringLiteral("player@orv.example"));
    QCOMPARE(m_screen->email(), QStringLiteral("player@orv.example"));
    // Adds two spaces at the cursor. email() returns the trimmed text, so they do not show in the
    // result.
    typeText(m_email, QStringLiteral("  "));
    QCOMPARE(m_screen->email(), QStringLiteral("player@orv.example"));
}

ORV_TEST_MAIN(LoginScreenTest)
#include "tst_loginscreen.moc"
