#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace orv::ui {

// The sign-in form. It only collects the e-mail and password and shows the controller's answers:
// busy, an error text, or a countdown after the API refused too many attempts.
class LoginScreen : public QWidget {
    Q_OBJECT

public:
    explicit LoginScreen(QWidget* parent = nullptr);
    ~LoginScreen() override;

    void setLoading(bool loading);
    void setError(const QString& text);
    void startRateLimitCountdown(int seconds);
    // Leaves the e-mail: whoever comes to the computer after a sign-out must type the password.
    void clearPassword();
    // The e-mail field, kept across a sign-out; email() is trimmed as it would be sent.
    void setEmail(const QString& email);
    QString email() const;

    // One countdown step; 1000 ms unless a test needs time to pass faster.
    void setCountdownInterval(int milliseconds) { m_countdownIntervalMs = milliseconds; }

signals:
    void loginRequested(const QString& email, const QString& password);

private:
    void buildLayout();
    void submit();
    void refuse(const QString& text, QLineEdit* field);
    void onCountdownTick();
    bool countingDown() const;
    // Enabled state and button text follow from the busy flag and the countdown together, so
    // switching the busy state off cannot reopen the form while a countdown runs.
    void applyState();

    QLineEdit* m_emailEdit = nullptr;
    QLineEdit* m_passwordEdit = nullptr;
    QPushButton* m_loginButton = nullptr;
    QLabel* m_errorLabel = nullptr;
    QLabel* m_titleLabel = nullptr;
    QTimer* m_countdownTimer = nullptr;

    bool m_loading = false;
    int m_remainingSeconds = 0;
    int m_countdownIntervalMs = 1000;
};

} // namespace orv::ui
