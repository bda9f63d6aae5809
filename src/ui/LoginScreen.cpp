/*
 * Shows a centred, fixed-width sign-in form and reports a filled-in e-mail and password through
 * loginRequested. The controller answers through setLoading, setError, clearPassword and
 * startRateLimitCountdown. The busy flag and the countdown timer are two separate sources of
 * state, and applyState alone turns them into the enabled state, the button text and the
 * accessible name, so each change to either one ends in a call to applyState. The countdown timer
 * is created on first use, ticks every m_countdownIntervalMs, and when it runs out it clears the
 * error that caused it.
 */
#include "ui/LoginScreen.h"

#include "ui/Theme.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace orv::ui {

namespace {

const char* const kCaptionStyle =
    "color: #636e82; font-size: 12px; font-weight: 600;text-transform: uppercase; "
    "letter-spacing: 1px; background: transparent;";

// Outlined in the brand colour, which %1 stands for.
const char* const kButtonStyle = "QPushButton {"
                                 "  background: transparent;"
                                 "  border: 2px solid %1;"
                                 "  border-radius: 8px;"
                                 "  color: %1;"
                                 "  font-size: 15px;"
                                 "  font-weight: 700;"
                                 "  letter-spacing: 1px;"
                                 "}"
                                 "QPushButton:hover {"
                                 "  color: #8FFDFF;"
                                 "  border-color: #8FFDFF;"
                                 "  background: #040f1e;"
                                 "}"
                                 "QPushButton:pressed {"
                                 "  background: #0e2240;"
                                 "}"
                                 "QPushButton:disabled {"
                                 "  color: #636e82;"
                                 "  border-color: #0e2236;"
                                 "}";

// A free function has no tr(), so it translates in the class's context and shares its translations
// with the LoginScreen's own tr() calls.
QString countdownText(int seconds) {
    return QCoreApplication::translate("orv::ui::LoginScreen", "Подождите %1 сек.").arg(seconds);
}

// The caption style sets a transparent background so the caption does not paint over the form's
// own background.
QLabel* captionLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QString::fromUtf8(kCaptionStyle));
    return label;
}

} // namespace

LoginScreen::LoginScreen(QWidget* parent)
    : QWidget(parent) {
    buildLayout();
}

LoginScreen::~LoginScreen() = default;

// The order of the addWidget calls below is the top-to-bottom order on screen. The error label
// sits between the fields and the button but stays hidden until setError gives it text.
void LoginScreen::buildLayout() {
    auto* outer = new QVBoxLayout(this);
    outer->setAlignment(Qt::AlignCenter);

    auto* form = new QWidget(this);
    form->setObjectName(QStringLiteral("loginForm"));
    form->setFixedWidth(380);
    // The object-name selector limits the background, border and padding to the form itself, so
    // its child widgets do not inherit them.
    form->setStyleSheet(QStringLiteral("QWidget#loginForm {"
                                       "  background: #080d1a;"
                                       "  border: 1px solid #1a3a5c;"
                                       "  border-radius: 10px;"
                                       "  padding: 32px;"
                                       "}"));
    auto* layout = new QVBoxLayout(form);
    layout->setSpacing(12);
    layout->setContentsMargins(32, 32, 32, 32);

    m_titleLabel = new QLabel(QStringLiteral("OrvLauncher"), form);
    m_titleLabel->setObjectName(QStringLiteral("titleLabel"));
    QFont titleFont = m_titleLabel->font();
    titleFont.setPointSize(26);
    titleFont.setWeight(QFont::Bold);
    m_titleLabel->setFont(titleFont);
    m_titleLabel->setAlignment(Qt::AlignCenter);
    m_titleLabel->setStyleSheet(textColourRule(kBrandColour) +
                                QStringLiteral("background: transparent;"));

    auto* subtitle = new QLabel(tr("Войдите в свой аккаунт"), form);
    subtitle->setAlignment(Qt::AlignCenter);
    subtitle->setStyleSheet(
        QStringLiteral("color: #636e82; font-size: 13px; background: transparent;"));

    m_emailEdit = new QLineEdit(form);
    m_emailEdit->setObjectName(QStringLiteral("emailEdit"));
    m_emailEdit->setPlaceholderText(QStringLiteral("player@example.com"));
    m_emailEdit->setAccessibleName(tr("Электронная почта"));
    m_emailEdit->setMinimumHeight(40);

    m_passwordEdit = new QLineEdit(form);
    m_passwordEdit->setObjectName(QStringLiteral("passwordEdit"));
    m_passwordEdit->setEchoMode(QLineEdit::Password);
    m_passwordEdit->setPlaceholderText(QStringLiteral("••••••••"));
    m_passwordEdit->setAccessibleName(tr("Пароль"));
    m_passwordEdit->setMinimumHeight(40);

    m_errorLabel = new QLabel(form);
    m_errorLabel->setObjectName(QStringLiteral("errorLabel"));
    // Carries texts that reach us from the network: never read as markup.
    m_errorLabel->setTextFormat(Qt::PlainText);
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setStyleSheet(QStringLiteral("color: #ff6b6b; font-weight: bold; font-size: 13px;"
                                               "background: #1a0a10;"
                                               "border: 1px solid #4d2228;"
                                               "border-radius: 6px;"
                                               "padding: 8px 12px;"));
    m_errorLabel->hide();

    m_loginButton = new QPushButton(tr("Войти"), form);
    m_loginButton->setObjectName(QStringLiteral("loginButton"));
    m_loginButton->setMinimumHeight(44);
    m_loginButton->setCursor(Qt::PointingHandCursor);
    // arg() fills both %1 placeholders, the border and the text colour, with the brand colour.
    m_loginButton->setStyleSheet(QString::fromUtf8(kButtonStyle).arg(kBrandColour) +
                                 buttonFocusRule());
    m_loginButton->setAccessibleName(m_loginButton->text());

    layout->addWidget(m_titleLabel);
    layout->addWidget(subtitle);
    layout->addSpacing(16);
    layout->addWidget(captionLabel(tr("Электронная почта"), form));
    layout->addWidget(m_emailEdit);
    layout->addWidget(captionLabel(tr("Пароль"), form));
    layout->addWidget(m_passwordEdit);
    layout->addSpacing(4);
    layout->addWidget(m_errorLabel);
    layout->addSpacing(4);
    layout->addWidget(m_loginButton);

    outer->addWidget(form);

    connect(m_loginButton, &QPushButton::clicked, this, &LoginScreen::submit);
    // Enter in the password field goes through the button's click and so through the same submit
    // path as a mouse click.
    connect(m_passwordEdit, &QLineEdit::returnPressed, m_loginButton, &QPushButton::click);
    // Enter in the e-mail field only moves on to the password field and does not submit the form.
    connect(m_emailEdit, &QLineEdit::returnPressed, this,
            [this] { m_passwordEdit->setFocus(Qt::OtherFocusReason); });
}

// An empty field is answered here: sent on, it would cost the player one of the API's limited
// tries and come back as a wrong password.
void LoginScreen::submit() {
    // The e-mail is trimmed but the password is not, because spaces may belong to a password.
    const QString email = m_emailEdit->text().trimmed();
    const QString password = m_passwordEdit->text();
    if (email.isEmpty()) {
        refuse(tr("Введите e-mail"), m_emailEdit);
        return;
    }
    if (password.isEmpty()) {
        refuse(tr("Введите пароль"), m_passwordEdit);
        return;
    }
    emit loginRequested(email, password);
}

// Shows the error and puts the keyboard on the field that needs typing.
void LoginScreen::refuse(const QString& text, QLineEdit* field) {
    setError(text);
    field->setFocus(Qt::OtherFocusReason);
}

void LoginScreen::setEmail(const QString& email) {
    m_emailEdit->setText(email);
}

// Trimmed in the same way as submit, so a caller reads back the address that would be sent.
QString LoginScreen::email() const {
    return m_emailEdit->text().trimmed();
}

// A busy flag switched off while a countdown is running leaves the form blocked, because
// applyState checks both.
void LoginScreen::setLoading(bool loading) {
    m_loading = loading;
    applyState();
}

// Empty text only hides the label and leaves the old text in it; the next non-empty call replaces
// that text before showing it.
void LoginScreen::setError(const QString& text) {
    if (text.isEmpty()) {
        m_errorLabel->hide();
        return;
    }
    m_errorLabel->setText(text);
    m_errorLabel->show();
}

void LoginScreen::clearPassword() {
    m_passwordEdit->clear();
}

// A new countdown replaces any countdown still running instead of adding to it, and reuses the one
// timer. For example, with 3 the button shows 3, and the ticks bring it down to 2, then 1, and
// then end it at 0. With 0 or less, the first tick ends it.
void LoginScreen::startRateLimitCountdown(int seconds) {
    if (m_countdownTimer) {
        m_countdownTimer->stop();
    } else {
        m_countdownTimer = new QTimer(this);
        m_countdownTimer->setSingleShot(false);
        connect(m_countdownTimer, &QTimer::timeout, this, &LoginScreen::onCountdownTick);
    }
    m_remainingSeconds = seconds;
    m_countdownTimer->start(m_countdownIntervalMs);
    applyState();
}

// Stopping the timer makes countingDown() false, so the applyState call below unblocks the form
// unless the busy flag is still set.
void LoginScreen::onCountdownTick() {
    --m_remainingSeconds;
    if (m_remainingSeconds < 1) {
        m_countdownTimer->stop();
        // The refusal that started the countdown no longer holds once the button works again.
        setError(QString());
    }
    applyState();
}

// This is false before the first countdown, while the timer pointer is still null.
bool LoginScreen::countingDown() const {
    return m_countdownTimer && m_countdownTimer->isActive();
}

// When both apply, the countdown text wins over the busy text, because the countdown is what keeps
// the button blocked longest.
void LoginScreen::applyState() {
    const bool blocked = m_loading || countingDown();
    m_loginButton->setEnabled(!blocked);
    m_emailEdit->setEnabled(!blocked);
    m_passwordEdit->setEnabled(!blocked);

    // The text is chosen again on every call, so each tick writes the new number of remaining
    // seconds onto the button.
    if (countingDown())
        m_loginButton->setText(countdownText(m_remainingSeconds));
    else if (m_loading)
        m_loginButton->setText(tr("Вход..."));
    else
        m_loginButton->setText(tr("Войти"));
    // Read out what the player sees: a countdown says why the button does nothing.
    m_loginButton->setAccessibleName(m_loginButton->text());
    // Disabling the focused field took the keyboard focus away; a refused sign-in is retyped.
    if (!blocked && isVisible() && QApplication::focusWidget() == nullptr)
        m_passwordEdit->setFocus(Qt::OtherFocusReason);
}

} // namespace orv::ui
